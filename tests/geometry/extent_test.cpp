/*
 * Checks the boxes put round solids, the overlap flags on combination nodes, and the list sizes
 * derived from them, against worked values. shape_box returns a box and, on the way, writes the
 * flag of each union, isect, diff or sdiff it passes; size_isect_lists sets the flags too and
 * counts lists and entries. The flags are therefore read only after one of these calls, or after
 * pool_for. The last two tests intersect real rays to show that a cleared flag gives the right
 * crossings.
 */
#include "geometry/extent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "geometry/expect_list.h"
#include "support/scene_builders.h"

namespace {

// Unbounded sides are the finite number 1e20, not the floating-point infinity, and expect_box
// compares them exactly.
constexpr double inf = 1e20;

void expect_box(const Box& got, const Box& want) {
    EXPECT_EQ(got.min.x, want.min.x);
    EXPECT_EQ(got.min.y, want.min.y);
    EXPECT_EQ(got.min.z, want.min.z);
    EXPECT_EQ(got.max.x, want.max.x);
    EXPECT_EQ(got.max.y, want.max.y);
    EXPECT_EQ(got.max.z, want.max.z);
}

// A not-a-number makes every ordered comparison false, so it could pass for a box that merely
// overlaps nothing; hence each coordinate is asked directly.
bool box_has_nan(const Box& b) {
    return std::isnan(b.min.x) || std::isnan(b.min.y) || std::isnan(b.min.z) ||
           std::isnan(b.max.x) || std::isnan(b.max.y) || std::isnan(b.max.z);
}

}  // namespace

TEST(ShapeBox, LeafBoxes) {
    struct Case {
        const char* name;
        Primitive p;
        Box want;
    };
    // A plane holds the points where ax + by + cz + d <= 0, so (-0, 0, 2, -4) gives z <= 2, and a
    // negative zero must not count as a slant. The biplane (0, 0, -2, 2, -6) needs -2z + 2 > 0 and
    // -2z - 6 <= 0, hence z from -3 to 1. Slanted solids and quads get the unbounded box, even the
    // unit ellipsoid. Without a normal only the constants decide: -1 <= 0 is true everywhere.
    const Case cases[] = {
        {"x_lt 2", solid_new_x_lt(2), {{-inf, -inf, -inf}, {2, inf, inf}}},
        {"x_gt 2", solid_new_x_gt(2), {{2, -inf, -inf}, {inf, inf, inf}}},
        {"y_lt -1", solid_new_y_lt(-1), {{-inf, -inf, -inf}, {inf, -1, inf}}},
        {"z_gt 3", solid_new_z_gt(3), {{-inf, -inf, 3}, {inf, inf, inf}}},
        {"plane (1, 1, 0, 0)", solid_new_plane(1, 1, 0, 0), {{-inf, -inf, -inf}, {inf, inf, inf}}},
        {"plane (-0, 0, 2, -4)", solid_new_plane(-0.0, 0, 2, -4), {{-inf, -inf, -inf}, {inf, inf, 2}}},
        {"x_in 1 3", solid_new_x_in(1, 3), {{1, -inf, -inf}, {3, inf, inf}}},
        {"y_in -2 0", solid_new_y_in(-2, 0), {{-inf, -2, -inf}, {inf, 0, inf}}},
        {"biplane (0, 0, -2, 2, -6)", solid_new_biplane(0, 0, -2, 2, -6),
         {{-inf, -inf, -3}, {inf, inf, 1}}},
        {"slanted biplane", solid_new_biplane(1, 1, 0, 1, -1), {{-inf, -inf, -inf}, {inf, inf, inf}}},
        {"sphere 2", solid_new_sphere(2), {{-2, -2, -2}, {2, 2, 2}}},
        {"sphere -2 keeps its box upright", solid_new_sphere(-2), {{-2, -2, -2}, {2, 2, 2}}},
        {"quad", solid_new_ellipsoid(1, 1, 1), {{-inf, -inf, -inf}, {inf, inf, inf}}},
        {"plane without normal, d < 0", solid_new_plane(0, 0, 0, -1),
         {{-inf, -inf, -inf}, {inf, inf, inf}}},
        {"plane without normal, d = 0", solid_new_plane(0, 0, 0, 0),
         {{-inf, -inf, -inf}, {inf, inf, inf}}},
        {"biplane without normal holding everything", solid_new_biplane(0, 0, 0, 1, -1),
         {{-inf, -inf, -inf}, {inf, inf, inf}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = leaf(c.p);
        expect_box(shape_box(*s), c.want);
    }
}

// Solids holding no point get a box that overlaps nothing, so an
// intersection with them is known empty and a union with them is the other
// operand; none of them may give a not-a-number.
TEST(ShapeBox, EmptySolidsOverlapNothing) {
    struct Case {
        const char* name;
        Primitive p;
    };
    // Each row contradicts itself. x_in 2 2 is empty because one of its two sides is strict; the
    // slanted biplane asks for x + y > -1 and x + y <= -2; the last two reduce to 1 <= 0 and 0 >
    // 0.
    const Case cases[] = {
        {"x_in 3 1", solid_new_x_in(3, 1)},
        {"x_in 2 2", solid_new_x_in(2, 2)},
        {"slanted empty biplane", solid_new_biplane(1, 1, 0, 1, 2)},
        {"plane without normal, d > 0", solid_new_plane(0, 0, 0, 1)},
        {"biplane without normal holding nothing", solid_new_biplane(0, 0, 0, 0, -1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto empty = leaf(c.p);
        EXPECT_FALSE(box_has_nan(shape_box(*empty)));
        auto tree = combine(ShapeKind::isect, leaf(c.p), leaf(solid_new_x_in(-10, 10)));
        // Sizing also sets the overlap flag, so it has to run before the flag is read.
        IsectSizes sizes = size_isect_lists(*tree);
        EXPECT_EQ(tree->overlap, 0);
        EXPECT_EQ(sizes.capacity, 0);
        auto u = combine(ShapeKind::union_, leaf(c.p), leaf(solid_new_sphere(1)));
        Box b = shape_box(*u);
        EXPECT_EQ(u->overlap, 0);
        // The empty operand must not stretch the union: the box is that of the unit sphere alone.
        expect_box(b, {{-1, -1, -1}, {1, 1, 1}});
    }
}

TEST(ShapeBox, CombinationBoxesAndFlags) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Shape>()> build;
        Box want;
        int overlap;
    };
    // Slabs 0..2 and 1..3 meet in 1..2, while 0..1 and 2..3 give min 2 above max 1, which marks an
    // empty box. Touching counts as overlap for spheres but not for boxes. The balls at (0, 0, 0)
    // and (1.8, 1.8, 0) are about 2.55 apart, more than their radii's sum of 2, though their boxes
    // share a corner. With radii -1 and 1 the reach is still 2, so a distance of 1.5 overlaps.
    const Case cases[] = {
        {"union of spheres",
         [] { return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({5, 0, 0}, 2)); },
         {{-1, -2, -2}, {7, 2, 2}}, 0},
        {"isect of slabs",
         [] { return combine(ShapeKind::isect, leaf(solid_new_x_in(0, 2)), leaf(solid_new_x_in(1, 3))); },
         {{1, -inf, -inf}, {2, inf, inf}}, 1},
        {"isect of disjoint slabs comes out inverted",
         [] { return combine(ShapeKind::isect, leaf(solid_new_x_in(0, 1)), leaf(solid_new_x_in(2, 3))); },
         {{2, -inf, -inf}, {1, inf, inf}}, 0},
        {"diff keeps the left box",
         [] { return combine(ShapeKind::diff, leaf(solid_new_x_in(0, 2)), sphere_at({1, 0, 0}, 1)); },
         {{0, -inf, -inf}, {2, inf, inf}}, 1},
        {"sdiff joins the boxes",
         [] { return combine(ShapeKind::sdiff, sphere_at({0, 0, 0}, 1), sphere_at({0, 1, 0}, 1)); },
         {{-1, -1, -1}, {1, 2, 1}}, 1},
        {"touching slabs do not overlap",
         [] { return combine(ShapeKind::union_, leaf(solid_new_x_in(0, 1)), leaf(solid_new_x_in(1, 2))); },
         {{0, -inf, -inf}, {2, inf, inf}}, 0},
        {"touching spheres do overlap",
         [] { return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({2, 0, 0}, 1)); },
         {{-1, -1, -1}, {3, 1, 1}}, 1},
        // Their boxes overlap at the corner, the balls do not.
        {"spheres judged as balls",
         [] { return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1.8, 1.8, 0}, 1)); },
         {{-1, -1, -1}, {2.8, 2.8, 1}}, 0},
        {"negative radii reach as far as positive ones",
         [] { return combine(ShapeKind::isect, sphere_at({0, 0, 0}, -1), sphere_at({1.5, 0, 0}, 1)); },
         {{0.5, -1, -1}, {1, 1, 1}}, 1},
        {"extent takes its bound's box",
         [] { return combine(ShapeKind::extent, leaf(solid_new_x_cone(1)), sphere_at({1, 0, 0}, 3)); },
         {{-2, -3, -3}, {4, 3, 3}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.build();
        expect_box(shape_box(*s), c.want);
        // An extent's own flag is left unwritten, so the 0 in its row is only a filler.
        if (s->kind != ShapeKind::extent) {
            EXPECT_EQ(s->overlap, c.overlap);
        }
    }
}

TEST(ShapeBox, ExtentHidesAnInfiniteBox) {
    // The ellipsoid alone has an unbounded box and would overlap everything. The extent shows its
    // bound's box instead, -1..1 in x, which is clear of the other sphere's 9..11.
    auto bounded = combine(ShapeKind::extent, leaf(solid_new_ellipsoid(1, 1, 1)), sphere_at({0, 0, 0}, 1));
    auto tree = combine(ShapeKind::union_, std::move(bounded), sphere_at({10, 0, 0}, 1));
    tree->left->overlap = 7;  // an extent's own flag is never written
    shape_box(*tree);
    EXPECT_EQ(tree->overlap, 0);
    EXPECT_EQ(tree->left->overlap, 7);
}

TEST(ShapeBox, FlagsInsideAnExtentAreSet) {
    auto inner = combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1, 0, 0}, 1));
    auto tree = combine(ShapeKind::extent, std::move(inner), sphere_at({0, 0, 0}, 3));
    // The extent takes its box from the bound alone, yet the walk must still go down into the
    // shape to set the flags there.
    shape_box(*tree);
    EXPECT_EQ(tree->left->overlap, 1);
}

TEST(IsectSizing, WorkedSizes) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Shape>()> build;
        int lists, capacity;
    };
    // Lists come to one per node of the tree. Capacities add up for union and sdiff: the last row
    // is 2 + (4 + 2) = 8. A cleared flag cuts an isect to 0 and a diff to its left operand's 2; an
    // extent needs only what its shape needs, here the cone's 4.
    const Case cases[] = {
        {"sphere", [] { return leaf(solid_new_sphere(1)); }, 1, 2},
        {"cone", [] { return leaf(solid_new_x_cone(1)); }, 1, 4},
        {"two spheres",
         [] { return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1, 0, 0}, 1)); }, 3, 4},
        {"three spheres",
         [] {
             return combine(ShapeKind::union_,
                            combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1), sphere_at({1, 0, 0}, 1)),
                            sphere_at({2, 0, 0}, 1));
         },
         5, 6},
        {"isect of disjoint spheres",
         [] { return combine(ShapeKind::isect, sphere_at({0, 0, 0}, 1), sphere_at({3, 0, 0}, 1)); }, 3, 0},
        {"isect of touching spheres",
         [] { return combine(ShapeKind::isect, sphere_at({0, 0, 0}, 1), sphere_at({2, 0, 0}, 1)); }, 3, 4},
        {"diff of disjoint spheres",
         [] { return combine(ShapeKind::diff, sphere_at({0, 0, 0}, 1), sphere_at({5, 0, 0}, 1)); }, 3, 2},
        {"diff of overlapping spheres",
         [] { return combine(ShapeKind::diff, sphere_at({0, 0, 0}, 1), sphere_at({1, 0, 0}, 1)); }, 3, 4},
        {"sdiff of cone and sphere",
         [] { return combine(ShapeKind::sdiff, leaf(solid_new_x_cone(1)), sphere_at({50, 0, 0}, 1)); }, 3, 6},
        {"extent of cone in sphere",
         [] { return combine(ShapeKind::extent, leaf(solid_new_x_cone(1)), sphere_at({0, 0, 0}, 1)); }, 3, 4},
        {"deeper right operand",
         [] {
             return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1),
                            combine(ShapeKind::union_, leaf(solid_new_x_cone(1)), leaf(solid_new_x_lt(0))));
         },
         5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.build();
        IsectSizes got = size_isect_lists(*s);
        EXPECT_EQ(got.lists, c.lists);
        EXPECT_EQ(got.capacity, c.capacity);
    }
}

TEST(IsectSizing, DisjointIsectYieldsNothingForAnyRay) {
    auto s = combine(ShapeKind::isect, sphere_at({0, 0, 0}, 1), sphere_at({3, 0, 0}, 1));
    IsectPool pool = pool_for(*s);
    // The first ray runs through both balls, at t 4..6 and 7..9, and must still give nothing. The
    // last one meets the first ball only at negative t.
    const Xyz dirs[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {-1, 0.2, 0}};
    for (Xyz d : dirs) {
        intersect_shape(*s, {-5, 0, 0}, d, pool);
        EXPECT_TRUE(list_is_empty(pool[0]));
    }
}

TEST(IsectSizing, DisjointDiffIsItsLeftOperand) {
    auto s = combine(ShapeKind::diff, sphere_at({0, 0, 0}, 1), sphere_at({5, 0, 0}, 1));
    IsectPool pool = pool_for(*s);
    EXPECT_EQ(s->overlap, 0);
    intersect_shape(*s, {-5, 0, 0}, {1, 0, 0}, pool);
    // From x = -5 the left ball is entered at x = -1, t = 4, and left at x = 1, t = 6. The right
    // ball's crossings at 9 and 11 must not appear.
    expect_list(pool[0], {{4, s->left.get(), 1, 0}, {6, s->left.get(), 0, 0}});
}
