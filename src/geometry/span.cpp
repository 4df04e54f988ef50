#include "geometry/span.h"

#include <cmath>

namespace {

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

bool inside_at(SolidKind kind, const Solid& s, Xyz start, Xyz dir, double t) {
    return solid_value(kind, s, xyz_add_scaled(start, dir, t)) <= 0.0;
}

void classify_start(SolidKind kind, const Solid& s, Xyz start, SpanList& out) {
    if (solid_value(kind, s, start) <= 0.0)
        set_whole_line(out);
    else
        set_none(out);
}

// The line misses the quadric's surface (a negative discriminant) when c
// is the defining function's own value at the start, computed as
// solid_value computes it: the start's side is then the whole answer, and
// c already tells it. False, with out untouched, where the solver must go
// on; the same answer the solver would give, one evaluation sooner.
bool miss_by_start(double a, double b, double c, SpanList& out) {
    if (near_zero(a, solver_epsilon) || !(b * b - 4.0 * a * c < 0.0)) return false;
    if (c <= 0.0)
        set_whole_line(out);
    else
        set_none(out);
    return true;
}

constexpr double box_infinity = 1e20;

Box infinite_box() {
    return {{-box_infinity, -box_infinity, -box_infinity},
            {box_infinity, box_infinity, box_infinity}};
}

// Inverted on every axis: it overlaps nothing, vanishes in a union and
// empties an intersection.
Box empty_box() {
    return {{box_infinity, box_infinity, box_infinity},
            {-box_infinity, -box_infinity, -box_infinity}};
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
    solve_linear_spans(k1, k0, start, dir, SolidKind::plane, s, out);
}

Box plane_box(const Plane& p) {
    Box box = infinite_box();
    // Without a normal the half-space is everything or nothing; the
    // divisions below would give infinities or not-a-number.
    if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0) return p.d <= 0.0 ? box : empty_box();
    if (p.b == 0.0 && p.c == 0.0) {
        if (p.a < 0.0)
            box.min.x = -p.d / p.a;
        else
            box.max.x = -p.d / p.a;
    } else if (p.a == 0.0 && p.c == 0.0) {
        if (p.b < 0.0)
            box.min.y = -p.d / p.b;
        else
            box.max.y = -p.d / p.b;
    } else if (p.a == 0.0 && p.b == 0.0) {
        if (p.c < 0.0)
            box.min.z = -p.d / p.c;
        else
            box.max.z = -p.d / p.c;
    }
    return box;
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

void slab_range(double n, double d1, double d2, double& lo, double& hi) {
    if (n < 0.0) {
        lo = -d2 / n;
        hi = -d1 / n;
    } else {
        lo = -d1 / n;
        hi = -d2 / n;
    }
}

Box biplane_box(const Biplane& p) {
    // Matches the crossings: a slab with -d1 >= -d2 holds no point.
    if (!(-p.d1 < -p.d2)) return empty_box();
    Box box = infinite_box();
    if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0) {
        // w is 0 everywhere: all of space or nothing, never a division by 0.
        return (p.d1 > 0.0 && p.d2 <= 0.0) ? box : empty_box();
    }
    if (p.b == 0.0 && p.c == 0.0)
        slab_range(p.a, p.d1, p.d2, box.min.x, box.max.x);
    else if (p.a == 0.0 && p.c == 0.0)
        slab_range(p.b, p.d1, p.d2, box.min.y, box.max.y);
    else if (p.a == 0.0 && p.b == 0.0)
        slab_range(p.c, p.d1, p.d2, box.min.z, box.max.z);
    return box;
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
    if (miss_by_start(a, b, c, out)) return;
    solve_quadratic_spans(a, b, c, start, dir, SolidKind::sphere, s, out);
    // A sphere is inside only between its roots. Far from a large sphere the
    // roots lose so much to rounding that the side test can find "inside"
    // beyond them; the four-span answer is then both wrong and larger than
    // the two a sphere's lists are sized for.
    if (out.count == 4) set_two(out, out.spans[1].t, out.spans[2].t);
}

Box sphere_box(const Sphere& s) {
    // A negative radius describes the same ball; its box must not invert.
    double r = std::fabs(s.radius);
    return {{s.centre.x - r, s.centre.y - r, s.centre.z - r},
            {s.centre.x + r, s.centre.y + r, s.centre.z + r}};
}

void quad_spans(const Quadric& q, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    double sx = start.x, sy = start.y, sz = start.z;
    double dx = dir.x, dy = dir.y, dz = dir.z;
    double a = q.a * (dx * dx) + q.b * (dy * dy) + q.c * (dz * dz) + q.d * dx * dy +
               q.e * dy * dz + q.f * dx * dz;
    double b = 2.0 * (q.a * sx * dx + q.b * sy * dy + q.c * sz * dz) + q.d * (sx * dy + sy * dx) +
               q.e * (sy * dz + sz * dy) + q.f * (sx * dz + sz * dx) + q.g * dx + q.h * dy +
               q.i * dz;
    double c = solid_value(SolidKind::quad, s, start);
    if (!miss_by_start(a, b, c, out)) solve_quadratic_spans(a, b, c, start, dir, SolidKind::quad, s, out);
}

}  // namespace

int max_spans(SolidKind kind) {
    switch (kind) {
        case SolidKind::plane: return 2;
        case SolidKind::biplane: return 2;
        case SolidKind::sphere: return 2;
        case SolidKind::quad: return 4;
    }
    return 0;
}

void ray_spans(SolidKind kind, const Solid& s, Xyz start, Xyz dir, SpanList& out) {
    switch (kind) {
        case SolidKind::plane: plane_spans(s.plane, s, start, dir, out); return;
        case SolidKind::biplane: biplane_spans(s.biplane, start, dir, out); return;
        case SolidKind::sphere: sphere_spans(s.sphere, s, start, dir, out); return;
        case SolidKind::quad: quad_spans(s.quad, s, start, dir, out); return;
    }
    set_none(out);
}

Box solid_box(SolidKind kind, const Solid& s) {
    switch (kind) {
        case SolidKind::plane: return plane_box(s.plane);
        case SolidKind::biplane: return biplane_box(s.biplane);
        case SolidKind::sphere: return sphere_box(s.sphere);
        case SolidKind::quad: return infinite_box();
    }
    return infinite_box();
}

void solve_linear_spans(double k1, double k0, Xyz start, Xyz dir, SolidKind kind,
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

void solve_quadratic_spans(double a, double b, double c, Xyz start, Xyz dir, SolidKind kind,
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
