// The lemmas the index's exactness rests on, each on its own: an empty
// operand changes nothing, the written order decides ties, and a leaf with
// a finite culling box gives sorted spans inside it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/accel/leaf_box.h"
#include "geometry/span.h"
#include "render/trace.h"
#include "support/random_tree.h"
#include "support/scene_builders.h"

namespace {

using random_tree::Rng;
using random_tree::uniform;
using accel_detail::CullBox;

// Entries keep the order they are written in, sorted or not, which the cases below rely on. The
// count isn't checked against the 16 asked for, so a longer case needs a larger list.
std::unique_ptr<IsectList> list_of(std::initializer_list<Isect> entries) {
    auto l = new_isect_list(16);
    for (const Isect& e : entries) l->isects[l->count++] = e;
    return l;
}

// Times are compared by their bits, so a NaN matches the same NaN and 0 differs from -0, neither
// of which == would give. A differing count ends the helper before it reads entries that only one
// list has.
void expect_identical(const IsectList& want, const IsectList& got) {
    ASSERT_EQ(want.count, got.count);
    for (int i = 0; i < want.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(want.isects[i].t),
                  std::bit_cast<std::uint64_t>(got.isects[i].t));
        EXPECT_EQ(want.isects[i].shape, got.isects[i].shape);
        EXPECT_EQ(want.isects[i].entering, got.isects[i].entering);
        EXPECT_EQ(want.isects[i].reversed, got.isects[i].reversed);
    }
}

TEST(AccelLemma, AnEmptyOperandChangesNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Made-up addresses with no Shape behind them: they may be compared but never followed.
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    std::vector<std::unique_ptr<IsectList>> lists;
    lists.push_back(list_of({{1, a, 1, 0}, {2, a, 0, 1}}));
    lists.push_back(list_of({{-1e20, a, 1, 0}, {1e20, b, 0, 0}}));
    lists.push_back(list_of({{-1e20, a, 1, 0}, {-3, a, 0, 0}, {4, b, 1, 1}, {1e20, b, 0, 0}}));
    lists.push_back(list_of({{nan, a, 1, 0}, {nan, a, 0, 0}}));
    // Out of order and with a NaN in the middle: against an empty operand the entries must come
    // through as they stand, neither sorted nor dropped.
    lists.push_back(list_of({{5, a, 1, 0}, {nan, b, 0, 0}, {2, a, 1, 0}, {3, a, 0, 1}}));
    auto empty = new_isect_list(16);
    auto out = new_isect_list(16);
    for (const auto& l : lists) {
        // With nothing on the right, these three rules give back the left list, flags included.
        // The one out list serves every merge, so entries left over from an earlier one would show
        // as a wrong count.
        for (MergeRule rule : {MergeRule::union_, MergeRule::sdiff, MergeRule::diff}) {
            merge_lists(rule, *l, *empty, *out);
            expect_identical(*l, *out);
        }
        // diff is missing here because it isn't symmetric: nothing minus a list is nothing, as the
        // next loop expects.
        for (MergeRule rule : {MergeRule::union_, MergeRule::sdiff}) {
            merge_lists(rule, *empty, *l, *out);
            expect_identical(*l, *out);
        }
        for (MergeRule rule : {MergeRule::isect, MergeRule::diff}) {
            merge_lists(rule, *empty, *l, *out);
            EXPECT_EQ(out->count, 0);
        }
        merge_lists(MergeRule::isect, *l, *empty, *out);
        EXPECT_EQ(out->count, 0);
        concat_lists(*l, *empty, *out);
        expect_identical(*l, *out);
        concat_lists(*empty, *l, *out);
        expect_identical(*l, *out);
    }
}

// Both lists enter at t = 1, and the entry from the right operand must come first. The same holds
// for concat_lists, where simply appending right to left would put a first.
TEST(AccelLemma, TheWrittenOrderDecidesTies) {
    Shape* a = reinterpret_cast<Shape*>(0x10);
    Shape* b = reinterpret_cast<Shape*>(0x20);
    auto left = list_of({{1, a, 1, 0}, {3, a, 0, 0}});
    auto right = list_of({{1, b, 1, 0}, {2, b, 0, 0}});
    auto out = new_isect_list(16);
    merge_lists(MergeRule::union_, *left, *right, *out);
    EXPECT_EQ(out->isects[0].shape, b);
    concat_lists(*left, *right, *out);
    EXPECT_EQ(out->isects[0].shape, b);

    // Through the index: two balls that coincide, seen by every kind of
    // query; the later one is the one hit.
    auto first = sphere_at({0, 0, 0}, 1);
    auto second = sphere_at({0, 0, 0}, 1);
    // Kept before second is moved into the tree, to compare with the hits.
    const Shape* later = second.get();
    auto root = combine(ShapeKind::union_, std::move(first), std::move(second));
    IsectPool plain = pool_for(*root);
    ShapeAccelPtr accel = accel_build(*root);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    // From z = -5 the ray enters both balls at t = 4 and leaves both at t = 6, so every crossing
    // is a tie.
    intersect_shape(*root, {0, 0, -5}, {0, 0, 1}, plain);
    accel_intersect(*accel, {0, 0, -5}, {0, 0, 1}, fast);
    expect_identical(plain[0], fast[0]);
    EXPECT_EQ(fast[0].isects[0].shape, later);
    Isect hit{};
    ASSERT_EQ(accel_first_hit(*accel, {0, 0, -5}, {0, 0, 1}, hit_epsilon, fast, hit), HitAnswer::hit);
    EXPECT_EQ(hit.shape, later);
}

// Three independent normal draws have no preferred direction, so normalising them spreads rays
// evenly over the sphere; draws from a cube would crowd towards its corners.
Xyz unit_direction(Rng& rng) {
    std::normal_distribution<double> n(0, 1);
    return xyz_normalise({n(rng), n(rng), n(rng)});
}

// A leaf of each kind that gets a box, at sizes from tiny to the largest the
// proofs allow, placed anywhere within their reach.
Primitive boxed_leaf(Rng& rng, int kind) {
    // Drawing the exponent gives each decade an equal share: sizes run from 0.01 to 1000, places
    // from 0.01 to about 3160 on either side of zero.
    double size = std::pow(10.0, uniform(rng, -2, 3));
    double place = std::pow(10.0, uniform(rng, -2, 3.5)) * (uniform(rng, 0, 1) < 0.5 ? -1 : 1);
    switch (kind % 6) {
        case 0: return solid_new_sphere(size);
        case 1: return solid_new_x_in(place, place + size);
        case 2: return solid_new_y_lt(place);
        case 3: return solid_new_z_cyl(size);
        case 4: return solid_new_ellipsoid(size, size * uniform(rng, 0.2, 1), size * uniform(rng, 0.2, 1));
        default: return solid_new_x_ell_cyl(size, size * uniform(rng, 0.2, 1));
    }
}

TEST(AccelLemma, ALeafWithAFiniteBoxGivesSortedSpansInIt) {
    Rng rng(7);
    long checked = 0;
    for (int k = 0; k < 3000; ++k) {
        auto leaf_shape = leaf(boxed_leaf(rng, k));
        // Since 6 is even, k's parity is also the kind's: spheres, half-spaces and ellipsoids are
        // moved, while slabs and both sorts of cylinder stay where they were made.
        if (k % 2 == 0)
            shape_trans(*leaf_shape, {uniform(rng, -5e3, 5e3), uniform(rng, -5e3, 5e3), uniform(rng, -5e3, 5e3)});
        CullBox box;
        // A guard of 0 turns no ray away, as a sum of squares is never below it.
        double guard[3] = {0, 0, 0};
        double start_limit = accel_detail::far_reach;
        if (accel_detail::leaf_cull_box(*leaf_shape, box, guard, start_limit) != accel_detail::LeafBox::bounded)
            continue;
        // The largest finite bound, in magnitude. An infinite one would make the margin infinite,
        // and every point would pass.
        double reach = 0;
        for (int a = 0; a < 3; ++a)
            for (double v : {box.lo()[a], box.hi()[a]})
                if (std::isfinite(v)) reach = std::max(reach, std::fabs(v));
        for (int j = 0; j < 40; ++j) {
            // Starts anywhere a guarded ray may start, many aimed at the leaf.
            double far = std::min(start_limit, j % 3 == 0 ? 1e11 : 1e4);
            // Every third ray may start up to 1e11 out along each axis, the others up to 1e4, but
            // none beyond start_limit.
            Xyz start{uniform(rng, -far, far), uniform(rng, -far, far), uniform(rng, -far, far)};
            Xyz dir = unit_direction(rng);
            // Even rays aim at a random point of the box, as few random directions would meet a
            // small leaf from afar. An infinite side is cut at 1e3 to give a range to draw from.
            if (j % 2 == 0) {
                Xyz target{0, 0, 0};
                for (int a = 0; a < 3; ++a) {
                    double lo = std::isfinite(box.lo()[a]) ? box.lo()[a] : -1e3;
                    double hi = std::isfinite(box.hi()[a]) ? box.hi()[a] : 1e3;
                    (a == 0 ? target.x : a == 1 ? target.y : target.z) = uniform(rng, lo, hi);
                }
                dir = xyz_normalise(xyz_sub(target, start));
            }
            const double d[3] = {dir.x, dir.y, dir.z};
            // For a unit direction, the two other components' squares add up to the squared sine
            // of its angle to axis a, so rays too nearly parallel to an axis are left out.
            // Direction (0.6, 0, 0.8) gives 0.36 for z and 1 for y.
            bool guarded = true;
            for (int a = 0; a < 3; ++a)
                guarded = guarded && d[(a + 1) % 3] * d[(a + 1) % 3] + d[(a + 2) % 3] * d[(a + 2) % 3] >= guard[a];
            if (!guarded) continue;
            SpanList spans;
            ray_spans(solid_kind_of(*leaf_shape), leaf_shape->solid, start, dir, spans);
            const double s[3] = {start.x, start.y, start.z};
            // Rounding in start + t * dir grows with the coordinates involved, so the slack does
            // too: a largest start coordinate of 9000 and a reach of 50 give 9051 times
            // margin_rate.
            double margin = accel_detail::margin_rate *
                            (1 + std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) + reach);
            for (int i = 0; i < spans.count; ++i) {
                double t = spans.spans[i].t;
                ASSERT_FALSE(std::isnan(t));
                // Spans alternate, entering at even places and leaving at odd ones.
                ASSERT_EQ(spans.spans[i].entering, i % 2 == 0 ? 1 : 0);
                if (i > 0) {
                    // Equal times are allowed, so a span may have no length.
                    ASSERT_LE(spans.spans[i - 1].t, t);
                }
                // An end this far out stands for an unbounded span and has no point to test; its
                // order and flag have been checked by now.
                if (std::fabs(t) >= span_infinity) continue;
                for (int a = 0; a < 3; ++a) {
                    double p = s[a] + t * d[a];
                    ASSERT_GE(p, box.lo()[a] - margin) << "axis " << a << " t " << t;
                    ASSERT_LE(p, box.hi()[a] + margin) << "axis " << a << " t " << t;
                }
                ++checked;
            }
        }
    }
    // Unbounded leaves, guarded directions and misses all skip the box test, so this makes sure
    // that enough crossings really reached it.
    EXPECT_GT(checked, 20000);
}

}  // namespace
