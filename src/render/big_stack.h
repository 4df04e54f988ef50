// Threads for tracing. A ray recurses up to the render's depth, and every
// level walks shape and colour trees that may be thousands of levels deep,
// so every thread that traces gets a stack far larger than the default;
// only the pages it touches are ever committed.
#pragma once

#include <pthread.h>

#include <exception>
#include <functional>

inline constexpr std::size_t big_stack_bytes = std::size_t{256} << 20;

// One thread running one body. Whatever the body throws is kept and thrown
// again by join on the joining thread.
class BigStackThread {
public:
    BigStackThread() = default;
    BigStackThread(const BigStackThread&) = delete;
    BigStackThread& operator=(const BigStackThread&) = delete;
    ~BigStackThread();  // joins a thread still running, dropping its error

    // False when no such thread could be made (nothing runs then).
    bool start(std::function<void()> body);
    void join();

private:
    static void* run(void* self);
    std::function<void()> body_;
    std::exception_ptr error_;
    pthread_t thread_{};
    bool running_ = false;
};

// Runs body on a big stack and waits for it, rethrowing what it throws.
// Failing to make the thread is fatal: "out of memory".
void run_on_big_stack(std::function<void()> body);
