#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

// The hierarchy takes its operands along each axis in the order of a
// comparison sort of their keys, ties by position, whatever the keys:
// equal, -0 beside 0, infinite, tiny or huge.
TEST(SortKeys, GivesTheComparisonSortsOrder) {
    std::mt19937_64 rng(3);
    auto by_key = [](const std::pair<double, int>& l, const std::pair<double, int>& r) {
        return l.first < r.first || (l.first == r.first && l.second < r.second);
    };
    for (int t = 0; t < 60; ++t) {
        SCOPED_TRACE(t);
        std::vector<std::pair<double, int>> keys(static_cast<size_t>(10 + rng() % 9000));
        for (size_t i = 0; i < keys.size(); ++i) {
            double v = 0;
            switch (t % 5) {
                case 0: v = static_cast<double>(rng() % 50) - 25; break;
                case 1: v = rng() % 3 == 0 ? -0.0 : static_cast<double>(rng() % 7) - 3; break;
                case 2: v = std::ldexp(static_cast<double>(rng() % 1000) - 500, static_cast<int>(rng() % 600) - 300); break;
                case 3: v = rng() % 10 == 0 ? (rng() % 2 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity()
                                            : static_cast<double>(rng() % 2000001) - 1e6; break;
                default: v = std::bit_cast<double>(rng()); if (std::isnan(v)) v = 1.5; break;
            }
            keys[i] = {v, static_cast<int>(i)};
        }
        auto expected = keys;
        std::sort(expected.begin(), expected.end(), by_key);
        accel_detail::sort_keys(keys);
        ASSERT_EQ(keys, expected);
    }
}
