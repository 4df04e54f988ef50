// What the differential tests of the index share: random trees built to
// provoke ties, touching faces, coincident operands and extents that do not
// hold their shape, and the check of one ray, every answer of the index
// against the plain recursion's (lists entry for entry and t to the bit,
// the nearest hit against entry 0 of the clipped list, the shadow test
// against the transmission).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/span.h"
#include "render/trace.h"
#include "support/scene_builders.h"

namespace accel_check {

using Rng = std::mt19937;

inline int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
// Half steps, so that faces, centres and starts meet exactly.
inline double grid(Rng& rng, int half_steps) { return 0.5 * (pick(rng, 2 * half_steps + 1) - half_steps); }
inline Xyz grid_point(Rng& rng, int half_steps) {
    return {grid(rng, half_steps), grid(rng, half_steps), grid(rng, half_steps)};
}

inline Finish finish_for(Rng& rng, bool transparent) {
    double kt = transparent && pick(rng, 2) == 0 ? 0.5 : 0.0;
    return Finish{.ka = 0.2, .kd = 0.8, .ks = 0.1, .kt = kt, .phong = 10, .rindex = 1.5};
}

struct Gen {
    Rng rng;
    bool transparent;
    bool quadrics = false;  // axis cylinders and ellipsoids of any size, off the grid
    bool wild = false;      // some leaves whose crossings are not numbers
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

    // Leaves whose crossings come out as not-a-number or infinite for some
    // or all rays: a zero or next-to-zero radius gives infinite
    // coefficients, huge ones overflow their products, and a solid 1e300
    // away overflows its distance.
    std::unique_ptr<Shape> wild_leaf() {
        auto axis_order = [&](double r0, double r1, double r2) {
            switch (pick(rng, 3)) {
                case 0: return solid_new_ellipsoid(r0, r1, r2);
                case 1: return solid_new_ellipsoid(r1, r0, r2);
                default: return solid_new_ellipsoid(r1, r2, r0);
            }
        };
        switch (pick(rng, 11)) {
            case 0: return moved(leaf(solid_new_z_cyl(0)));
            case 1: return moved(leaf(pick(rng, 2) ? solid_new_x_cyl(0) : solid_new_y_cyl(0)));
            case 2: return moved(leaf(axis_order(pick(rng, 2) ? 0.0 : 1e-9, 1, 1)));
            case 3: return leaf(solid_new_quad(1, 1, 1, 0, 0, 0, -2e300, 0, 0, 1e308));
            case 4:
                // A unit ball written with coefficients whose products overflow.
                return moved(leaf(solid_new_quad(1e300, 1e300, 1e300, 0, 0, 0, 0, 0, 0, -1e300)));
            case 5: {
                auto s = leaf(solid_new_sphere(pick(rng, 2) ? 1.0 : 1e300));
                const Xyz far[] = {{1e300, 0, 0}, {0, -1e300, 0}, {0, 0, 1e300}, {1e300, 1e300, 0}};
                shape_trans(*s, far[pick(rng, 4)]);
                return s;
            }
            case 6: return moved(leaf(solid_new_z_cone(pick(rng, 2) ? 1e200 : 0.0)));
            case 7: {
                // A sphere squashed to nothing along one axis: an infinite coefficient.
                auto s = leaf(solid_new_sphere(1));
                const Xyz squash[] = {{1e-200, 1, 1}, {1, 1e-200, 1}, {1, 1, 1e-200}};
                shape_scale(*s, squash[pick(rng, 3)]);
                shape_trans(*s, grid_point(rng, 4));
                return s;
            }
            case 8: return leaf(solid_new_plane(1e308, 1e308, -1e308, grid(rng, 4)));
            case 9: return leaf(solid_new_biplane(1e308, -1e308, 1e308, 1e308, -1e308));
            default: return moved(leaf(axis_order(1e-9, 1e-9, 1)));
        }
    }

    std::unique_ptr<Shape> primitive() {
        if (wild && pick(rng, 4) == 0) return wild_leaf();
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

inline std::uint64_t bits(double t) { return std::bit_cast<std::uint64_t>(t); }

inline std::string describe(const IsectList& l) {
    std::ostringstream out;
    out.precision(17);
    for (int i = 0; i < l.count; ++i)
        out << "(" << l.isects[i].t << " " << l.isects[i].shape << " " << l.isects[i].entering << " "
            << l.isects[i].reversed << ") ";
    return out.str();
}

// A tree written as a scene would write it, so that a failing case can be
// rendered: every number to the bit.
inline void write_shape(std::ostream& out, const Shape& s) {
    switch (s.kind) {
        case ShapeKind::plane: {
            const Plane& p = s.solid.plane;
            out << "plane ( " << p.a << " , " << p.b << " , " << p.c << " , " << p.d << " )";
            return;
        }
        case ShapeKind::biplane: {
            const Biplane& p = s.solid.biplane;
            out << "biplane ( " << p.a << " , " << p.b << " , " << p.c << " , " << p.d1 << " , " << p.d2
                << " )";
            return;
        }
        case ShapeKind::sphere: {
            const Sphere& p = s.solid.sphere;
            out << "trans ( sphere ( " << p.radius << " ) , xyz ( " << p.centre.x << " , " << p.centre.y
                << " , " << p.centre.z << " ) )";
            return;
        }
        case ShapeKind::quad: {
            const Quadric& q = s.solid.quad;
            out << "quad ( " << q.a << " , " << q.b << " , " << q.c << " , " << q.d << " , " << q.e
                << " , " << q.f << " , " << q.g << " , " << q.h << " , " << q.i << " , " << q.j << " )";
            return;
        }
        case ShapeKind::union_: out << "union ( "; break;
        case ShapeKind::isect: out << "isect ( "; break;
        case ShapeKind::diff: out << "diff ( "; break;
        case ShapeKind::sdiff: out << "sdiff ( "; break;
        case ShapeKind::extent: out << "extent ( "; break;
    }
    write_shape(out, *s.left);
    out << " , ";
    write_shape(out, *s.right);
    out << " )";
}

inline std::string describe_shape(const Shape& s) {
    std::ostringstream out;
    out.precision(17);
    write_shape(out, s);
    return out.str();
}

inline bool same_entry(const Isect& a, const Isect& b) {
    return bits(a.t) == bits(b.t) && a.shape == b.shape && a.entering == b.entering && a.reversed == b.reversed;
}

inline void expect_same_list(const IsectList& want, const IsectList& got) {
    bool same = want.count == got.count;
    for (int i = 0; same && i < want.count; ++i) same = same_entry(want.isects[i], got.isects[i]);
    ASSERT_TRUE(same) << "want " << describe(want) << "\ngot  " << describe(got);
}

struct Counts {
    long lists = 0, first_hits = 0, any_hits = 0;
};

// Every answer of the index for one ray against the recursion's.
inline void check_ray(Shape& root, const ShapeAccel& accel, IsectPool& plain, IsectPool& fast, Xyz start,
                      Xyz dir, double d, Counts& counts, int light = -1) {
    intersect_shape(root, start, dir, plain);
    accel_intersect(accel, start, dir, fast);
    ASSERT_NO_FATAL_FAILURE(expect_same_list(plain[0], fast[0]));
    ++counts.lists;

    clip_list(plain[0], hit_epsilon);
    Isect hit{};
    HitAnswer a = accel_first_hit(accel, start, dir, hit_epsilon, fast, hit);
    if (a != HitAnswer::unknown) {
        ++counts.first_hits;
        ASSERT_EQ(a == HitAnswer::hit, !list_is_empty(plain[0]))
            << "clipped " << describe(plain[0]) << "\nnearest hit " << hit.t << " " << hit.shape;
        if (a == HitAnswer::hit) {
            EXPECT_TRUE(same_entry(hit, plain[0].isects[0]))
                << "clipped " << describe(plain[0]) << "\nnearest hit " << hit.t << " " << hit.shape << " "
                << hit.entering << " " << hit.reversed;
        }
    }
    HitAnswer s = accel_any_hit(accel, start, dir, hit_epsilon, d, fast, light);
    if (s != HitAnswer::unknown) {
        ++counts.any_hits;
        EXPECT_TRUE(accel_all_opaque(accel));
        EXPECT_EQ(s == HitAnswer::hit, shadow_transmission(plain[0], d) == 0.0)
            << "light " << light << " d " << d << " clipped " << describe(plain[0]);
    }
}

inline Xyz random_direction(Rng& rng) {
    if (pick(rng, 3) == 0) {
        const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        return axes[pick(rng, 6)];
    }
    if (pick(rng, 3) == 0) return xyz_normalise({grid(rng, 2), grid(rng, 2), grid(rng, 2) + 0.25});
    std::normal_distribution<double> n(0, 1);
    return xyz_normalise({n(rng), n(rng), n(rng)});
}

inline void quad_leaves(Shape& s, std::vector<Shape*>& out) {
    if (shape_kind_is_leaf(s.kind)) {
        if (s.kind == ShapeKind::quad) out.push_back(&s);
        return;
    }
    quad_leaves(*s.left, out);
    quad_leaves(*s.right, out);
}

// A ray that grazes one of the tree's quadrics: through a point of its
// surface, in the tangent plane there, from a start a little way off.
// From the tree's first crossing along dir, when it is near: a start on a
// surface, as shadow and mirror rays have, with a new direction.
inline void start_on_surface(Shape& root, IsectPool& plain, Rng& rng, Xyz& start, Xyz& dir) {
    intersect_shape(root, start, dir, plain);
    clip_list(plain[0], hit_epsilon);
    if (!list_is_empty(plain[0]) && plain[0].isects[0].t < 100)
        start = xyz_add_scaled(start, dir, plain[0].isects[0].t);
    dir = random_direction(rng);
}

inline bool tangent_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir) {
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

// The direction a quadric's square part has (next to) no term along: the
// longest cross product of two rows of its matrix.
inline Xyz quad_axis(const Quadric& q) {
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
inline bool extreme_ray(Shape& root, Rng& rng, Xyz& start, Xyz& dir) {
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

}  // namespace accel_check
