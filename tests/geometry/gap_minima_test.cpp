#include <gtest/gtest.h>

#include <random>

#include "geometry/accel/builder.h"

using accel_detail::joining_gap;
using accel_detail::Node;

namespace {

// The leftmost shallowest gap between operands i < j, one gap at a time.
int shallowest_by_scan(const Node& n, int i, int j) {
    int best = i;
    for (int g = i + 1; g < j; ++g)
        if (n.gaps[static_cast<size_t>(g)].depth < n.gaps[static_cast<size_t>(best)].depth) best = g;
    return best;
}

}  // namespace

// Every run of gaps of chains short and long, with few depths (many equal
// gaps) and many, falling and rising, gets the gap a scan finds: the fold
// joins operands by it.
TEST(GapMinima, EveryRunGivesTheLeftmostShallowestGap) {
    std::mt19937 rng(7);
    for (int count : {1, 2, 31, 32, 33, 63, 64, 65, 100, 257, 1100}) {
        for (int depths : {1, 2, 5, 1000}) {
            for (int shape = 0; shape < 3; ++shape) {
                SCOPED_TRACE(::testing::Message() << count << " gaps, " << depths << " depths, shape " << shape);
                Node n;
                for (int g = 0; g < count; ++g) {
                    int d = static_cast<int>(rng() % static_cast<unsigned>(depths));
                    if (shape == 1) d += count - g;  // mostly falling
                    if (shape == 2) d += g;          // mostly rising
                    n.gaps.push_back({nullptr, d});
                }
                accel_detail::build_rmq(n);
                const int operands = count + 1;
                const int step = count > 300 ? 7 : 1;
                for (int i = 0; i < operands; i += step)
                    for (int j = i + 1; j < operands; ++j)
                        ASSERT_EQ(joining_gap(n, n.part(), i, j), shallowest_by_scan(n, i, j)) << i << " " << j;
            }
        }
    }
}
