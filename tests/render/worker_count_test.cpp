// How many workers a render starts for pools of a given size.
#include "render/worker_count.h"

#include <gtest/gtest.h>

#include <climits>

TEST(RenderPlain, LargePoolsMeanFewerWorkers) {
    struct Case {
        int wanted;
        IsectSizes sizes;
        int workers;
    };
    const Case cases[] = {
        {15, {20003, 4}, 15},        {0, {1, 2}, 1}, {15, {1000, 10000}, 4},  // 240 MB a pool
        {15, {100000, 100000}, 1},  // one pool beyond the budget still renders
        {15, {INT_MAX, INT_MAX}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizes.lists << " x " << c.sizes.capacity);
        EXPECT_EQ(plain_worker_count(c.wanted, c.sizes), c.workers);
    }
}
