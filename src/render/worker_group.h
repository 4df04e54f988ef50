// The threads of one pixel loop. Each runs on a big stack; the first
// exception any of them throws wins, tells the others to stop, and is
// thrown again by finish once every thread is joined. Which work a thread
// takes, and how the reporting thread waits for it, stays with the loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "render/big_stack.h"

class WorkerGroup {
public:
    // The group's state is guarded by mutex, the loop's own lock; changed
    // is notified whenever a worker ends. Both must outlive the group.
    WorkerGroup(std::mutex& mutex, std::condition_variable& changed);
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    // Stops and joins the workers still running, dropping their error: the
    // way out when the reporting thread itself throws.
    ~WorkerGroup();

    // Starts count (at least 1) workers, worker k running body(k); the
    // workers start one another, two each. A worker past the first that
    // cannot be made is not needed (nor are those it would start): the
    // group goes on with those started. Without the first, "out of memory".
    void start(int count, std::function<void(int)> body);

    // Whether a worker threw, and whether every worker has ended; read with
    // the mutex held, as in the predicate of a wait on changed.
    bool failed() const { return error_ != nullptr; }
    bool all_ended() const { return running_ == 0; }

    // Set once a worker threw or stop was called; workers look at it
    // between pieces of work, with or without the mutex. stop notifies
    // changed, for workers waiting on it; called without the mutex held.
    bool stopping() const { return stop_.load(); }
    void stop();

    // Stops, joins every worker, and rethrows the first exception thrown.
    // Called without the mutex held.
    void finish();

private:
    // Starts worker k if there is one; false when there is none or it
    // cannot be made.
    bool spawn(int k);
    void run(int k);
    void join_all();

    std::mutex& mutex_;
    std::condition_variable& changed_;
    std::function<void(int)> body_;
    std::unique_ptr<BigStackThread[]> threads_;
    // By worker, whether it was made; each set by the thread that started
    // it, and read once that thread is joined.
    std::unique_ptr<bool[]> started_;
    int count_ = 0;
    int running_ = 0;
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
};
