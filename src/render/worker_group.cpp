#include "render/worker_group.h"

#include <utility>

#include "error.h"

WorkerGroup::WorkerGroup(std::mutex& mutex, std::condition_variable& changed)
    : mutex_(mutex), changed_(changed) {}

WorkerGroup::~WorkerGroup() {
    stop();
    join_all();
}

void WorkerGroup::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    changed_.notify_all();
}

void WorkerGroup::start(int count, std::function<void(int)> body) {
    body_ = std::move(body);
    threads_.reset(new BigStackThread[static_cast<size_t>(count)]);
    for (int k = 0; k < count; ++k) {
        // Counted before it runs, so that a worker ending at once cannot
        // leave the count at 0 while others are still to come.
        std::lock_guard lock(mutex_);
        ++running_;
        if (!threads_[static_cast<size_t>(k)].start([this, k] { run(k); })) {
            --running_;
            // The thread that cannot be made is not needed; one is.
            if (k == 0) fatal_error("out of memory");
            break;
        }
        ++started_;
    }
}

void WorkerGroup::run(int k) {
    try {
        body_(k);
    } catch (...) {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = std::current_exception();
        stop_.store(true);
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

void WorkerGroup::join_all() {
    // run catches everything, so no join throws.
    for (int k = 0; k < started_; ++k) threads_[static_cast<size_t>(k)].join();
    started_ = 0;
}

void WorkerGroup::finish() {
    stop();
    join_all();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}
