// The cones' table of directions: a ray's cell lists every guard that some
// direction of the cell may fail, whichever block it falls in, whoever
// fills the block and when; a block read by its own list (no room, no
// scratch, another thread filling it) lists at least as much.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "geometry/accel/direction_guard.h"
#include "support/random_tree.h"

namespace {

using accel_detail::DirectionGuard;
using accel_detail::DirectionTable;
using random_tree::log_uniform;
using random_tree::pick;
using random_tree::Rng;
using random_tree::uniform;
using random_tree::unit_vector;

long double exact_term(const double* q, Xyz d) {
    const long double x = d.x, y = d.y, z = d.z;
    return q[0] * x * x + q[1] * y * y + q[2] * z * z + q[3] * x * y + q[4] * y * z + q[5] * x * z;
}

// M = R diag(l) R^T for a random turn R: a round or elliptic cone's square
// part (one eigenvalue of the other sign), or a definite one whose least
// eigenvalue is small, so that |A| dips below the guard about an axis; the
// guard up to widest of the square part's size.
DirectionGuard random_guard(Rng& rng, double widest) {
    const Xyz a = unit_vector(rng);
    Xyz b = xyz_normalise(xyz_cross(a, unit_vector(rng)));
    const Xyz c = xyz_cross(a, b);
    const double k = log_uniform(rng, 0.2, 20);
    double l[3] = {1.0, -k * k, pick(rng, 2) ? 1.0 : log_uniform(rng, 0.3, 3)};
    if (pick(rng, 6) == 0) l[1] = log_uniform(rng, 1e-6, 1e-2);
    const Xyz e[3] = {a, b, c};
    auto m = [&](double Xyz::*p, double Xyz::*q) {
        double s = 0;
        for (int i = 0; i < 3; ++i) s += l[i] * (e[i].*p) * (e[i].*q);
        return s;
    };
    DirectionGuard g{};
    g.square[0] = m(&Xyz::x, &Xyz::x);
    g.square[1] = m(&Xyz::y, &Xyz::y);
    g.square[2] = m(&Xyz::z, &Xyz::z);
    g.square[3] = 2 * m(&Xyz::x, &Xyz::y);
    g.square[4] = 2 * m(&Xyz::y, &Xyz::z);
    g.square[5] = 2 * m(&Xyz::x, &Xyz::z);
    g.least = log_uniform(rng, 1e-9, widest);
    g.computed_least = g.least;
    return g;
}

// A direction on the guard's zero set, or near its small eigenvalue's
// axis, nudged by about the guard's width, snapped now and then onto a
// cell's edge or a face's, its length squared in [0.999, 1.001].
Xyz near_guard(Rng& rng, const DirectionGuard& g, int side) {
    Xyz d = unit_vector(rng);
    for (int tries = 0; tries < 20; ++tries) {
        const Xyz a = unit_vector(rng), b = unit_vector(rng);
        // A(a + s b) = A(a) + s B + s^2 A(b).
        const double qa = static_cast<double>(exact_term(g.square, a)), qb = static_cast<double>(exact_term(g.square, b));
        const double cross = static_cast<double>(exact_term(g.square, xyz_add(a, b))) - qa - qb;
        const double disc = cross * cross - 4 * qa * qb;
        if (!(disc >= 0) || qb == 0) continue;
        const double s = (-cross + (pick(rng, 2) ? 1 : -1) * std::sqrt(disc)) / (2 * qb);
        d = xyz_normalise(xyz_add(a, xyz_scale(b, s)));
        break;
    }
    const double width = std::sqrt(g.least) * log_uniform(rng, 1e-3, 3);
    d = xyz_normalise(xyz_add(d, xyz_scale(unit_vector(rng), width)));
    if (pick(rng, 4) == 0) {
        // Onto the edge between two cells, or two faces, in u or v.
        double* c[3] = {&d.x, &d.y, &d.z};
        int k = 0;
        for (int a = 1; a < 3; ++a)
            if (std::fabs(*c[a]) > std::fabs(*c[k])) k = a;
        double* u = c[(k + 1 + pick(rng, 2)) % 3];
        const double q = *u / *c[k];
        const double edge = pick(rng, 8) == 0 ? (q < 0 ? -1.0 : 1.0) : std::round((q + 1) * side / 2) * 2 / side - 1;
        *u = edge * *c[k];
    }
    return xyz_scale(d, std::sqrt(uniform(rng, 0.999, 1.001)) / xyz_length(d));
}

std::vector<int> listed(const DirectionTable& t, Xyz d, int* scratch) {
    const int* list;
    const int* end;
    t.lookup(d, scratch, list, end);
    return {list, end};
}

TEST(AccelDirectionTable, EveryCellListsTheGuardsItsDirectionsMayFail) {
    long failing = 0;
    // Tables of one block a face up to 16 by 16 blocks a face.
    for (int guards : {3, 40, 300, 3000}) {
        SCOPED_TRACE(guards);
        Rng rng(static_cast<unsigned>(guards));
        DirectionTable t;
        for (int g = 0; g < guards; ++g) t.guards.push_back(random_guard(rng, 0.1));
        accel_detail::build_direction_table(t);
        std::vector<int> scratch(t.scratch_ints());
        for (int k = 0; k < 200000; ++k) {
            const int g = pick(rng, guards);
            const Xyz d = near_guard(rng, t.guards[static_cast<size_t>(g)], t.side);
            const std::vector<int> list = listed(t, d, scratch.data());
            ASSERT_TRUE(std::is_sorted(list.begin(), list.end()));
            ASSERT_TRUE(std::adjacent_find(list.begin(), list.end()) == list.end());
            if (!(std::fabs(exact_term(t.guards[static_cast<size_t>(g)].square, d)) < t.guards[static_cast<size_t>(g)].least))
                continue;
            ++failing;
            ASSERT_TRUE(std::binary_search(list.begin(), list.end(), g))
                << "guard " << g << " missing for " << d.x << " " << d.y << " " << d.z;
        }
    }
    EXPECT_GT(failing, 100000);
}

TEST(AccelDirectionTable, ThreadsFillingAtOnceShareTheSameLists) {
    Rng rng(7);
    DirectionTable alone, shared, unfilled, fresh;
    for (DirectionTable* t : {&alone, &shared, &unfilled, &fresh}) {
        // Guards as thin as a cone's box asks for, so that the room kept
        // holds every block's cells.
        Rng same(11);
        for (int g = 0; g < 2000; ++g) t->guards.push_back(random_guard(same, 1e-4));
        accel_detail::build_direction_table(*t);
    }
    // No room at all: every block is read by its own list.
    unfilled.room_size = 0;
    std::vector<Xyz> dirs;
    for (int k = 0; k < 40000; ++k)
        dirs.push_back(k % 2 ? unit_vector(rng) : near_guard(rng, alone.guards[static_cast<size_t>(pick(rng, 2000))], alone.side));
    std::vector<int> scratch(alone.scratch_ints());
    std::vector<std::vector<int>> want;
    for (Xyz d : dirs) want.push_back(listed(alone, d, scratch.data()));
    // Eight threads each walk the directions from another place on.
    constexpr int threads = 8;
    std::vector<std::vector<std::vector<int>>> got(threads);
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w)
        pool.emplace_back([&, w] {
            std::vector<int> own(shared.scratch_ints());
            got[static_cast<size_t>(w)].resize(dirs.size());
            for (size_t n = 0; n < dirs.size(); ++n) {
                const size_t k = (n + static_cast<size_t>(w) * dirs.size() / threads) % dirs.size();
                got[static_cast<size_t>(w)][k] = listed(shared, dirs[k], own.data());
            }
        });
    for (std::thread& t : pool) t.join();
    long filled = 0;
    for (size_t k = 0; k < dirs.size(); ++k) {
        // Read while another thread filled its block, a ray gets the
        // block's list, which holds the cell's; once filled, the cell's.
        const std::vector<int> block = listed(unfilled, dirs[k], scratch.data());
        EXPECT_TRUE(std::includes(block.begin(), block.end(), want[k].begin(), want[k].end()));
        EXPECT_EQ(listed(shared, dirs[k], nullptr), want[k]);
        // Without scratch, a block no one filled is read by its list.
        EXPECT_EQ(listed(fresh, dirs[k], nullptr), block);
        for (int w = 0; w < threads; ++w) {
            const std::vector<int>& l = got[static_cast<size_t>(w)][k];
            ASSERT_TRUE(l == want[k] || l == block) << k;
            filled += l == want[k];
        }
    }
    EXPECT_GT(filled, static_cast<long>(dirs.size()) * threads * 9 / 10);
}

}  // namespace
