// The index against the plain recursion it stands in for: on random trees
// built to provoke ties, touching faces, coincident operands, extents that
// do not hold their shape, starts on surfaces and transparent solids, every
// list must be the recursion's entry for entry (t to the bit), the nearest
// hit must be entry 0 of the clipped list, and the shadow test must agree
// with the transmission.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/span.h"
#include "support/scene_builders.h"
#include "render/trace.h"

namespace {

using Rng = std::mt19937;

int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
// Half steps, so that faces, centres and starts meet exactly.
double grid(Rng& rng, int half_steps) { return 0.5 * (pick(rng, 2 * half_steps + 1) - half_steps); }
Xyz grid_point(Rng& rng, int half_steps) {
    return {grid(rng, half_steps), grid(rng, half_steps), grid(rng, half_steps)};
}

Finish finish_for(Rng& rng, bool transparent) {
    double kt = transparent && pick(rng, 2) == 0 ? 0.5 : 0.0;
    return Finish{.ka = 0.2, .kd = 0.8, .ks = 0.1, .kt = kt, .phong = 10, .rindex = 1.5};
}

struct Gen {
    Rng rng;
    bool transparent;
    bool quadrics = false;  // axis cylinders and ellipsoids of any size, off the grid
    std::unique_ptr<Shape> leaf(Primitive p) { return ::leaf(p, finish_for(rng, transparent)); }
    std::unique_ptr<Shape> moved(std::unique_ptr<Shape> s) {
        shape_trans(*s, grid_point(rng, 4));
        return s;
    }
    std::unique_ptr<Shape> box(Xyz lo, Xyz size) {
        return combine(ShapeKind::isect,
                       combine(ShapeKind::isect, leaf(solid_new_x_in(lo.x, lo.x + size.x)),
                               leaf(solid_new_y_in(lo.y, lo.y + size.y))),
                       leaf(solid_new_z_in(lo.z, lo.z + size.z)));
    }
    Xyz size() { return {0.5 * (1 + pick(rng, 4)), 0.5 * (1 + pick(rng, 4)), 0.5 * (1 + pick(rng, 4))}; }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    // Mostly sizes a scene has, some too thin, too flat or too large for a
    // culling box, so that both kinds of leaf meet.
    double radius() {
        switch (pick(rng, 8)) {
            case 0: return uniform(0.005, 0.05);
            case 1: return uniform(5, 60);
            case 2: return 0.5 * (1 + pick(rng, 3));
            default: return uniform(0.1, 2.5);
        }
    }
    std::unique_ptr<Shape> quadric() {
        double r1 = radius(), r2 = pick(rng, 3) == 0 ? r1 : radius(), r3 = radius();
        Primitive p;
        switch (pick(rng, 4)) {
            case 0: p = solid_new_x_ell_cyl(r1, r2); break;
            case 1: p = solid_new_y_ell_cyl(r1, r2); break;
            case 2: p = solid_new_z_ell_cyl(r1, r2); break;
            default: p = solid_new_ellipsoid(r1, r2, r3); break;
        }
        auto s = leaf(p);
        if (pick(rng, 3) == 0)
            shape_trans(*s, grid_point(rng, 4));
        else
            shape_trans(*s, {uniform(-4, 4), uniform(-4, 4), uniform(-4, 4)});
        return s;
    }

    // A cylinder or ball of a size a culling box is proven for, on the
    // grid or off it: a row of them along one axis lies apart, or touches.
    std::unique_ptr<Shape> drill() {
        double r = 0.25 * (1 + pick(rng, 4));
        if (pick(rng, 4) == 0) return moved(leaf(solid_new_sphere(r)));
        Primitive p = pick(rng, 3) == 0 ? solid_new_x_ell_cyl(r, r * uniform(0.5, 2))
                                        : solid_new_z_ell_cyl(r, pick(rng, 2) ? r : 2 * r);
        auto s = leaf(p);
        shape_trans(*s, pick(rng, 2) ? grid_point(rng, 4) : Xyz{uniform(-4, 4), uniform(-4, 4), 0});
        return s;
    }

    std::unique_ptr<Shape> primitive() {
        if (quadrics && pick(rng, 2) == 0) return quadric();
        switch (pick(rng, 12)) {
            case 0:
            case 1:
            case 2: return moved(leaf(solid_new_sphere(0.5 * (1 + pick(rng, 3)))));
            case 3:
            case 4: return box(grid_point(rng, 4), size());
            case 5: {
                double v = grid(rng, 4);
                const Primitive sides[] = {solid_new_x_lt(v), solid_new_y_gt(v), solid_new_z_lt(v),
                                           solid_new_x_gt(v)};
                return leaf(sides[pick(rng, 4)]);
            }
            case 6: return leaf(solid_new_plane(1, 1, 0, grid(rng, 4)));
            case 7: return moved(leaf(solid_new_ellipsoid(1, 0.5, 1.5)));
            case 8:
                return moved(combine(ShapeKind::isect, leaf(solid_new_y_cone(1)),
                                     leaf(solid_new_y_in(-1, 1))));
            case 9: return leaf(pick(rng, 2) ? solid_new_x_in(1, 1) : solid_new_plane(0, 0, 0, 1));
            case 10: return leaf(solid_new_plane(1e-12, 0, 0, -0.5e-12));
            default: return moved(leaf(solid_new_z_cyl(0.5)));
        }
    }

    // A chain of n operands under kind, left-leaning, right-leaning or
    // balanced.
    std::unique_ptr<Shape> chain(ShapeKind kind, std::vector<std::unique_ptr<Shape>> ops, int shape) {
        if (ops.size() == 1) return std::move(ops[0]);
        if (shape == 0) {
            auto acc = std::move(ops[0]);
            for (size_t i = 1; i < ops.size(); ++i) acc = combine(kind, std::move(acc), std::move(ops[i]));
            return acc;
        }
        if (shape == 1) {
            auto acc = std::move(ops.back());
            for (size_t i = ops.size() - 1; i-- > 0;) acc = combine(kind, std::move(ops[i]), std::move(acc));
            return acc;
        }
        size_t half = ops.size() / 2;
        std::vector<std::unique_ptr<Shape>> l, r;
        for (size_t i = 0; i < ops.size(); ++i) (i < half ? l : r).push_back(std::move(ops[i]));
        return combine(kind, chain(kind, std::move(l), 2), chain(kind, std::move(r), 2));
    }

    std::unique_ptr<Shape> tree(int depth) {
        if (depth == 0 || pick(rng, 4) == 0) return primitive();
        int n = 2 + pick(rng, 6);
        std::vector<std::unique_ptr<Shape>> ops;
        switch (pick(rng, 8)) {
            case 0:
            case 1:
            case 2:
                for (int i = 0; i < n; ++i) ops.push_back(tree(depth - 1));
                return chain(ShapeKind::union_, std::move(ops), pick(rng, 3));
            case 3:
                for (int i = 0; i < n; ++i) ops.push_back(tree(depth - 1));
                return chain(pick(rng, 2) ? ShapeKind::sdiff : ShapeKind::isect, std::move(ops),
                             pick(rng, 3));
            case 4: {
                auto acc = tree(depth - 1);
                for (int i = 1; i < n; ++i) acc = combine(ShapeKind::diff, std::move(acc), tree(depth - 1));
                return acc;
            }
            case 5: {
                // A bound that may or may not hold its shape.
                auto bound = pick(rng, 3) ? box(grid_point(rng, 4), size())
                                          : moved(leaf(solid_new_sphere(1.5)));
                return combine(ShapeKind::extent, tree(depth - 1), std::move(bound));
            }
            case 6: {
                // Coincident operands.
                auto t = tree(depth - 1);
                auto copy = shape_copy(*t);
                return combine(pick(rng, 2) ? ShapeKind::union_ : ShapeKind::sdiff, std::move(t),
                               std::move(copy));
            }
            default: {
                auto shape = tree(depth - 1);
                Box b = shape_box(*shape);
                auto bound = box(b.min, {b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z});
                return combine(ShapeKind::extent, std::move(shape), std::move(bound));
            }
        }
    }
};

std::uint64_t bits(double t) { return std::bit_cast<std::uint64_t>(t); }

std::string describe(const IsectList& l) {
    std::ostringstream out;
    out.precision(17);
    for (int i = 0; i < l.count; ++i)
        out << "(" << l.isects[i].t << " " << l.isects[i].shape << " " << l.isects[i].entering << " "
            << l.isects[i].reversed << ") ";
    return out.str();
}

void expect_same_list(const IsectList& want, const IsectList& got) {
    ASSERT_EQ(want.count, got.count) << "want " << describe(want) << "\ngot  " << describe(got);
    for (int i = 0; i < want.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bits(want.isects[i].t), bits(got.isects[i].t));
        EXPECT_EQ(want.isects[i].shape, got.isects[i].shape);
        EXPECT_EQ(want.isects[i].entering, got.isects[i].entering);
        EXPECT_EQ(want.isects[i].reversed, got.isects[i].reversed);
    }
}

struct Counts {
    long lists = 0, first_hits = 0, any_hits = 0;
};

// Every answer of the index for one ray against the recursion's.
void check_ray(Shape& root, const ShapeAccel& accel, IsectPool& plain, IsectPool& fast, Xyz start,
               Xyz dir, double d, Counts& counts) {
    intersect_shape(root, start, dir, plain);
    accel_intersect(accel, start, dir, fast);
    ASSERT_NO_FATAL_FAILURE(expect_same_list(plain[0], fast[0]));
    ++counts.lists;

    clip_list(plain[0], hit_epsilon);
    Isect hit{};
    HitAnswer a = accel_first_hit(accel, start, dir, hit_epsilon, fast, hit);
    if (a != HitAnswer::unknown) {
        ++counts.first_hits;
        ASSERT_EQ(a == HitAnswer::hit, !list_is_empty(plain[0])) << describe(plain[0]);
        if (a == HitAnswer::hit) {
            EXPECT_EQ(bits(hit.t), bits(plain[0].isects[0].t));
            EXPECT_EQ(hit.shape, plain[0].isects[0].shape);
            EXPECT_EQ(hit.entering, plain[0].isects[0].entering);
            EXPECT_EQ(hit.reversed, plain[0].isects[0].reversed);
        }
    }
    HitAnswer s = accel_any_hit(accel, start, dir, hit_epsilon, d, fast);
    if (s != HitAnswer::unknown) {
        ++counts.any_hits;
        EXPECT_TRUE(accel_all_opaque(accel));
        EXPECT_EQ(s == HitAnswer::hit, shadow_transmission(plain[0], d) == 0.0)
            << "d " << d << " " << describe(plain[0]);
    }
}

Xyz random_direction(Rng& rng) {
    if (pick(rng, 3) == 0) {
        const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        return axes[pick(rng, 6)];
    }
    if (pick(rng, 3) == 0) return xyz_normalise({grid(rng, 2), grid(rng, 2), grid(rng, 2) + 0.25});
    std::normal_distribution<double> n(0, 1);
    return xyz_normalise({n(rng), n(rng), n(rng)});
}

// Checks many rays through one tree: starts on the grid, on surfaces the
// tree itself reports, and a few the index must not cull for.
void check_tree(Shape& root, Rng& rng, int rays, Counts& counts) {
    IsectPool plain = pool_for(root);
    ShapeAccelPtr accel = accel_build(root);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    for (int k = 0; k < rays; ++k) {
        Xyz start = grid_point(rng, 6);
        Xyz dir = random_direction(rng);
        if (k % 3 == 1) {
            // From a crossing: a start on a surface, as shadow and mirror rays have.
            intersect_shape(root, start, dir, plain);
            clip_list(plain[0], hit_epsilon);
            if (!list_is_empty(plain[0]) && plain[0].isects[0].t < 100)
                start = xyz_add_scaled(start, dir, plain[0].isects[0].t);
            dir = random_direction(rng);
        }
        if (k % 29 == 5) start = {2e4, grid(rng, 2), 0};
        if (k % 31 == 7) dir = xyz_scale(dir, 3);
        double d = 0.5 * (1 + pick(rng, 12));
        SCOPED_TRACE(::testing::Message() << "start " << start.x << " " << start.y << " "
                                          << start.z << " dir " << dir.x << " " << dir.y << " "
                                          << dir.z);
        ASSERT_NO_FATAL_FAILURE(check_ray(root, *accel, plain, fast, start, dir, d, counts));
    }
}

TEST(Accel, RandomTreesGiveTheRecursionsLists) {
    Counts counts;
    for (int seed = 0; seed < 1500; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(seed)), seed % 4 == 3};
        auto root = gen.tree(1 + seed % 4);
        ASSERT_NO_FATAL_FAILURE(check_tree(*root, gen.rng, 60, counts));
    }
    // The short cuts must have been taken often, or the test shows nothing.
    EXPECT_GT(counts.first_hits, counts.lists / 4);
    EXPECT_GT(counts.any_hits, counts.lists / 8);
}

TEST(Accel, LongChainsOfEveryShape) {
    Counts counts;
    for (int shape = 0; shape < 3; ++shape) {
        for (ShapeKind kind : {ShapeKind::union_, ShapeKind::diff, ShapeKind::sdiff}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << " kind " << static_cast<int>(kind));
            Gen gen{Rng(static_cast<unsigned>(shape)), false};
            std::vector<std::unique_ptr<Shape>> ops;
            if (kind == ShapeKind::diff) ops.push_back(gen.box({-3, -3, -1}, {6, 6, 2}));
            for (int i = 0; i < 300; ++i)
                ops.push_back(sphere_at({0.5 * (i % 13) - 3, 0.5 * ((i / 13) % 13) - 3, 0.5 * (i / 169) - 0.5}, 0.3));
            auto root = kind == ShapeKind::diff ? gen.chain(kind, std::move(ops), 0)
                                                : gen.chain(kind, std::move(ops), shape);
            ASSERT_NO_FATAL_FAILURE(check_tree(*root, gen.rng, 400, counts));
            size_isect_lists(*root);
            ShapeAccelPtr accel = accel_build(*root);
            // A fold holds a few lists, not one per level of the chain.
            EXPECT_LE(accel_sizes(*accel).lists, shape == 2 ? 12 : 4);
        }
    }
}

// Rows of spheres in extents with room to spare, rows in layers, layers in
// a union: the nearest hit reads all of it as one union. Some spheres are
// repeated in a later row, so that equal hits must go to the later one.
TEST(Accel, NestedUnionsAndRoomyExtents) {
    Counts counts;
    for (int lean = 0; lean < 3; ++lean) {
        SCOPED_TRACE(lean);
        Gen gen{Rng(static_cast<unsigned>(40 + lean)), false};
        std::vector<std::unique_ptr<Shape>> layers;
        for (int z = 0; z < 3; ++z) {
            std::vector<std::unique_ptr<Shape>> rows;
            for (int y = 0; y < 3; ++y) {
                std::vector<std::unique_ptr<Shape>> row;
                for (int x = 0; x < 4; ++x) row.push_back(sphere_at({x - 1.5, y - 1.0, z - 1.0}, 0.4));
                // The repeat overlaps the row's bound so the rows merge.
                if (y > 0) row.push_back(sphere_at({0.5, y - 2.0, z - 1.0}, 0.4));
                auto bound = gen.box({-2.5, y - 2.5, z - 1.5}, {5, 2, 1});
                rows.push_back(combine(ShapeKind::extent, gen.chain(ShapeKind::union_, std::move(row), lean),
                                       std::move(bound)));
            }
            layers.push_back(gen.chain(ShapeKind::union_, std::move(rows), lean));
        }
        auto root = gen.chain(ShapeKind::union_, std::move(layers), 2 - lean);
        ASSERT_NO_FATAL_FAILURE(check_tree(*root, gen.rng, 3000, counts));
    }
    EXPECT_GT(counts.first_hits, counts.lists / 2);
}

struct FixedCase {
    const char* name;
    std::unique_ptr<Shape> (*make)();
    Xyz start, dir;
    double d;
};

// The traps a culling index can fall into, each a tree and a ray where the
// naive answer is wrong.
TEST(Accel, CounterExamples) {
    const FixedCase cases[] = {
        // The start inside A, B wholly behind it: the clipped hit is B's
        // entry moved to the start, so B must not be culled for lying
        // behind the ray.
        {"line, not ray",
         [] { return combine(ShapeKind::union_, sphere_at({0, 0, 0}, 1.5), sphere_at({-2, 0, 0}, 1)); },
         {1, 0, 0}, {1, 0, 0}, 2},
        // The extent's box is its bound's, but its crossings are its shape's.
        {"sizing boxes are not culling boxes",
         [] {
             auto x = sphere_at({2.8, 1.2, 0.5}, 0.1);
             auto b1 = combine(ShapeKind::isect,
                               combine(ShapeKind::isect, leaf(solid_new_x_in(0, 2)), leaf(solid_new_y_in(0, 2))),
                               leaf(solid_new_z_in(0, 1)));
             auto y = combine(ShapeKind::isect,
                              combine(ShapeKind::isect, leaf(solid_new_x_in(1, 3)), leaf(solid_new_y_in(1, 3))),
                              leaf(solid_new_z_in(0, 1)));
             return combine(ShapeKind::isect, combine(ShapeKind::extent, std::move(x), std::move(b1)),
                            std::move(y));
         },
         {1.8, 0.2, 0.5}, xyz_normalise({1, 1, 0}), 5},
        // A normal of 1e-12 makes the plane "parallel" to the ray: its list
        // is the whole line, though the ray misses its box.
        {"solver thresholds are absolute",
         [] {
             return combine(ShapeKind::isect, sphere_at({0, 0, 0}, 1),
                            leaf(solid_new_plane(1e-12, 0, 0, -0.5e-12)));
         },
         {0, 5, 0}, xyz_normalise({0.9, -5, 0}), 3},
        // An extent's sizing box is its bound's, so a union with it may be
        // a concatenation although the shape's spans lie on both sides of
        // the other operand's: X's list comes first and the transmission
        // never sees Y.
        {"interleaved concatenation",
         [] {
             auto box = [](double x0, double x1) {
                 return combine(ShapeKind::isect,
                                combine(ShapeKind::isect, leaf(solid_new_x_in(x0, x1)),
                                        leaf(solid_new_y_in(-1, 1))),
                                leaf(solid_new_z_in(-1, 1)));
             };
             auto x = combine(ShapeKind::extent, combine(ShapeKind::union_, box(-2, -1), box(2, 3)),
                              sphere_at({-1.5, 0, 0}, 0.5));
             return combine(ShapeKind::union_, std::move(x), box(0.5, 0.6));
         },
         {0, 0, 0}, {1, 0, 0}, 1},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = c.make();
        IsectPool plain = pool_for(*root);
        ShapeAccelPtr accel = accel_build(*root);
        IsectPool fast;
        ASSERT_TRUE(accel_pool_init(*accel, fast));
        Counts counts;
        check_ray(*root, *accel, plain, fast, c.start, c.dir, c.d, counts);
    }
}

TEST(Accel, ExtentsThatHoldTheirShapeSkipTheBound) {
    // A bound with room to spare around a sphere, and one that cuts it.
    for (double half : {1.01, 0.9}) {
        SCOPED_TRACE(half);
        auto bound = combine(ShapeKind::isect,
                             combine(ShapeKind::isect, leaf(solid_new_x_in(-half, half)),
                                     leaf(solid_new_y_in(-half, half))),
                             leaf(solid_new_z_in(-half, half)));
        auto root = combine(ShapeKind::extent, sphere_at({0, 0, 0}, 1), std::move(bound));
        Rng rng(7);
        Counts counts;
        ASSERT_NO_FATAL_FAILURE(check_tree(*root, rng, 3000, counts));
    }
}

// Directions along an axis, or off it by a hair up to a few degrees: where
// a cylinder's quadratic has next to no square term.
Xyz near_direction(Rng& rng, Xyz axis, std::span<const double> offs) {
    double off = offs[static_cast<size_t>(pick(rng, static_cast<int>(offs.size())))];
    std::normal_distribution<double> n(0, 1);
    Xyz d = xyz_scale({n(rng), n(rng), n(rng)}, off);
    return xyz_normalise(xyz_add(d, pick(rng, 2) ? axis : xyz_negate(axis)));
}

Xyz near_axis_direction(Rng& rng) {
    const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double offs[] = {0, 1e-13, 1e-9, 1e-7, 3e-6, 1e-5, 1e-4, 1e-3, 0.03};
    return near_direction(rng, axes[pick(rng, 3)], offs);
}

void quad_leaves(Shape& s, std::vector<Shape*>& out) {
    if (shape_kind_is_leaf(s.kind)) {
        if (s.kind == ShapeKind::quad) out.push_back(&s);
        return;
    }
    quad_leaves(*s.left, out);
    quad_leaves(*s.right, out);
}

// A ray that grazes one of the tree's quadrics: through a point of its
// surface, in the tangent plane there, from a start a little way off.
bool tangent_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir) {
    std::vector<Shape*> quads;
    quad_leaves(root, quads);
    if (quads.empty()) return false;
    Shape& q = *quads[static_cast<size_t>(pick(rng, static_cast<int>(quads.size())))];
    Xyz from = grid_point(rng, 6), towards = random_direction(rng);
    SpanList spans;
    ray_spans(solid_kind_of(q), q.solid, from, towards, spans);
    if (spans.count == 0 || !(std::fabs(spans.spans[0].t) < 100)) return false;
    Xyz p = xyz_add_scaled(from, towards, spans.spans[0].t);
    Xyz normal = shape_normal(q, p);
    Xyz tangent = xyz_cross(normal, random_direction(rng));
    if (!(xyz_length(tangent) > 1e-6)) return false;
    dir = xyz_normalise(tangent);
    start = xyz_add_scaled(p, dir, -0.5 * pick(rng, 8));
    return true;
}

// A round rod of the tree: a cylinder of radius r about centre + y axis,
// |y| <= h.
struct Rod {
    Xyz centre, axis;
    double r, h;
};

// Which rays check_quadric_rays adds to its mix.
struct RayMix {
    bool seek_hits = false;   // every other ray tries a few starts for one that meets the tree
    bool extremes = false;    // rays through the points where ellipsoids touch their boxes
    bool far_starts = false;  // some rays start a few hundred units out
    const std::vector<Rod>* rods = nullptr;  // and where these rods' rims touch theirs
};

// A ray through the point of a rod's rim that reaches farthest along an
// axis, where the rod touches its box.
void rim_ray(const Rod& rod, Rng& rng, Xyz& start, Xyz& dir) {
    Xyz e{0, 0, 0};
    double sign = pick(rng, 2) ? 1.0 : -1.0;
    switch (pick(rng, 3)) {
        case 0: e.x = sign; break;
        case 1: e.y = sign; break;
        default: e.z = sign; break;
    }
    double along = xyz_dot(e, rod.axis);
    Xyz across = xyz_sub(e, xyz_scale(rod.axis, along));
    Xyz p = xyz_add_scaled(rod.centre, rod.axis, along >= 0 ? rod.h : -rod.h);
    if (xyz_length(across) > 1e-9) p = xyz_add_scaled(p, xyz_normalise(across), rod.r);
    dir = random_direction(rng);
    start = xyz_add_scaled(p, dir, -0.5 * (1 + pick(rng, 8)));
}

bool extreme_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir);

// 80 rays through a tree of quadrics, each checked against the recursion:
// from grid points, from crossings, grazing its quadrics and as mix says,
// in directions from direction(k, again), again for the second pick.
template <class Direction>
void check_quadric_rays(Shape& root, Rng& rng, Direction direction, RayMix mix, Counts& counts) {
    IsectPool plain = pool_for(root);
    ShapeAccelPtr accel = accel_build(root);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    for (int k = 0; k < 80; ++k) {
        Xyz start = grid_point(rng, 6);
        Xyz dir = direction(k, false);
        for (int tries = 0; tries < 8 && mix.seek_hits && k % 2 == 0; ++tries) {
            intersect_shape(root, start, dir, plain);
            if (!list_is_empty(plain[0])) break;
            start = grid_point(rng, 6);
        }
        if (k % 5 == 1) {
            intersect_shape(root, start, dir, plain);
            clip_list(plain[0], hit_epsilon);
            if (!list_is_empty(plain[0]) && plain[0].isects[0].t < 100)
                start = xyz_add_scaled(start, dir, plain[0].isects[0].t);
            dir = direction(k, true);
        }
        if (k % 5 == 3) tangent_ray(root, rng, start, dir);
        if (mix.extremes && k % 5 == 4) {
            if (mix.rods != nullptr && !mix.rods->empty() && pick(rng, 2) == 0)
                rim_ray((*mix.rods)[static_cast<size_t>(pick(rng, static_cast<int>(mix.rods->size())))], rng,
                        start, dir);
            else
                extreme_ray(root, rng, start, dir);
        }
        if (mix.far_starts && k % 13 == 4) start = xyz_scale(xyz_normalise(start), 150 + 100 * pick(rng, 3));
        double d = 0.5 * (1 + pick(rng, 12));
        SCOPED_TRACE(::testing::Message() << "start " << start.x << " " << start.y << " " << start.z
                                          << " dir " << dir.x << " " << dir.y << " " << dir.z);
        ASSERT_NO_FATAL_FAILURE(check_ray(root, *accel, plain, fast, start, dir, d, counts));
    }
}

// Axis cylinders and ellipsoids of random sizes, off the grid, in random
// trees and in blocks drilled by them: lists, nearest hits and shadow tests
// must be the recursion's for rays from anywhere, from their surfaces,
// grazing them and running nearly along the cylinders' axes.
TEST(Accel, QuadricsOfEverySizeAndRaysAlongTheirAxes) {
    Counts counts;
    for (int seed = 0; seed < 1200; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(10000 + seed)), seed % 4 == 3, true};
        std::unique_ptr<Shape> root;
        if (seed % 3 == 0) {
            // A block drilled along random axes, or a union of such blocks.
            int blocks = 1 + pick(gen.rng, 3);
            std::vector<std::unique_ptr<Shape>> parts;
            for (int b = 0; b < blocks; ++b) {
                auto acc = gen.box(grid_point(gen.rng, 3), {2 + grid(gen.rng, 2), 2, 1.5});
                int holes = 1 + pick(gen.rng, 12);
                for (int h = 0; h < holes; ++h) {
                    if (pick(gen.rng, 3) == 0) {
                        // Drilled by one union of many, touching and apart.
                        std::vector<std::unique_ptr<Shape>> drills;
                        int many = 2 + pick(gen.rng, 20);
                        for (int i = 0; i < many; ++i)
                            drills.push_back(pick(gen.rng, 4) ? gen.drill() : gen.primitive());
                        acc = combine(ShapeKind::diff, std::move(acc),
                                      gen.chain(ShapeKind::union_, std::move(drills), pick(gen.rng, 3)));
                    } else {
                        acc = combine(ShapeKind::diff, std::move(acc),
                                      pick(gen.rng, 5) ? gen.quadric() : gen.primitive());
                    }
                }
                // Some turned, so that the slabs lie in any direction.
                if (pick(gen.rng, 3) == 0) {
                    shape_rotate(*acc, Axis::x, gen.uniform(-1, 1));
                    shape_rotate(*acc, Axis::y, gen.uniform(-1, 1));
                }
                parts.push_back(std::move(acc));
            }
            // And turned blocks alone, apart or touching.
            if (pick(gen.rng, 2) == 0) {
                for (int b = 0; b < 4; ++b) {
                    auto block = gen.box(grid_point(gen.rng, 3), gen.size());
                    shape_rotate(*block, Axis::z, 0.25 * pick(gen.rng, 4));
                    shape_rotate(*block, Axis::x, pick(gen.rng, 2) ? 0.0 : gen.uniform(-3, 3));
                    parts.push_back(std::move(block));
                }
            }
            root = gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3));
        } else {
            root = gen.tree(1 + seed % 3);
        }
        auto direction = [&](int k, bool again) {
            return (again ? k % 3 : k % 2) ? near_axis_direction(gen.rng) : random_direction(gen.rng);
        };
        ASSERT_NO_FATAL_FAILURE(check_quadric_rays(*root, gen.rng, direction, RayMix{}, counts));
    }
    EXPECT_GT(counts.first_hits, counts.lists / 4);
}

// The direction a quadric's square part has (next to) no term along: the
// longest cross product of two rows of its matrix.
Xyz quad_axis(const Quadric& q) {
    const Xyz rows[] = {{q.a, q.d / 2, q.f / 2}, {q.d / 2, q.b, q.e / 2}, {q.f / 2, q.e / 2, q.c}};
    Xyz best{0, 0, 1};
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
        Xyz c = xyz_cross(rows[i], rows[(i + 1) % 3]);
        if (xyz_length(c) > longest) {
            longest = xyz_length(c);
            best = c;
        }
    }
    return xyz_normalise(best);
}

// A ray through the point where an ellipsoid leaf of the tree reaches
// farthest along an axis, the point its box touches: a box a hair too
// small drops the spans there.
bool extreme_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir) {
    std::vector<Shape*> quads;
    quad_leaves(root, quads);
    if (quads.empty()) return false;
    const Quadric& q = quads[static_cast<size_t>(pick(rng, static_cast<int>(quads.size())))]->solid.quad;
    const double m[3][3] = {{q.a, q.d / 2, q.f / 2}, {q.d / 2, q.b, q.e / 2}, {q.f / 2, q.e / 2, q.c}};
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(det > 0)) return false;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    // Centre -Q^-1 g / 2; F = (x - m)^T Q (x - m) - R there.
    const double g[3] = {q.g, q.h, q.i};
    double centre[3], r2 = -q.j;
    for (int r = 0; r < 3; ++r) centre[r] = -0.5 * (inv[r][0] * g[0] + inv[r][1] * g[1] + inv[r][2] * g[2]);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) r2 += m[r][c] * centre[r] * centre[c];
    if (!(r2 > 0)) return false;
    int axis = pick(rng, 3);
    double sign = pick(rng, 2) ? 1.0 : -1.0;
    double scale = sign * std::sqrt(r2 / inv[axis][axis]);
    Xyz p{centre[0] + scale * inv[0][axis], centre[1] + scale * inv[1][axis], centre[2] + scale * inv[2][axis]};
    dir = random_direction(rng);
    start = xyz_add_scaled(p, dir, -0.5 * (1 + pick(rng, 8)));
    return true;
}

// Blocks drilled by cylinders of every size, as a chain of differences and
// through unions, turned any way with their drills, beside turned rods and
// ellipsoids: rays along the turned axes, a hair off them, grazing the
// quadrics, from their walls and from far away must get the recursion's
// lists, nearest hits and shadow tests.
TEST(Accel, TurnedDrillsAndRaysAlongThem) {
    Counts counts;
    for (int seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE(seed);
        Gen gen{Rng(static_cast<unsigned>(20000 + seed)), seed % 4 == 3, true};
        std::vector<std::unique_ptr<Shape>> parts;
        int blocks = 1 + pick(gen.rng, 2);
        for (int b = 0; b < blocks; ++b) {
            auto acc = gen.box(grid_point(gen.rng, 3), {2 + grid(gen.rng, 2), 2, 0.5 * (1 + pick(gen.rng, 3))});
            auto drill = [&] {
                auto d = pick(gen.rng, 4) ? gen.drill() : gen.quadric();
                // Some drills turned on their own, so that axes differ.
                if (pick(gen.rng, 6) == 0) shape_rotate(*d, Axis::x, gen.uniform(-0.5, 0.5));
                return d;
            };
            int holes = 1 + pick(gen.rng, 16);
            for (int h = 0; h < holes; ++h) {
                if (pick(gen.rng, 4) == 0) {
                    // Drilled by one union of many.
                    std::vector<std::unique_ptr<Shape>> drills;
                    int many = 2 + pick(gen.rng, 12);
                    for (int i = 0; i < many; ++i) drills.push_back(drill());
                    acc = combine(ShapeKind::diff, std::move(acc),
                                  gen.chain(ShapeKind::union_, std::move(drills), pick(gen.rng, 3)));
                } else {
                    acc = combine(ShapeKind::diff, std::move(acc), drill());
                }
            }
            const Axis axes[] = {Axis::x, Axis::y, Axis::z};
            for (int k = 0; k < 2; ++k) {
                const double angles[] = {gen.uniform(-3.2, 3.2), 1e-9 * pick(gen.rng, 3), 0.5 * M_PI};
                shape_rotate(*acc, axes[pick(gen.rng, 3)], angles[pick(gen.rng, 3)]);
            }
            if (pick(gen.rng, 3) == 0) shape_trans(*acc, {gen.uniform(-3, 3), gen.uniform(-3, 3), 0});
            parts.push_back(std::move(acc));
        }
        // Rods (cylinders cut by a slab across them), turned two ways, as
        // in a lattice.
        const double turns[2][2] = {{gen.uniform(-3.2, 3.2), gen.uniform(-3.2, 3.2)},
                                    {gen.uniform(-3.2, 3.2), gen.uniform(-3.2, 3.2)}};
        std::vector<Rod> rods;
        for (int e = pick(gen.rng, 10); e > 0; --e) {
            double r = 0.1 * (1 + pick(gen.rng, 8)), h = 0.25 * (1 + pick(gen.rng, 8));
            bool round = pick(gen.rng, 2) != 0;
            auto rod = combine(ShapeKind::isect, gen.leaf(solid_new_z_ell_cyl(r, round ? r : 2 * r)),
                               gen.leaf(solid_new_z_in(-h, h)));
            const double* turn = turns[pick(gen.rng, 2)];
            shape_rotate(*rod, Axis::x, turn[0]);
            shape_rotate(*rod, Axis::y, turn[1]);
            Xyz at{gen.uniform(-4, 4), gen.uniform(-4, 4), gen.uniform(-2, 2)};
            shape_trans(*rod, at);
            if (round) rods.push_back(Rod{at, quad_axis(rod->left->solid.quad), r, h});
            parts.push_back(std::move(rod));
        }
        // And ellipsoids turned any way, alone or cut, in the union too.
        for (int e = pick(gen.rng, 6); e > 0; --e) {
            auto q = gen.quadric();
            shape_rotate(*q, Axis::y, gen.uniform(-3.2, 3.2));
            shape_rotate(*q, Axis::z, gen.uniform(-3.2, 3.2));
            if (pick(gen.rng, 3) == 0) q = combine(ShapeKind::isect, std::move(q), gen.primitive());
            parts.push_back(std::move(q));
        }
        auto root = gen.chain(ShapeKind::union_, std::move(parts), pick(gen.rng, 3));
        std::vector<Shape*> quads;
        quad_leaves(*root, quads);
        auto along = [&](int, bool) {
            if (quads.empty() || pick(gen.rng, 4) == 0) return random_direction(gen.rng);
            const Shape& q = *quads[static_cast<size_t>(pick(gen.rng, static_cast<int>(quads.size())))];
            // Around the lean a turned cylinder's box needs, too.
            const double offs[] = {0, 1e-9, 1e-7, 3e-4, 3.2e-4, 3.5e-4, 5e-4, 1e-3, 1e-2, 0.1};
            return near_direction(gen.rng, quad_axis(q.solid.quad), offs);
        };
        ASSERT_NO_FATAL_FAILURE(check_quadric_rays(*root, gen.rng, along, RayMix{true, true, true, &rods}, counts));
    }
    EXPECT_GT(counts.first_hits, counts.lists / 4);
}

}  // namespace
