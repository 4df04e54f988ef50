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
    count_ = count;
    threads_.reset(new BigStackThread[static_cast<size_t>(count)]);
    started_.reset(new bool[static_cast<size_t>(count)]());
    // The thread that cannot be made is not needed; one is.
    if (!spawn(0)) fatal_error("out of memory");
}

bool WorkerGroup::spawn(int k) {
    if (k >= count_) return false;
    // Counted before it runs, so that a worker ending at once cannot
    // leave the count at 0 while others are still to come.
    std::lock_guard lock(mutex_);
    ++running_;
    const size_t i = static_cast<size_t>(k);
    started_[i] = threads_[i].start([this, k] { run(k); });
    if (!started_[i]) --running_;
    return started_[i];
}

void WorkerGroup::run(int k) {
    // Each worker first starts two more, so that the last of many starts
    // after a few thread starts rather than after all of them.
    spawn(2 * k + 1);
    spawn(2 * k + 2);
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
    // Worker k is started by worker (k - 1) / 2 before that one's work, so
    // joining in order finds each started or not for good. run catches
    // everything, so no join throws.
    for (int k = 0; k < count_; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (started_[i]) threads_[i].join();
        started_[i] = false;
    }
}

void WorkerGroup::finish() {
    stop();
    join_all();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}
