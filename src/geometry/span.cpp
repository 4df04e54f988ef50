#include "geometry/span.h"

#include <cmath>

namespace {

// Sides of a root are classified this far along the ray from it, well
// beyond any second root.
constexpr double side_test_distance = 1e6;
// A slab is parallel to the ray only when the ray's direction has no
// component at all along its normal.
constexpr double slab_parallel_epsilon = 1e-100;

bool near_zero(double v, double tolerance) { return -tolerance <= v && v <= tolerance; }

void set_none(SpanList& out) { out.count = 0; }

void set_whole_line(SpanList& out) {
    out.count = 2;
    out.spans[0] = {-span_infinity, 1};
    out.spans[1] = {span_infinity, 0};
}

void set_two(SpanList& out, double t_in, double t_out) {
    out.count = 2;
    out.spans[0] = {t_in, 1};
    out.spans[1] = {t_out, 0};
}

bool inside_at(ShapeKind kind, const Solid& s, Xyz start, Xyz dir, double t) {
    return solid_value(kind, s, xyz_add_scaled(start, dir, t)) <= 0.0;
}

void classify_start(ShapeKind kind, const Solid& s, Xyz start, SpanList& out) {
    if (solid_value(kind, s, start) <= 0.0)
        set_whole_line(out);
    else
        set_none(out);
}

void plane_spans(const Plane& p, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    // With no normal the half-space is all of space or nothing, whatever
    // the ray; deciding it here keeps infinite start points out of it.
    if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0) {
        if (p.d <= 0.0)
            set_whole_line(out);
        else
            set_none(out);
        return;
    }
    double k1 = p.a * dir.x + p.b * dir.y + p.c * dir.z;
    double k0 = p.a * start.x + p.b * start.y + p.c * start.z + p.d;
    solve_linear_spans(k1, k0, start, dir, ShapeKind::plane, s, out);
}

void biplane_spans(const Biplane& p, Xyz start, Xyz dir, SpanList& out) {
    // A slab with -d1 >= -d2 holds no point; without this test the crossing
    // case below would report the stretch between its planes.
    if (!(-p.d1 < -p.d2)) {
        set_none(out);
        return;
    }
    double den = p.a * dir.x + p.b * dir.y + p.c * dir.z;
    double num = p.a * start.x + p.b * start.y + p.c * start.z;
    if (near_zero(den, slab_parallel_epsilon)) {
        if (num + p.d1 > 0.0 && num + p.d2 <= 0.0)
            set_whole_line(out);
        else
            set_none(out);
        return;
    }
    double t1 = -(num + p.d1) / den;
    double t2 = -(num + p.d2) / den;
    if (t1 < t2)
        set_two(out, t1, t2);
    else
        set_two(out, t2, t1);
}

bool sphere_is_tame(const Sphere& sp, Xyz start, double dir_length2) {
    return tame_value(start.x) && tame_value(start.y) && tame_value(start.z) && tame_sphere(sp) &&
           tame_direction(dir_length2);
}

void sphere_spans(const Sphere& sp, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    double a = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    if (sphere_is_tame(sp, start, a)) {
        tame_sphere_spans(sp, start, dir, a, out);
        return;
    }
    double ox = start.x - sp.centre.x, oy = start.y - sp.centre.y, oz = start.z - sp.centre.z;
    double b = 2.0 * (dir.x * ox + dir.y * oy + dir.z * oz);
    double c = ox * ox + oy * oy + oz * oz - sp.radius * sp.radius;
    solve_quadratic_spans(a, b, c, start, dir, ShapeKind::sphere, s, out);
    // A sphere is inside only between its roots. Far from a large sphere the
    // roots lose so much to rounding that the side test can find "inside"
    // beyond them; the four-span answer is then both wrong and larger than
    // the two a sphere's lists are sized for.
    if (out.count == 4) set_two(out, out.spans[1].t, out.spans[2].t);
}

void quad_spans(const Quadric& q, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    double sx = start.x, sy = start.y, sz = start.z;
    double dx = dir.x, dy = dir.y, dz = dir.z;
    double a = q.a * (dx * dx) + q.b * (dy * dy) + q.c * (dz * dz) + q.d * dx * dy +
               q.e * dy * dz + q.f * dx * dz;
    double b = 2.0 * (q.a * sx * dx + q.b * sy * dy + q.c * sz * dz) + q.d * (sx * dy + sy * dx) +
               q.e * (sy * dz + sz * dy) + q.f * (sx * dz + sz * dx) + q.g * dx + q.h * dy +
               q.i * dz;
    double c = solid_value(ShapeKind::quad, s, start);
    solve_quadratic_spans(a, b, c, start, dir, ShapeKind::quad, s, out);
}

}  // namespace

int max_spans(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::plane: return 2;
        case ShapeKind::biplane: return 2;
        case ShapeKind::sphere: return 2;
        case ShapeKind::quad: return 4;
        case ShapeKind::union_:
        case ShapeKind::isect:
        case ShapeKind::diff:
        case ShapeKind::sdiff:
        case ShapeKind::extent: return 0;
    }
    return 0;
}

void ray_spans(ShapeKind kind, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    switch (kind) {
        case ShapeKind::plane: plane_spans(s.plane, s, start, dir, out); return;
        case ShapeKind::biplane: biplane_spans(s.biplane, start, dir, out); return;
        case ShapeKind::sphere: sphere_spans(s.sphere, s, start, dir, out); return;
        case ShapeKind::quad: quad_spans(s.quad, s, start, dir, out); return;
        case ShapeKind::union_:
        case ShapeKind::isect:
        case ShapeKind::diff:
        case ShapeKind::sdiff:
        case ShapeKind::extent: set_none(out); return;
    }
    set_none(out);
}

void solve_linear_spans(double k1, double k0, Xyz start, Xyz dir, ShapeKind kind,
                        const Solid& s, SpanList& out) {
    if (near_zero(k1, solver_epsilon)) {
        classify_start(kind, s, start, out);
        return;
    }
    double t0 = -k0 / k1;
    if (inside_at(kind, s, start, dir, t0 + side_test_distance))
        set_two(out, t0, span_infinity);
    else
        set_two(out, -span_infinity, t0);
}

void solve_quadratic_spans(double a, double b, double c, Xyz start, Xyz dir, ShapeKind kind,
                           const Solid& s, SpanList& out) {
    if (near_zero(a, solver_epsilon)) {
        solve_linear_spans(b, c, start, dir, kind, s, out);
        return;
    }
    double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) {
        classify_start(kind, s, start, out);
        return;
    }
    if (near_zero(disc, solver_epsilon)) {
        double t0 = -b / (2.0 * a);
        bool before = inside_at(kind, s, start, dir, t0 - side_test_distance);
        bool after = inside_at(kind, s, start, dir, t0 + side_test_distance);
        if (before && after)
            set_whole_line(out);
        else if (after)
            set_two(out, t0, span_infinity);
        else if (before)
            set_two(out, -span_infinity, t0);
        else
            set_none(out);
        return;
    }
    double root = std::sqrt(disc);
    double t1 = (-b - root) / (2.0 * a);
    double t2 = (root - b) / (2.0 * a);
    if (t1 > t2) {
        double swap = t1;
        t1 = t2;
        t2 = swap;
    }
    if (inside_at(kind, s, start, dir, t1 - side_test_distance)) {
        out.count = 4;
        out.spans[0] = {-span_infinity, 1};
        out.spans[1] = {t1, 0};
        out.spans[2] = {t2, 1};
        out.spans[3] = {span_infinity, 0};
    } else {
        set_two(out, t1, t2);
    }
}
