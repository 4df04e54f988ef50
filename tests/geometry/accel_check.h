// What the differential tests of the index share: the grid-style random
// trees of support/random_tree.h (built to provoke ties, touching faces,
// coincident operands and extents that do not hold their shape), and the
// check of one ray, every answer of the index against the plain
// recursion's (lists entry for entry and t to the bit, the nearest hit
// against entry 0 of the clipped list, the shadow test against the
// transmission).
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
#include "support/random_tree.h"
#include "support/scene_builders.h"

namespace accel_check {

using namespace random_tree;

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
