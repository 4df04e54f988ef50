#include "render/worker_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits, without a clock, until the group says stop.
void wait_for_stop(const WorkerGroup& group) {
    while (!group.stopping()) std::this_thread::yield();
}

}  // namespace

TEST(WorkerGroup, FirstErrorWinsAndIsRethrownOnceAllHaveEnded) {
    constexpr int count = 4;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::atomic<int>> ended(count);
    std::string caught;
    {
        WorkerGroup group(mutex, changed);
        // Worker 0 throws at once. Worker 1 throws as well, but only once it
        // has seen the stop the first error causes; the others just end.
        group.start(count, [&](int k) {
            if (k == 0) throw std::runtime_error("first");
            wait_for_stop(group);
            ended[static_cast<size_t>(k)] = 1;
            if (k == 1) throw std::runtime_error("second");
        });
        {
            // The reporting thread is woken by the failure.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return group.failed(); });
        }
        try {
            group.finish();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        for (int k = 1; k < count; ++k) EXPECT_EQ(ended[static_cast<size_t>(k)], 1) << k;
        std::lock_guard lock(mutex);
        EXPECT_TRUE(group.all_ended());
    }
    EXPECT_EQ(caught, "first");
}

TEST(WorkerGroup, StopEndsWorkersAndFinishThrowsNothing) {
    constexpr int count = 3;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::atomic<int>> ran(count);
    WorkerGroup group(mutex, changed);
    group.start(count, [&](int k) {
        ++ran[static_cast<size_t>(k)];
        wait_for_stop(group);
    });
    group.stop();
    EXPECT_NO_THROW(group.finish());
    // Every index ran, each once.
    for (int k = 0; k < count; ++k) EXPECT_EQ(ran[static_cast<size_t>(k)], 1) << k;
    std::lock_guard lock(mutex);
    EXPECT_FALSE(group.failed());
    EXPECT_TRUE(group.all_ended());
}

TEST(WorkerGroup, LeavingWithoutFinishStopsAndJoins) {
    // As when the reporting thread throws: the destructor must not wait for
    // workers that only end when told.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<int> ended{0};
    {
        WorkerGroup group(mutex, changed);
        group.start(2, [&](int) {
            wait_for_stop(group);
            ++ended;
        });
    }
    EXPECT_EQ(ended, 2);
}
