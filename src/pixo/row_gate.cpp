/*
 * Tracks, by position in the writer's order, which rows are complete, which are prepared and which
 * batches have run, all under one mutex and one condition variable. Finishing a row moves a ready
 * mark over the unbroken run of complete rows and then claims row jobs; prepared rows move a
 * second mark, which frees batches. A job goes from free to taken under the lock, runs with the
 * lock released, and is marked prepared under the lock again, so no two threads run the same one.
 * The writer's waits claim jobs that are still free, so filling threads need not run them all.
 */
#include "pixo/row_gate.h"

PixoRowGate::PixoRowGate(int height, bool top_down)
    : height_(height > 0 ? height : 0), top_down_(top_down),
      done_(static_cast<size_t>(height > 0 ? height : 0), 0) {}

void PixoRowGate::finish_row(int y) {
    if (y < 0 || y >= height_) return;
    const int p = position(y);
    int todo[2];
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        done_[static_cast<size_t>(p)] = 1;
        // With height 4, finishing position 1 first leaves ready_ at 0; finishing position 0 then
        // moves it to 2 and claims the jobs of both 0 and 1.
        int before = ready_;
        while (ready_ < height_ && done_[static_cast<size_t>(ready_)] != 0) ++ready_;
        if (ready_ != before) changed_.notify_all();
        // This row's job, and the next one's, which waited for this row.
        for (int c : {p, p + 1})
            if (take(c)) todo[count++] = c;
    }
    if (count == 0) return;
    for (int i = 0; i < count; ++i) prepare_(row_at(todo[i]));
    std::lock_guard lock(mutex_);
    for (int i = 0; i < count; ++i) mark_prepared(todo[i]);
    changed_.notify_all();
}

void PixoRowGate::run_batches() {
    std::unique_lock lock(mutex_);
    // Runs that the rows prepared so far completed, while there are any free.
    for (int b = take_batch(); b >= 0; b = take_batch()) {
        lock.unlock();
        batch_(b);
        lock.lock();
        batch_job_[static_cast<size_t>(b)] = prepared;
        changed_.notify_all();
    }
}

bool PixoRowGate::mark_prepared(int p) {
    job_[static_cast<size_t>(p)] = prepared;
    const int before = prepared_;
    while (prepared_ < height_ && job_[static_cast<size_t>(prepared_)] == prepared) ++prepared_;
    return prepared_ != before;
}

// Ends increase, so when the first free batch reaches past prepared_ no later one can run either.
// With ends 4 and 8 and prepared_ at 5, batch 0 is handed out and batch 1 waits.
int PixoRowGate::take_batch() {
    if (!batch_ || stopped_) return -1;
    while (batch_next_ < batch_ends_.size() && batch_job_[batch_next_] != free_job) ++batch_next_;
    if (batch_next_ == batch_ends_.size() || batch_ends_[batch_next_] > prepared_) return -1;
    batch_job_[batch_next_] = taken;
    return static_cast<int>(batch_next_++);
}

void PixoRowGate::set_batches(std::vector<int> ends, std::function<void(int)> job) {
    // Built before the lock is taken and before any member changes: if the allocation throws, the
    // gate is as it was.
    std::vector<unsigned char> state(ends.size(), free_job);
    std::lock_guard lock(mutex_);
    batch_ends_ = std::move(ends);
    batch_job_ = std::move(state);
    batch_next_ = 0;
    batch_ = std::move(job);
}

bool PixoRowGate::wait_batch(int b) {
    if (b < 0 || static_cast<size_t>(b) >= batch_ends_.size()) return false;
    const size_t i = static_cast<size_t>(b);
    std::unique_lock lock(mutex_);
    ++waiting_;
    // Taken means another thread is running the job, so this one sleeps; a free job is run below,
    // and a prepared one has already run.
    changed_.wait(lock, [&] {
        return stopped_ || (batch_ends_[i] <= prepared_ && batch_job_[i] != taken);
    });
    --waiting_;
    if (stopped_) return false;
    if (batch_job_[i] == free_job) {
        batch_job_[i] = taken;
        lock.unlock();
        batch_(b);
        lock.lock();
        batch_job_[i] = prepared;
    }
    return true;
}

bool PixoRowGate::take(int p) {
    if (!prepare_ || p >= height_ || job_[static_cast<size_t>(p)] != free_job) return false;
    // The job reads the row before p as well, so both must be complete; position 0 has none before
    // it.
    if (!is_done(p) || (p > 0 && !is_done(p - 1))) return false;
    job_[static_cast<size_t>(p)] = taken;
    return true;
}

void PixoRowGate::set_prepare(std::function<void(int)> job) {
    std::vector<unsigned char> state(static_cast<size_t>(height_), free_job);
    std::lock_guard lock(mutex_);
    job_ = std::move(state);
    prepare_ = std::move(job);
}

bool PixoRowGate::wait_prepared(int y) {
    if (y < 0 || y >= height_) return false;
    const int p = position(y);
    std::unique_lock lock(mutex_);
    if (p >= asked_) asked_ = p + 1;
    ++waiting_;
    changed_.wait(lock, [&] {
        return stopped_ || (ready_ > p && (!prepare_ || job_[static_cast<size_t>(p)] != taken));
    });
    --waiting_;
    if (stopped_) return false;
    if (prepare_ && take(p)) {
        lock.unlock();
        prepare_(y);
        lock.lock();
        mark_prepared(p);
    }
    return true;
}

void PixoRowGate::complete() {
    std::lock_guard lock(mutex_);
    // Rows never passed to finish_row now count as complete too, and their unclaimed jobs fall to
    // wait_prepared.
    ready_ = height_;
    complete_ = true;
    changed_.notify_all();
}

void PixoRowGate::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool PixoRowGate::wait(int y) {
    if (y < 0 || y >= height_) return false;
    const int p = position(y);
    std::unique_lock lock(mutex_);
    if (p >= asked_) asked_ = p + 1;
    ++waiting_;
    changed_.wait(lock, [&] { return stopped_ || ready_ > p; });
    --waiting_;
    // A stop wins even over a row that is already ready.
    return !stopped_;
}

bool PixoRowGate::wait_complete() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [&] { return stopped_ || complete_; });
    --waiting_;
    return !stopped_;
}

int PixoRowGate::ready() {
    std::lock_guard lock(mutex_);
    return ready_;
}

int PixoRowGate::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int PixoRowGate::asked() {
    std::lock_guard lock(mutex_);
    return asked_;
}
