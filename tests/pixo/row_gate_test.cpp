#include "pixo/row_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Rows finished out of order are handed over as the longest run of
// finished rows from the writer's first row.
TEST(RowGate, HandsOverTheLongestFinishedRunInTheWritersOrder) {
    struct Case {
        bool top_down;
        std::vector<int> finished;  // rows, in the order they are finished
        std::vector<int> ready;     // ready() after each
    };
    const Case cases[] = {
        {false, {2, 0, 1, 4, 3}, {0, 1, 3, 3, 5}},
        {true, {2, 4, 3, 0, 1}, {0, 1, 3, 3, 5}},
        {false, {4, 3, 2, 1, 0}, {0, 0, 0, 0, 5}},  // a top-down fill for a bottom-up writer
        {true, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 5}},
        {false, {0, 0, 7, -1, 1}, {1, 1, 1, 1, 2}},  // repeats and rows outside are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top down " << c.top_down << ", first row "
                                        << c.finished[0]);
        PixoRowGate gate(5, c.top_down);
        for (size_t i = 0; i < c.finished.size(); ++i) {
            gate.finish(c.finished[i]);
            EXPECT_EQ(gate.ready(), c.ready[i]) << "after row " << c.finished[i];
        }
    }
}

// A writer on another thread reads every row in its order, and each only
// after the filling side has finished it, whatever order rows are filled in.
TEST(RowGate, WriterReadsEachRowOnlyOnceFilled) {
    const int height = 64;
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down);
        PixoRowGate gate(height, top_down);
        std::unique_ptr<std::atomic<bool>[]> filled(new std::atomic<bool>[height]);
        for (int y = 0; y < height; ++y) filled[y] = false;
        std::vector<int> order;
        std::vector<int> unfilled_reads;
        std::thread writer([&] {
            for (int k = 0; k < height; ++k) {
                int y = top_down ? height - 1 - k : k;
                if (!gate.wait(y)) return;
                order.push_back(y);
                if (!filled[y]) unfilled_reads.push_back(y);
            }
        });
        // A scrambled order: rows 0, 37, 10, 47, ... (37 is prime to 64).
        for (int k = 0; k < height; ++k) {
            int y = (k * 37) % height;
            filled[y] = true;
            gate.finish(y);
        }
        writer.join();
        ASSERT_EQ(order.size(), static_cast<size_t>(height));
        for (int k = 0; k < height; ++k) EXPECT_EQ(order[k], top_down ? height - 1 - k : k);
        EXPECT_TRUE(unfilled_reads.empty());
        gate.complete();
        EXPECT_TRUE(gate.wait_complete());
    }
}

// Stopping releases a writer waiting on a row or on completion, and a
// stopped gate hands over nothing more, not even rows already finished.
TEST(RowGate, StopReleasesTheWriterEmptyHanded) {
    for (bool wait_on_completion : {false, true}) {
        SCOPED_TRACE(wait_on_completion);
        PixoRowGate gate(3, false);
        gate.finish(0);
        std::atomic<int> result{-1};
        std::thread writer([&] {
            bool ok = wait_on_completion ? gate.wait_complete() : gate.wait(1);
            result = ok ? 1 : 0;
        });
        gate.stop();
        writer.join();
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(gate.wait(0));
        EXPECT_FALSE(gate.wait_complete());
    }
}

TEST(RowGate, CompleteHandsOverEveryRow) {
    PixoRowGate gate(4, true);
    gate.finish(3);
    gate.complete();
    EXPECT_EQ(gate.ready(), 4);
    for (int y = 0; y < 4; ++y) EXPECT_TRUE(gate.wait(y));
    EXPECT_TRUE(gate.wait_complete());
}

// A row's preparing job runs exactly once, only after the row and the one
// before it in the writer's order are filled, and before the writer reads
// the row: on the filling threads where it can, on the writer where it
// must (rows filled before the job was set, or after complete).
TEST(RowGate, PreparesEachRowOnceAfterItAndTheRowBefore) {
    const int height = 200;
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        const bool top_down = variant != 1;
        PixoRowGate gate(height, top_down);
        std::unique_ptr<std::atomic<bool>[]> filled(new std::atomic<bool>[height]);
        std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[height]);
        for (int y = 0; y < height; ++y) {
            filled[y] = false;
            runs[y] = 0;
        }
        std::atomic<int> early{0};
        auto before = [&](int y) { return top_down ? y + 1 : y - 1; };
        auto job = [&](int y) {
            int b = before(y);
            if (!filled[y] || (b >= 0 && b < height && !filled[b])) ++early;
            ++runs[y];
        };
        // Variant 2 fills a tenth of the rows before the job is set.
        std::atomic<int> next{0};
        if (variant == 2) {
            for (; next < height / 10; ++next) {
                int y = (next * 37) % height;
                filled[y] = true;
                gate.finish(y);
            }
        }
        std::vector<int> unprepared;
        std::thread writer([&] {
            gate.set_prepare(job);
            for (int k = 0; k < height; ++k) {
                int y = top_down ? height - 1 - k : k;
                if (!gate.wait_prepared(y)) return;
                if (runs[y] != 1) unprepared.push_back(y);
            }
        });
        std::vector<std::thread> fillers;
        for (int t = 0; t < 4; ++t) {
            fillers.emplace_back([&] {
                for (int k = next++; k < height; k = next++) {
                    int y = (k * 37) % height;
                    filled[y] = true;
                    gate.finish(y);
                }
            });
        }
        for (std::thread& t : fillers) t.join();
        gate.complete();
        writer.join();
        EXPECT_TRUE(unprepared.empty());
        EXPECT_EQ(early, 0);
        for (int y = 0; y < height; ++y) EXPECT_EQ(runs[y], 1) << "row " << y;
    }
}

// finish_row leaves the batches its row makes ready for run_batches, which
// any filling thread may call: each batch runs once, on whichever thread
// takes it first, and the writer then finds it done.
TEST(RowGate, BatchesLeftByFinishRowRunOnceOnTheThreadsThatCatchUp) {
    const int height = 12;
    const std::vector<int> ends = {3, 6, 9, 12};
    PixoRowGate gate(height, true);
    std::atomic<int> prepared{0};
    std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[ends.size()]);
    for (size_t b = 0; b < ends.size(); ++b) runs[b] = 0;
    gate.set_prepare([&](int) { ++prepared; });
    gate.set_batches(ends, [&](int b) { ++runs[b]; });
    // All but the top row, which every batch waits for: nothing may run.
    for (int y = 0; y < height - 1; ++y) gate.finish_row(y);
    gate.run_batches();
    for (size_t b = 0; b < ends.size(); ++b) EXPECT_EQ(runs[b], 0) << "batch " << b;
    gate.finish_row(height - 1);
    EXPECT_EQ(prepared, height);
    for (size_t b = 0; b < ends.size(); ++b) EXPECT_EQ(runs[b], 0) << "batch " << b;
    std::vector<std::thread> helpers;
    for (int t = 0; t < 3; ++t) helpers.emplace_back([&] { gate.run_batches(); });
    for (std::thread& t : helpers) t.join();
    for (size_t b = 0; b < ends.size(); ++b) EXPECT_EQ(runs[b], 1) << "batch " << b;
    for (int k = 0; k < height; ++k) EXPECT_TRUE(gate.wait_prepared(height - 1 - k));
    for (size_t b = 0; b < ends.size(); ++b) EXPECT_TRUE(gate.wait_batch(static_cast<int>(b)));
    for (size_t b = 0; b < ends.size(); ++b) EXPECT_EQ(runs[b], 1) << "batch " << b;
}

}  // namespace
