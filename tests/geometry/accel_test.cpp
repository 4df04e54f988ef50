// The index against the plain recursion it stands in for: on random trees
// built to provoke ties, touching faces, coincident operands, extents that
// do not hold their shape, starts on surfaces and transparent solids, every
// list must be the recursion's entry for entry (t to the bit), the nearest
// hit must be entry 0 of the clipped list, and the shadow test must agree
// with the transmission.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "geometry/accel_check.h"

namespace {

using namespace accel_check;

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
        if (k % 3 == 1) start_on_surface(root, plain, rng, start, dir);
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
