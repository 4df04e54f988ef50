// Turned cylinders along many more directions than the index guards for
// every ray: rods in unions, drills taken away from blocks one by one and as
// a union, and a rod as the base of a difference. Rays along every axis, a
// hair off it and anywhere else must get the recursion's answers, entry for
// entry, from every kind of query.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/accel/accel.h"
#include "render/trace.h"
#include "support/random_tree.h"
#include "support/scene_builders.h"

namespace {

using random_tree::Rng;
using random_tree::uniform;

struct Axis3 {
    Xyz point, dir;
};

// A cylinder of radius r along y, cut to [0, length] when length > 0,
// turned by a about x and b about y and moved to at; its axis comes back
// in axis, found by turning a point on it with the same rotations.
std::unique_ptr<Shape> turned(Rng& rng, double r, double length, Xyz at, Axis3& axis) {
    auto s = leaf(solid_new_y_cyl(r));
    if (length > 0) s = combine(ShapeKind::isect, std::move(s), leaf(solid_new_y_in(0, length)));
    double a = uniform(rng, -3, 3), b = uniform(rng, -3, 3);
    shape_rotate(*s, Axis::x, a);
    shape_rotate(*s, Axis::y, b);
    shape_trans(*s, at);
    auto tip = sphere_at({0, 1, 0}, 0.1);
    shape_rotate(*tip, Axis::x, a);
    shape_rotate(*tip, Axis::y, b);
    axis = {at, tip->solid.sphere.centre};
    return s;
}

std::unique_ptr<Shape> block(Xyz lo, Xyz hi) {
    return combine(ShapeKind::isect,
                   combine(ShapeKind::isect, leaf(solid_new_x_in(lo.x, hi.x)), leaf(solid_new_y_in(lo.y, hi.y))),
                   leaf(solid_new_z_in(lo.z, hi.z)));
}

std::unique_ptr<Shape> unite(std::vector<std::unique_ptr<Shape>>& parts) {
    std::unique_ptr<Shape> all = std::move(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i) all = combine(ShapeKind::union_, std::move(all), std::move(parts[i]));
    return all;
}

Xyz near_point(Rng& rng, double spread) {
    return {uniform(rng, -spread, spread), uniform(rng, -spread, spread), uniform(rng, -spread, spread)};
}

// Rods between points of a small cloud, with balls where they meet.
std::unique_ptr<Shape> molecule(Rng& rng, int rods, std::vector<Axis3>& axes) {
    std::vector<std::unique_ptr<Shape>> parts;
    for (int i = 0; i < rods; ++i) {
        Axis3 axis;
        Xyz at = near_point(rng, 3);
        parts.push_back(turned(rng, uniform(rng, 0.05, 0.3), uniform(rng, 0.5, 2), at, axis));
        parts.push_back(sphere_at(at, uniform(rng, 0.1, 0.4)));
        axes.push_back(axis);
    }
    return unite(parts);
}

// A block drilled through by cylinders in many directions, taken away one
// by one or as one union.
std::unique_ptr<Shape> drilled(Rng& rng, int holes, bool as_union, std::vector<Axis3>& axes) {
    std::unique_ptr<Shape> panel = block({-3, -3, -0.5}, {3, 3, 0.5});
    std::vector<std::unique_ptr<Shape>> drills;
    for (int i = 0; i < holes; ++i) {
        Axis3 axis;
        drills.push_back(turned(rng, uniform(rng, 0.05, 0.25), 0, {uniform(rng, -2.5, 2.5), uniform(rng, -2.5, 2.5), 0}, axis));
        axes.push_back(axis);
    }
    if (as_union) return combine(ShapeKind::diff, std::move(panel), unite(drills));
    for (auto& d : drills) panel = combine(ShapeKind::diff, std::move(panel), std::move(d));
    return panel;
}

// Rods with a ball taken out of each, as the bases of differences.
std::unique_ptr<Shape> bitten(Rng& rng, int rods, std::vector<Axis3>& axes) {
    std::vector<std::unique_ptr<Shape>> parts;
    for (int i = 0; i < rods; ++i) {
        Axis3 axis;
        Xyz at = near_point(rng, 3);
        auto rod = turned(rng, uniform(rng, 0.1, 0.3), uniform(rng, 0.5, 2), at, axis);
        parts.push_back(combine(ShapeKind::diff, std::move(rod), sphere_at(at, 0.2)));
        axes.push_back(axis);
    }
    return unite(parts);
}

std::uint64_t bits(double t) { return std::bit_cast<std::uint64_t>(t); }

void check_ray(Shape& root, const ShapeAccel& accel, IsectPool& plain, IsectPool& fast, Xyz start, Xyz dir,
               Xyz light, int memory) {
    intersect_shape(root, start, dir, plain);
    accel_intersect(accel, start, dir, fast);
    ASSERT_EQ(plain[0].count, fast[0].count);
    for (int i = 0; i < plain[0].count; ++i) {
        ASSERT_EQ(bits(plain[0].isects[i].t), bits(fast[0].isects[i].t)) << i;
        ASSERT_EQ(plain[0].isects[i].shape, fast[0].isects[i].shape) << i;
        ASSERT_EQ(plain[0].isects[i].entering, fast[0].isects[i].entering) << i;
        ASSERT_EQ(plain[0].isects[i].reversed, fast[0].isects[i].reversed) << i;
    }
    clip_list(plain[0], hit_epsilon);
    Isect hit{};
    HitAnswer a = accel_first_hit(accel, start, dir, hit_epsilon, fast, hit);
    if (a != HitAnswer::unknown) {
        ASSERT_EQ(a == HitAnswer::hit, !list_is_empty(plain[0]));
        if (a == HitAnswer::hit) {
            ASSERT_EQ(bits(hit.t), bits(plain[0].isects[0].t));
            ASSERT_EQ(hit.shape, plain[0].isects[0].shape);
        }
    }
    if (list_is_empty(plain[0]) || !(std::fabs(plain[0].isects[0].t) < 1e6)) return;
    // A shadow ray from the hit, towards the light.
    Xyz p = xyz_add_scaled(start, dir, plain[0].isects[0].t);
    Xyz to = xyz_sub(light, p);
    double d = xyz_length(to);
    Xyz l = xyz_scale(to, 1 / d);
    intersect_shape(root, p, l, plain);
    clip_list(plain[0], hit_epsilon);
    HitAnswer s = accel_any_hit(accel, p, l, hit_epsilon, d, fast, memory);
    if (s != HitAnswer::unknown) {
        ASSERT_EQ(s == HitAnswer::hit, shadow_transmission(plain[0], d) == 0.0);
    }
}

// Rays along each axis (both ways, from points on it and beside it), a hair
// off it, and from anywhere towards the scene.
void check_tree(Shape& root, const std::vector<Axis3>& axes, Rng& rng) {
    IsectPool plain = pool_for(root);
    ShapeAccelPtr accel = accel_build(root);
    IsectPool fast;
    ASSERT_TRUE(accel_pool_init(*accel, fast));
    const Xyz light{-20, 30, -40};
    int memory = 0;
    for (const Axis3& axis : axes) {
        Xyz u = xyz_normalise(xyz_sub(axis.dir, {0, 0, 0}));
        for (double hair : {0.0, 1e-9, 1e-6, 1e-4, 2e-4, 3e-3}) {
            Xyz off = xyz_normalise(xyz_add(u, xyz_scale(near_point(rng, 1), hair)));
            for (double side : {1.0, -1.0}) {
                Xyz dir = xyz_scale(off, side);
                Xyz on = xyz_add_scaled(axis.point, u, uniform(rng, -1, 3));
                Xyz beside = xyz_add(on, near_point(rng, 0.2));
                for (Xyz start : {xyz_add_scaled(on, dir, -20), on, beside, xyz_add_scaled(beside, dir, -10)}) {
                    SCOPED_TRACE(::testing::Message() << "hair " << hair << " start " << start.x << " "
                                                      << start.y << " " << start.z);
                    ASSERT_NO_FATAL_FAILURE(check_ray(root, *accel, plain, fast, start, dir, light, memory++ % 17 - 1));
                }
            }
        }
    }
    for (int k = 0; k < 400; ++k) {
        Xyz start = near_point(rng, 12);
        Xyz dir = xyz_normalise(xyz_sub(near_point(rng, 3), start));
        ASSERT_NO_FATAL_FAILURE(check_ray(root, *accel, plain, fast, start, dir, light, k % 17 - 1));
    }
}

// Rods whose axes lie on, or within a guard's reach of, the edges and
// corners between cells of the dir tubes' table (the quotients of their two
// smaller components by the largest are multiples of 1/4, edges of every
// grid it takes, or 1e-4 off them): a ray a hair off such an axis may look
// up a cell on either side, and each must list it.
std::unique_ptr<Shape> on_cell_edges(Rng& rng, double off, std::vector<Axis3>& axes) {
    std::vector<std::unique_ptr<Shape>> parts;
    for (double e1 : {-0.5, -0.25, 0.0, 0.25, 0.5})
        for (double e2 : {-0.5, -0.25, 0.25, 0.5}) {
            const double q1 = e1 + off, q2 = e2 - off;
            // The y axis turned by a about x and then b about y has
            // quotients tan a sin b and tan a cos b, up to their signs.
            const double a = std::atan(std::hypot(q1, q2)), b = std::atan2(q1, q2);
            auto s = combine(ShapeKind::isect, leaf(solid_new_y_cyl(0.1)), leaf(solid_new_y_in(0, 1.5)));
            shape_rotate(*s, Axis::x, a);
            shape_rotate(*s, Axis::y, b);
            const Xyz at = near_point(rng, 3);
            shape_trans(*s, at);
            auto tip = sphere_at({0, 1, 0}, 0.1);
            shape_rotate(*tip, Axis::x, a);
            shape_rotate(*tip, Axis::y, b);
            axes.push_back({at, tip->solid.sphere.centre});
            parts.push_back(std::move(s));
            parts.push_back(sphere_at(at, 0.15));
        }
    return unite(parts);
}

TEST(AccelDirections, AxesOnTheEdgesOfTheDirectionCells) {
    for (int seed = 0; seed < 6; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(static_cast<unsigned>(100 + seed));
        std::vector<Axis3> axes;
        std::unique_ptr<Shape> root = on_cell_edges(rng, (seed % 3 - 1) * 1e-4, axes);
        ASSERT_NO_FATAL_FAILURE(check_tree(*root, axes, rng));
    }
}

TEST(AccelDirections, TurnedCylindersAlongManyAxes) {
    for (int seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(static_cast<unsigned>(seed));
        std::vector<Axis3> axes;
        std::unique_ptr<Shape> root;
        switch (seed % 4) {
            case 0: root = molecule(rng, 8 + seed, axes); break;
            case 1: root = drilled(rng, 6 + seed, false, axes); break;
            case 2: root = drilled(rng, 6 + seed, true, axes); break;
            default: root = bitten(rng, 6 + seed / 2, axes); break;
        }
        ASSERT_NO_FATAL_FAILURE(check_tree(*root, axes, rng));
    }
}

}  // namespace
