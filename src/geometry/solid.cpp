/*
 * Builds primitive solids, moves, scales and rotates them in place, and evaluates them at a point.
 * A solid is held as the coefficients of a function of x, y and z that is negative inside, or for
 * a biplane as two offsets along one normal. A transformation rewrites the coefficients so that
 * the new function gives at a moved point what the old one gave at the point it came from. Scaling
 * and rotation are about the origin, so they also shift a solid that lies away from it. The kind
 * passed with a Solid selects which record is read and must match the one last stored.
 */
#include "geometry/solid.h"

#include <cmath>

namespace {

// The kind and its record are set together, because later calls choose the record by the kind
// alone.
Primitive make_plane(double a, double b, double c, double d) {
    Primitive p{};
    p.kind = SolidKind::plane;
    p.solid.plane = Plane{a, b, c, d};
    return p;
}

Primitive make_biplane(double a, double b, double c, double d1, double d2) {
    Primitive p{};
    p.kind = SolidKind::biplane;
    p.solid.biplane = Biplane{a, b, c, d1, d2};
    return p;
}

Primitive make_quad(double a, double b, double c, double d, double e, double f, double g,
                    double h, double i, double j) {
    Primitive p{};
    p.kind = SolidKind::quad;
    p.solid.quad = Quadric{a, b, c, d, e, f, g, h, i, j};
    return p;
}

// Radii become coefficients by plain division: a zero radius gives an
// infinite coefficient, which the solvers take as it comes.
double inverse_square(double r) { return 1.0 / (r * r); }

// The normal (a, b, c) of a plane or slab turns and stretches like the
// gradient of a linear function.
void scale_normal(double& a, double& b, double& c, Axis axis, double s) {
    // Stretching takes x to s * x, and a * x = (a / s) * (s * x), so the coefficient is divided
    // while the offset d stays. x < 2 stretched by 3 becomes x / 3 - 2 < 0, that is x < 6. s must
    // not be 0.
    switch (axis) {
        case Axis::x: a = a / s; break;
        case Axis::y: b = b / s; break;
        case Axis::z: c = c / s; break;
    }
}

void rotate_normal(double& a, double& b, double& c, Axis axis, double angle) {
    double cs = std::cos(angle), sn = std::sin(angle);
    // Both results need both old values, so these are saved before the first is overwritten.
    double a0 = a, b0 = b, c0 = c;
    // A quarter turn takes y to z about x, z to x about y, and x to y about z. rotate_quad turns
    // the same way, and the two must agree, or the parts of one tree would come apart when it is
    // rotated.
    switch (axis) {
        case Axis::x:
            b = cs * b0 - sn * c0;
            c = sn * b0 + cs * c0;
            break;
        case Axis::y:
            c = cs * c0 - sn * a0;
            a = sn * c0 + cs * a0;
            break;
        case Axis::z:
            a = cs * a0 - sn * b0;
            b = sn * a0 + cs * b0;
            break;
    }
}

// How much the linear function grows per unit moved along axis.
double normal_component(double a, double b, double c, Axis axis) {
    switch (axis) {
        case Axis::x: return a;
        case Axis::y: return b;
        case Axis::z: return c;
    }
    return 0.0;
}

// Which of a quadric's coefficients an axis k enters, with u and v the other
// two axes in cyclic order (y and z for x, z and x for y, x and y for z):
// the squares, the mixed term of u and v, the mixed terms of k with u and
// with v, and the linear terms. Each transformation is then written once.
struct QuadAxis {
    double Quadric::*square;  // k²
    double Quadric::*linear;  // k
    double Quadric::*square_u, Quadric::*square_v;
    double Quadric::*mixed_uv, Quadric::*mixed_ku, Quadric::*mixed_kv;
    double Quadric::*linear_u, Quadric::*linear_v;
};

// The rows follow the order of Axis, whose value is the index, and the entries follow the field
// order of QuadAxis. The pointers share one type, so a swapped pair would compile and silently
// change the wrong coefficient.
constexpr QuadAxis quad_axes[3] = {
    {&Quadric::a, &Quadric::g, &Quadric::b, &Quadric::c, &Quadric::e, &Quadric::d, &Quadric::f,
     &Quadric::h, &Quadric::i},
    {&Quadric::b, &Quadric::h, &Quadric::c, &Quadric::a, &Quadric::f, &Quadric::e, &Quadric::d,
     &Quadric::i, &Quadric::g},
    {&Quadric::c, &Quadric::i, &Quadric::a, &Quadric::b, &Quadric::d, &Quadric::f, &Quadric::e,
     &Quadric::g, &Quadric::h},
};

const QuadAxis& quad_axis(Axis axis) { return quad_axes[static_cast<int>(axis)]; }

void translate_quad(Quadric& q, Axis axis, double t) {
    const QuadAxis& k = quad_axis(axis);
    // The old linear and square terms feed several results, so they are read from a copy and the
    // order of the assignments does not matter.
    const Quadric o = q;
    double t2 = t * t;
    // Replaces k by k - t and collects terms. For x² + y² + z² - 1 moved by 2 along x, j becomes
    // -1 + 4 = 3 and the linear term -4, which is (x - 2)² - 1 multiplied out.
    q.j = o.j + o.*k.square * t2 - o.*k.linear * t;
    q.*k.linear_u = o.*k.linear_u - o.*k.mixed_ku * t;
    q.*k.linear_v = o.*k.linear_v - o.*k.mixed_kv * t;
    q.*k.linear = o.*k.linear - 2.0 * o.*k.square * t;
}

void scale_quad(Quadric& q, Axis axis, double s) {
    const QuadAxis& k = quad_axis(axis);
    double s2 = s * s;
    // Replaces k by k / s, so the square is divided twice and the terms with a single k once;
    // terms without k stay. x² - 1 stretched by 2 becomes x² / 4 - 1, which is zero at x = 2.
    q.*k.square = q.*k.square / s2;
    q.*k.mixed_ku = q.*k.mixed_ku / s;
    q.*k.mixed_kv = q.*k.mixed_kv / s;
    q.*k.linear = q.*k.linear / s;
}

// The plane of u and v turns; in the mixed terms the axis k stays put.
void rotate_quad(Quadric& q, Axis axis, double angle) {
    const QuadAxis& k = quad_axis(axis);
    double C = std::cos(angle), S = std::sin(angle);
    double C2 = C * C, S2 = S * S;
    const Quadric o = q;
    // Puts C u + S v for the old u and C v - S u for the old v, the turn taken backwards. The
    // cyclic order of u and v lets the same signs serve all three axes. In a quarter turn, with C
    // = 0 and S = 1, the two squares change places and the mixed term changes sign.
    q.*k.square_u = o.*k.square_u * C2 + o.*k.square_v * S2 - o.*k.mixed_uv * C * S;
    q.*k.square_v = o.*k.square_u * S2 + o.*k.square_v * C2 + o.*k.mixed_uv * C * S;
    q.*k.mixed_uv = 2.0 * C * S * (o.*k.square_u - o.*k.square_v) + o.*k.mixed_uv * (C2 - S2);
    q.*k.mixed_ku = o.*k.mixed_ku * C - o.*k.mixed_kv * S;
    q.*k.mixed_kv = o.*k.mixed_ku * S + o.*k.mixed_kv * C;
    q.*k.linear_u = o.*k.linear_u * C - o.*k.linear_v * S;
    q.*k.linear_v = o.*k.linear_u * S + o.*k.linear_v * C;
}

}  // namespace

Primitive solid_new_plane(double a, double b, double c, double d) { return make_plane(a, b, c, d); }
// The function is x - v, negative below v. The opposite half-space turns the normal round as well
// as the offset: x_gt(2) at x = 5 gives -5 + 2 = -3.
Primitive solid_new_x_lt(double v) { return make_plane(1, 0, 0, -v); }
Primitive solid_new_x_gt(double v) { return make_plane(-1, 0, 0, v); }
Primitive solid_new_y_lt(double v) { return make_plane(0, 1, 0, -v); }
Primitive solid_new_y_gt(double v) { return make_plane(0, -1, 0, v); }
Primitive solid_new_z_lt(double v) { return make_plane(0, 0, 1, -v); }
Primitive solid_new_z_gt(double v) { return make_plane(0, 0, -1, v); }

// Holds the points with -d1 < a x + b y + c z <= -d2, so d1 must be greater than d2 for the slab
// to contain anything.
Primitive solid_new_biplane(double a, double b, double c, double d1, double d2) {
    return make_biplane(a, b, c, d1, d2);
}
// The bounds are stored negated: x_in(1, 3) has d1 = -1 and d2 = -3.
Primitive solid_new_x_in(double lo, double hi) { return make_biplane(1, 0, 0, -lo, -hi); }
Primitive solid_new_y_in(double lo, double hi) { return make_biplane(0, 1, 0, -lo, -hi); }
Primitive solid_new_z_in(double lo, double hi) { return make_biplane(0, 0, 1, -lo, -hi); }

Primitive solid_new_sphere(double r) {
    Primitive p{};
    p.kind = SolidKind::sphere;
    p.solid.sphere = Sphere{{0, 0, 0}, r};
    return p;
}

// The order is the squares of x, y and z, then the products xy, yz and xz, then x, y and z, then
// the constant.
Primitive solid_new_quad(double a, double b, double c, double d, double e, double f,
                         double g, double h, double i, double j) {
    return make_quad(a, b, c, d, e, f, g, h, i, j);
}

// The sum of (x / rx)² and its like minus 1. With rx = 2 the coefficient is 0.25, and x = 2 on the
// axis gives 0.
Primitive solid_new_ellipsoid(double rx, double ry, double rz) {
    return make_quad(inverse_square(rx), inverse_square(ry), inverse_square(rz), 0, 0, 0, 0, 0,
                     0, -1);
}
// The zero coefficient for x leaves the cylinder endless along its own axis; only a combination
// can cut it to length.
Primitive solid_new_x_ell_cyl(double ry, double rz) {
    return make_quad(0, inverse_square(ry), inverse_square(rz), 0, 0, 0, 0, 0, 0, -1);
}
Primitive solid_new_y_ell_cyl(double rx, double rz) {
    return make_quad(inverse_square(rx), 0, inverse_square(rz), 0, 0, 0, 0, 0, 0, -1);
}
Primitive solid_new_z_ell_cyl(double rx, double ry) {
    return make_quad(inverse_square(rx), inverse_square(ry), 0, 0, 0, 0, 0, 0, 0, -1);
}
Primitive solid_new_x_cyl(double r) { return solid_new_x_ell_cyl(r, r); }
Primitive solid_new_y_cyl(double r) { return solid_new_y_ell_cyl(r, r); }
Primitive solid_new_z_cyl(double r) { return solid_new_z_ell_cyl(r, r); }

// A double cone with its apex at the origin, inside where x² exceeds the other two terms. The
// constants are slopes along the axis: with ky = 2 the surface passes y = 1 at x = 2 and x = -2,
// so a larger value gives a narrower cone.
Primitive solid_new_x_ell_cone(double ky, double kz) {
    return make_quad(-1, ky * ky, kz * kz, 0, 0, 0, 0, 0, 0, 0);
}
Primitive solid_new_y_ell_cone(double kx, double kz) {
    return make_quad(kx * kx, -1, kz * kz, 0, 0, 0, 0, 0, 0, 0);
}
Primitive solid_new_z_ell_cone(double kx, double ky) {
    return make_quad(kx * kx, ky * ky, -1, 0, 0, 0, 0, 0, 0, 0);
}
Primitive solid_new_x_cone(double k) { return solid_new_x_ell_cone(k, k); }
Primitive solid_new_y_cone(double k) { return solid_new_y_ell_cone(k, k); }
Primitive solid_new_z_cone(double k) { return solid_new_z_ell_cone(k, k); }

void translate_solid(SolidKind kind, Solid& s, Axis axis, double t) {
    switch (kind) {
        case SolidKind::plane: {
            Plane& p = s.plane;
            // The moved plane has at x the value the old one had at x - t. x < 2, with d = -2,
            // moved by 3 gets d = -5, which is x < 5.
            p.d = p.d - normal_component(p.a, p.b, p.c, axis) * t;
            return;
        }
        case SolidKind::biplane: {
            Biplane& p = s.biplane;
            // Both faces share one normal, so the same shift moves them and the thickness is kept.
            double shift = normal_component(p.a, p.b, p.c, axis) * t;
            p.d1 = p.d1 - shift;
            p.d2 = p.d2 - shift;
            return;
        }
        case SolidKind::sphere: xyz_along(s.sphere.centre, axis) += t; return;
        case SolidKind::quad: translate_quad(s.quad, axis, t); return;
    }
}

void scale_solid(SolidKind kind, Solid& s, Axis axis, double factor) {
    switch (kind) {
        case SolidKind::plane: scale_normal(s.plane.a, s.plane.b, s.plane.c, axis, factor); return;
        case SolidKind::biplane:
            scale_normal(s.biplane.a, s.biplane.b, s.biplane.c, axis, factor);
            return;
        case SolidKind::quad: scale_quad(s.quad, axis, factor); return;
        // A sphere stretched along one axis is no longer a sphere; the shape
        // tree turns it into a quadric before it gets here.
        case SolidKind::sphere: return;
    }
}

// The centre is scaled too, because scaling is about the origin: centre (1, 0, 0) and radius 2
// under factor 3 become (3, 0, 0) and 6. A negative factor makes the radius negative, which
// solid_value does not notice since it squares it.
void scale_sphere_uniform(Sphere& s, double factor) {
    s.centre = xyz_scale(s.centre, factor);
    s.radius = factor * s.radius;
}

// Multiplies out the squared distance from the centre minus the squared radius, so the quadric has
// the same value at a point as the sphere, up to rounding. Centre (2, 0, 0) and radius 1 give g =
// -4 and j = 4 - 1 = 3.
Quadric sphere_to_quadric(const Sphere& s) {
    Xyz c = s.centre;
    return Quadric{1,
                   1,
                   1,
                   0,
                   0,
                   0,
                   -2.0 * c.x,
                   -2.0 * c.y,
                   -2.0 * c.z,
                   c.x * c.x + c.y * c.y + c.z * c.z - s.radius * s.radius};
}

// The offsets of planes and slabs and the radius of a sphere are left alone, since a turn about
// the origin keeps distances from it.
void rotate_solid(SolidKind kind, Solid& s, Axis axis, double angle) {
    switch (kind) {
        case SolidKind::plane: rotate_normal(s.plane.a, s.plane.b, s.plane.c, axis, angle); return;
        case SolidKind::biplane:
            rotate_normal(s.biplane.a, s.biplane.b, s.biplane.c, axis, angle);
            return;
        case SolidKind::sphere: s.sphere.centre = xyz_rot(s.sphere.centre, axis, angle); return;
        case SolidKind::quad: rotate_quad(s.quad, axis, angle); return;
    }
}

// Only the sign is comparable between kinds; the size is not a distance, and it depends on how the
// coefficients are scaled.
double solid_value(SolidKind kind, const Solid& s, Xyz p) {
    switch (kind) {
        case SolidKind::plane: {
            const Plane& q = s.plane;
            return q.a * p.x + q.b * p.y + q.c * p.z + q.d;
        }
        case SolidKind::biplane: {
            // No single function describes the half-open slab; this one is
            // at most 0 exactly inside it, for callers that only classify.
            const Biplane& q = s.biplane;
            double w = q.a * p.x + q.b * p.y + q.c * p.z;
            double below = -(w + q.d1);
            double above = w + q.d2;
            double v = below > above ? below : above;
            // The lower face is outside and the upper one inside. For a slab from 1 to 3, w = 1
            // gives below = 0 and v = 0, which is raised to the smallest positive double, while w
            // = 3 gives below = -2 and keeps v = 0.
            if (!(below < 0.0) && v <= 0.0) return std::nextafter(0.0, 1.0);
            return v;
        }
        case SolidKind::sphere: {
            const Sphere& q = s.sphere;
            double dx = p.x - q.centre.x, dy = p.y - q.centre.y, dz = p.z - q.centre.z;
            return dx * dx + dy * dy + dz * dz - q.radius * q.radius;
        }
        case SolidKind::quad: {
            const Quadric& q = s.quad;
            return q.a * (p.x * p.x) + q.b * (p.y * p.y) + q.c * (p.z * p.z) + q.d * p.x * p.y +
                   q.e * p.y * p.z + q.f * p.x * p.z + q.g * p.x + q.h * p.y + q.i * p.z + q.j;
        }
    }
    return 0.0;
}

// Follows the direction in which solid_value grows, so it points outward. Lengths differ by kind:
// a sphere turned into a quadric returns a normal twice as long as before.
Xyz solid_normal(SolidKind kind, const Solid& s, Xyz p) {
    switch (kind) {
        case SolidKind::plane: return {s.plane.a, s.plane.b, s.plane.c};
        case SolidKind::biplane: {
            const Biplane& q = s.biplane;
            double w = q.a * p.x + q.b * p.y + q.c * p.z;
            // The face nearer to p decides, and the lower one, which wins a tie, looks against (a,
            // b, c). p is expected on or close to a face.
            if (std::fabs(w + q.d1) <= std::fabs(w + q.d2)) return {-q.a, -q.b, -q.c};
            return {q.a, q.b, q.c};
        }
        case SolidKind::sphere: return xyz_sub(p, s.sphere.centre);
        case SolidKind::quad: {
            const Quadric& q = s.quad;
            return {2.0 * q.a * p.x + q.d * p.y + q.f * p.z + q.g,
                    2.0 * q.b * p.y + q.d * p.x + q.e * p.z + q.h,
                    2.0 * q.c * p.z + q.e * p.y + q.f * p.x + q.i};
        }
    }
    return {0, 0, 0};
}
