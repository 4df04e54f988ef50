/*
 * Exercises the four solid kinds (plane, biplane, sphere, quad) through their records, their
 * defining function F, their normals and their transformations. A Primitive couples a kind with
 * the Solid whose member that kind selects, so both travel together through the helpers and the
 * calls under test. Records are flattened by fields() for exact comparison, while inside() reduces
 * F to a side. The transformation tests change a solid in place and compare it with a hand-worked
 * record, with a quadric taken through the same steps, or with the original at the unmoved points.
 * Random points come from generators with fixed seeds, so a failure can be repeated.
 */
#include "geometry/solid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A quarter turn in radians. The cosine of this double is about 6e-17 rather than 0, so a
// coordinate that should vanish after the turn is compared with a tolerance.
constexpr double half_pi = 1.57079632679489661923;

// Reads only the member that kind selects and lists its values in declaration-like order: normal
// before offsets, centre before radius, a to j for a quadric. The lengths differ by kind (4, 5, 4
// and 10), so comparing two results also notices a wrong length.
std::vector<double> fields(const Primitive& p) {
    const Solid& s = p.solid;
    switch (p.kind) {
        case SolidKind::plane: return {s.plane.a, s.plane.b, s.plane.c, s.plane.d};
        case SolidKind::biplane:
            return {s.biplane.a, s.biplane.b, s.biplane.c, s.biplane.d1, s.biplane.d2};
        case SolidKind::sphere:
            return {s.sphere.centre.x, s.sphere.centre.y, s.sphere.centre.z, s.sphere.radius};
        case SolidKind::quad: {
            const Quadric& q = s.quad;
            return {q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j};
        }
    }
    // Reached only for a kind outside the four cases. The empty result then differs from any
    // expected record, so the comparison fails.
    return {};
}

struct ConstructorCase {
    const char* keyword;
    Primitive made;
    SolidKind kind;
    // Expected values in the order in which fields() returns them for this kind.
    std::vector<double> record;
};

// F = 0 counts as inside, so a point exactly on a face with this value belongs to the solid.
bool inside(SolidKind kind, const Solid& s, Xyz p) { return solid_value(kind, s, p) <= 0.0; }

// Draws each coordinate from -3 up to 3. Values in a braced list are evaluated left to right, so
// x, y and z take their numbers from the generator in that order.
Xyz random_point(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-3, 3);
    return {u(rng), u(rng), u(rng)};
}

}  // namespace

// Exact equality is possible because the sizes that get inverted are powers of two: a semi-axis of
// 2 gives 1/4 = 0.25 and one of 4 gives 1/16 = 0.0625, both without rounding.
TEST(Solid, EveryKeywordFillsItsRecord) {
    // A half-space is stored so that its inside has F <= 0: x_lt(2) is x - 2, and x_gt(2) is the
    // negated -x + 2. Slabs keep the plain normal and negate both bounds, so x_in(1, 3) has
    // offsets -1 and -3. Cones multiply by the squared slope instead of dividing: x_ell_cone(2, 3)
    // is -x² + 4y² + 9z². A sphere keeps the sign of its radius.
    const ConstructorCase cases[] = {
        {"plane", solid_new_plane(1, 2, 3, 4), SolidKind::plane, {1, 2, 3, 4}},
        {"x_lt", solid_new_x_lt(2), SolidKind::plane, {1, 0, 0, -2}},
        {"x_gt", solid_new_x_gt(2), SolidKind::plane, {-1, 0, 0, 2}},
        {"y_lt", solid_new_y_lt(2), SolidKind::plane, {0, 1, 0, -2}},
        {"y_gt", solid_new_y_gt(2), SolidKind::plane, {0, -1, 0, 2}},
        {"z_lt", solid_new_z_lt(2), SolidKind::plane, {0, 0, 1, -2}},
        {"z_gt", solid_new_z_gt(2), SolidKind::plane, {0, 0, -1, 2}},
        {"biplane", solid_new_biplane(1, 2, 3, 4, 5), SolidKind::biplane, {1, 2, 3, 4, 5}},
        {"x_in", solid_new_x_in(1, 3), SolidKind::biplane, {1, 0, 0, -1, -3}},
        {"y_in", solid_new_y_in(1, 3), SolidKind::biplane, {0, 1, 0, -1, -3}},
        {"z_in", solid_new_z_in(1, 3), SolidKind::biplane, {0, 0, 1, -1, -3}},
        {"sphere", solid_new_sphere(-2), SolidKind::sphere, {0, 0, 0, -2}},
        {"quad", solid_new_quad(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), SolidKind::quad,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"ellipsoid", solid_new_ellipsoid(1, 2, 4), SolidKind::quad,
         {1, 0.25, 0.0625, 0, 0, 0, 0, 0, 0, -1}},
        {"x_ell_cyl", solid_new_x_ell_cyl(2, 4), SolidKind::quad,
         {0, 0.25, 0.0625, 0, 0, 0, 0, 0, 0, -1}},
        {"y_ell_cyl", solid_new_y_ell_cyl(2, 4), SolidKind::quad,
         {0.25, 0, 0.0625, 0, 0, 0, 0, 0, 0, -1}},
        {"z_ell_cyl", solid_new_z_ell_cyl(2, 4), SolidKind::quad,
         {0.25, 0.0625, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"x_cyl", solid_new_x_cyl(2), SolidKind::quad, {0, 0.25, 0.25, 0, 0, 0, 0, 0, 0, -1}},
        {"y_cyl", solid_new_y_cyl(2), SolidKind::quad, {0.25, 0, 0.25, 0, 0, 0, 0, 0, 0, -1}},
        {"z_cyl", solid_new_z_cyl(2), SolidKind::quad, {0.25, 0.25, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"x_ell_cone", solid_new_x_ell_cone(2, 3), SolidKind::quad, {-1, 4, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"y_ell_cone", solid_new_y_ell_cone(2, 3), SolidKind::quad, {4, -1, 9, 0, 0, 0, 0, 0, 0, 0}},
        {"z_ell_cone", solid_new_z_ell_cone(2, 3), SolidKind::quad, {4, 9, -1, 0, 0, 0, 0, 0, 0, 0}},
        {"x_cone", solid_new_x_cone(2), SolidKind::quad, {-1, 4, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"y_cone", solid_new_y_cone(2), SolidKind::quad, {4, -1, 4, 0, 0, 0, 0, 0, 0, 0}},
        {"z_cone", solid_new_z_cone(2), SolidKind::quad, {4, 4, -1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(c.made.kind, c.kind);
        EXPECT_EQ(fields(c.made), c.record);
    }
}

// The reciprocal 1/0² becomes infinity under floating-point rules instead of raising an error, and
// the constant term j stays -1.
TEST(Solid, ZeroRadiusGivesInfiniteCoefficient) {
    Primitive cyl = solid_new_z_cyl(0);
    EXPECT_TRUE(std::isinf(cyl.solid.quad.a));
    EXPECT_EQ(cyl.solid.quad.j, -1);
}

// Pins down on which side the boundary lies. Planes, cones, spheres and ellipsoids include their
// surface, but a slab is half open: x_in(1, 3) holds 1 < x <= 3, so two slabs that share a face do
// not share its points.
TEST(Solid, InsideAndOutsidePoints) {
    struct Case {
        const char* name;
        Primitive p;
        Xyz point;
        double value;  // NAN where only the side matters
        bool inside;
    };
    // For x_cone(2), F is -x² + 4y² + 4z²: at (2, 1, 0) it is -4 + 4 = 0, at y = 0.5 it is -3 and
    // at y = 1.5 it is 5. The sphere squares its radius, so -1 gives 0.25 + 0.25 - 1 = -0.5. The
    // ellipsoid at (0, 0, 4) gives 16 x 0.0625 - 1 = 0.
    const Case cases[] = {
        {"x_lt 2 on its face", solid_new_x_lt(2), {2, 0, 0}, 0, true},
        {"x_lt 2 beyond", solid_new_x_lt(2), {3, 0, 0}, 1, false},
        {"x_gt 2 beyond", solid_new_x_gt(2), {3, 0, 0}, -1, true},
        {"x_in 1 3 at the low face", solid_new_x_in(1, 3), {1, 0, 0}, NAN, false},
        {"x_in 1 3 at the high face", solid_new_x_in(1, 3), {3, 0, 0}, NAN, true},
        {"x_in 1 3 in the middle", solid_new_x_in(1, 3), {2, 0, 0}, NAN, true},
        {"x_in 1 3 above", solid_new_x_in(1, 3), {3.5, 0, 0}, NAN, false},
        {"x_in 3 1 holds nothing", solid_new_x_in(3, 1), {2, 0, 0}, NAN, false},
        {"x_cone 2 on its surface", solid_new_x_cone(2), {2, 1, 0}, 0, true},
        {"x_cone 2 inside", solid_new_x_cone(2), {2, 0.5, 0}, NAN, true},
        {"x_cone 2 outside", solid_new_x_cone(2), {2, 1.5, 0}, NAN, false},
        {"sphere -1 is the unit ball", solid_new_sphere(-1), {0.5, 0.5, 0}, -0.5, true},
        {"ellipsoid 1 2 4", solid_new_ellipsoid(1, 2, 4), {0, 0, 4}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double v = solid_value(c.p.kind, c.p.solid, c.point);
        // NaN equals nothing, itself included, so a comparison with it would fail; such rows check
        // only the side.
        if (!std::isnan(c.value)) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
        EXPECT_EQ(v <= 0.0, c.inside);
    }
}

// Expands (x - 1)² + (y + 2)² + (z - 3)² - 4. The linear terms are minus twice the centre, (-2, 4,
// -6), the constant is |centre|² - r² = 10, and no mixed products arise, so d, e and f are 0.
TEST(Solid, SphereToQuadric) {
    Sphere s{{1, -2, 3}, 2};
    Quadric q = sphere_to_quadric(s);
    EXPECT_EQ(q.a, 1);
    EXPECT_EQ(q.b, 1);
    EXPECT_EQ(q.c, 1);
    EXPECT_EQ(q.d, 0);
    EXPECT_EQ(q.e, 0);
    EXPECT_EQ(q.f, 0);
    EXPECT_EQ(q.g, -2);
    EXPECT_EQ(q.h, 4);
    EXPECT_EQ(q.i, -6);
    EXPECT_EQ(q.j, 1 + 4 + 9 - 4);
}

TEST(Solid, StretchedSphereBecomesTheEllipsoid) {
    Primitive p = solid_new_sphere(2);
    translate_solid(p.kind, p.solid, Axis::x, 1);
    Solid q;
    q.quad = sphere_to_quadric(p.solid.sphere);
    scale_solid(SolidKind::quad, q, Axis::x, 2);
    Primitive want = solid_new_quad(0.25, 1, 1, 0, 0, 0, -1, 0, 0, -3);
    EXPECT_EQ(fields({SolidKind::quad, q}), fields(want));
}

// Scaling is about the origin, so the centre moves from 5 to 10 while the radius grows from 1 to
// 2.
TEST(Solid, UniformScaleOfMovedSphereMatchesQuadric) {
    Primitive p = solid_new_sphere(1);
    translate_solid(p.kind, p.solid, Axis::x, 5);
    Solid q;
    // The quadric must be taken before scale_sphere_uniform changes the sphere in place; taken
    // afterwards, it would be scaled twice.
    q.quad = sphere_to_quadric(p.solid.sphere);
    scale_sphere_uniform(p.solid.sphere, 2);
    EXPECT_EQ(p.solid.sphere.centre.x, 10);
    EXPECT_EQ(p.solid.sphere.centre.y, 0);
    EXPECT_EQ(p.solid.sphere.radius, 2);
    scale_solid(SolidKind::quad, q, Axis::x, 2);
    scale_solid(SolidKind::quad, q, Axis::y, 2);
    scale_solid(SolidKind::quad, q, Axis::z, 2);
    std::mt19937 rng(7);
    for (int n = 0; n < 200; ++n) {
        // Shifts the cube of random points onto the new centre, so that the ball of radius 2 has
        // points on both sides of its surface.
        Xyz pt = xyz_add(random_point(rng), {10, 0, 0});
        EXPECT_EQ(inside(SolidKind::sphere, p.solid, pt), inside(SolidKind::quad, q, pt));
        // F differs by the factor s² between the two forms.
        EXPECT_NEAR(solid_value(SolidKind::sphere, p.solid, pt),
                    4 * solid_value(SolidKind::quad, q, pt), 1e-9);
    }
}

// Turning x <= 0 by a quarter about z gives y <= 0. The plane passes through the origin, so its
// offset stays exactly 0.
TEST(Solid, QuarterTurnOfHalfSpace) {
    Primitive p = solid_new_x_lt(0);
    rotate_solid(p.kind, p.solid, Axis::z, half_pi);
    EXPECT_NEAR(p.solid.plane.a, 0, 1e-15);
    EXPECT_DOUBLE_EQ(p.solid.plane.b, 1);
    EXPECT_EQ(p.solid.plane.c, 0);
    EXPECT_EQ(p.solid.plane.d, 0);
}

// At x = 2 both planes are equally near and the low one wins, giving -1; at 2.5 the high one is
// nearer. The other coordinates, 7 and -2, must have no influence.
TEST(Solid, SlabNormalsFaceAwayFromTheNearerPlane) {
    Primitive p = solid_new_x_in(1, 3);
    struct Case {
        double x;
        Xyz normal;
    };
    const Case cases[] = {{1, {-1, 0, 0}}, {3, {1, 0, 0}}, {2, {-1, 0, 0}}, {2.5, {1, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Xyz n = solid_normal(p.kind, p.solid, {c.x, 7, -2});
        EXPECT_EQ(n.x, c.normal.x);
        EXPECT_EQ(n.y, c.normal.y);
        EXPECT_EQ(n.z, c.normal.z);
    }
}

// Normals are not of unit length. A plane returns its (a, b, c) wherever the point is, and a
// sphere returns point minus centre: (0, 3, 0) - (0, 1, 0) = (0, 2, 0), half the gradient of F.
TEST(Solid, NormalsOfOtherKinds) {
    Primitive plane = solid_new_plane(1, 2, 3, 4);
    Xyz n = solid_normal(plane.kind, plane.solid, {9, 9, 9});
    EXPECT_EQ(n.x, 1);
    EXPECT_EQ(n.z, 3);
    Primitive sphere = solid_new_sphere(2);
    translate_solid(sphere.kind, sphere.solid, Axis::y, 1);
    n = solid_normal(sphere.kind, sphere.solid, {0, 3, 0});
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 2);
    // The gradient of F, compared with central differences.
    Primitive q = solid_new_quad(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    Xyz p{0.3, -0.7, 1.1};
    n = solid_normal(q.kind, q.solid, p);
    // Central differences are exact for a quadratic apart from rounding, which a step of 1e-6
    // enlarges to roughly 1e-9, well within the tolerance.
    const double h = 1e-6;
    auto f = [&](Xyz at) { return solid_value(q.kind, q.solid, at); };
    EXPECT_NEAR(n.x, (f({p.x + h, p.y, p.z}) - f({p.x - h, p.y, p.z})) / (2 * h), 1e-6);
    EXPECT_NEAR(n.y, (f({p.x, p.y + h, p.z}) - f({p.x, p.y - h, p.z})) / (2 * h), 1e-6);
    EXPECT_NEAR(n.z, (f({p.x, p.y, p.z + h}) - f({p.x, p.y, p.z - h})) / (2 * h), 1e-6);
}

// Moving a solid must move its defining function with it: the value of the
// moved solid at the moved point equals the value of the old one at the old
// point, up to rounding. Slabs have no such function and are compared by
// their inside.
TEST(Solid, TransformationsMoveTheDefiningFunction) {
    struct Move {
        const char* name;
        // The two switches below must read this number alike, since one moves the solid and the
        // other moves the point.
        int op;  // 0 translate, 1 scale, 2 rotate
        Axis axis;
        double amount;
    };
    // The factor -0.5 mirrors as well as shrinks. No factor is 0, because such a scaling could not
    // be undone to find the old point's value.
    const Move moves[] = {
        {"trans x", 0, Axis::x, 1.5},   {"trans y", 0, Axis::y, -2.25}, {"trans z", 0, Axis::z, 0.75},
        {"scale x", 1, Axis::x, 2},     {"scale y", 1, Axis::y, -0.5},  {"scale z", 1, Axis::z, 3},
        {"rot x", 2, Axis::x, 0.7},     {"rot y", 2, Axis::y, -1.3},    {"rot z", 2, Axis::z, 2.1},
    };
    // No sphere is listed, since stretching one axis would not leave a sphere.
    const Primitive solids[] = {
        solid_new_plane(0.3, -0.4, 0.5, 0.2),
        solid_new_biplane(0.3, -0.4, 0.5, 0.6, -0.8),
        solid_new_quad(1, 2, 3, 0.4, -0.5, 0.6, 0.7, -0.8, 0.9, -1),
    };
    std::mt19937 rng(11);
    for (const Move& m : moves) {
        for (const Primitive& original : solids) {
            SCOPED_TRACE(m.name);
            SCOPED_TRACE(static_cast<int>(original.kind));
            // Starts from a fresh copy for each move, so that moves do not add up and the original
            // stays available for comparison.
            Primitive moved = original;
            switch (m.op) {
                case 0: translate_solid(moved.kind, moved.solid, m.axis, m.amount); break;
                case 1: scale_solid(moved.kind, moved.solid, m.axis, m.amount); break;
                case 2: rotate_solid(moved.kind, moved.solid, m.axis, m.amount); break;
            }
            for (int n = 0; n < 50; ++n) {
                Xyz p = random_point(rng);
                Xyz image = p;
                // Points into image, so translation and scaling alter one coordinate in place,
                // while a rotation replaces the whole of image.
                double* coord = m.axis == Axis::x ? &image.x : m.axis == Axis::y ? &image.y : &image.z;
                switch (m.op) {
                    case 0: *coord += m.amount; break;
                    case 1: *coord *= m.amount; break;
                    case 2:
                        image = m.axis == Axis::x   ? xyz_rot_x(p, m.amount)
                                : m.axis == Axis::y ? xyz_rot_y(p, m.amount)
                                                    : xyz_rot_z(p, m.amount);
                        break;
                }
                if (original.kind == SolidKind::biplane) {
                    EXPECT_EQ(inside(original.kind, original.solid, p),
                              inside(moved.kind, moved.solid, image));
                } else {
                    EXPECT_NEAR(solid_value(original.kind, original.solid, p),
                                solid_value(moved.kind, moved.solid, image), 1e-12);
                }
            }
        }
    }
}

// Rotation is about the origin, not the sphere's own centre: (2, 0, -1) goes to (0, 2, -1), and
// the radius is left alone.
TEST(Solid, SphereMovesAndTurnsItsCentre) {
    Primitive s = solid_new_sphere(1);
    translate_solid(s.kind, s.solid, Axis::x, 2);
    translate_solid(s.kind, s.solid, Axis::z, -1);
    EXPECT_EQ(s.solid.sphere.centre.x, 2);
    EXPECT_EQ(s.solid.sphere.centre.z, -1);
    rotate_solid(s.kind, s.solid, Axis::z, half_pi);
    EXPECT_NEAR(s.solid.sphere.centre.x, 0, 1e-15);
    EXPECT_DOUBLE_EQ(s.solid.sphere.centre.y, 2);
    EXPECT_EQ(s.solid.sphere.radius, 1);
}
