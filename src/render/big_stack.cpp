/*
 * Starts a pthread with an enlarged stack, runs the stored body on it, and carries whatever it
 * throws through error_ to the joining thread.
 */
#include "render/big_stack.h"

#include <utility>

#include "error.h"

BigStackThread::~BigStackThread() {
    if (running_) pthread_join(thread_, nullptr);
}

void* BigStackThread::run(void* self) {
    auto* t = static_cast<BigStackThread*>(self);
    // An exception escaping the thread's entry function would terminate the whole program.
    try {
        t->body_();
    } catch (...) {
        t->error_ = std::current_exception();
    }
    return nullptr;
}

bool BigStackThread::start(std::function<void()> body) {
    body_ = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    bool made = pthread_attr_setstacksize(&attr, big_stack_bytes) == 0 &&
                pthread_create(&thread_, &attr, &BigStackThread::run, this) == 0;
    pthread_attr_destroy(&attr);
    running_ = made;
    return made;
}

void BigStackThread::join() {
    if (!running_) return;
    pthread_join(thread_, nullptr);
    // Cleared before the rethrow, so that the destructor does not join the same thread again.
    running_ = false;
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void run_on_big_stack(std::function<void()> body) {
    BigStackThread thread;
    if (!thread.start(std::move(body))) fatal_error("out of memory");
    thread.join();
}
