/*
 * Checks where the line start + t * dir runs inside a solid. The answer is a list of boundaries in
 * rising t, each marked 1 for entering or 0 for leaving, and t may be negative because the line
 * extends behind its start. Most cases go through ray_spans, while one test feeds coefficients
 * straight to solve_quadratic_spans. The remaining tests fix the limits: the value used for
 * unbounded ends, the largest list per kind, double roots and rounding at great distances.
 */
#include "geometry/span.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A finite number, 1e20, marks the unbounded ends of a line; InfinitiesAreExact compares it with
// the literal.
constexpr double inf = span_infinity;

struct SpanCase {
    const char* name;
    Primitive solid;
    Xyz start;
    Xyz dir;
    // Boundaries in rising t, alternating between entering and leaving. An empty list means the
    // line never runs inside.
    std::vector<Span> want;
};

// Writes the centre straight into the record, so these cases do not depend on translate_solid.
Primitive moved_sphere(double r, Xyz centre) {
    Primitive p = solid_new_sphere(r);
    p.solid.sphere.centre = centre;
    return p;
}

}  // namespace

TEST(RaySpans, WorkedCases) {
    const std::vector<Span> whole{{-inf, 1}, {inf, 0}};
    const std::vector<Span> none;
    // t counts multiples of dir, not distance: x_in(1, 3) from 0 along (2, 0, 0) gives 1/2 and
    // 3/2. A slope of 1e-11 against a plane is treated as parallel, while 1e-9 is crossed at 5 /
    // 1e-9 = 5e9. For the cone, (t - 5)² >= 0.25 leaves everything up to 4.5 and from 5.5 on. The
    // reversed biplane needs -x + 3 > 0 and -x + 1 <= 0, so x runs from 1 to 3. A plane without a
    // normal has the constant value d, so the sign of d decides for the whole line.
    const SpanCase cases[] = {
        {"x_lt 0 crossed", solid_new_x_lt(0), {-5, 0, 0}, {1, 0, 0}, {{-inf, 1}, {5, 0}}},
        {"x_lt 0 crossed backwards", solid_new_x_lt(0), {-5, 0, 0}, {-2, 0, 0}, {{-2.5, 1}, {inf, 0}}},
        {"x_lt 0 parallel inside", solid_new_x_lt(0), {-5, 0, 0}, {0, 1, 0}, whole},
        {"x_lt 0 parallel outside", solid_new_x_lt(0), {5, 0, 0}, {0, 1, 0}, none},
        {"plane nearly parallel counts as parallel", solid_new_plane(1, 0, 0, 0), {-5, 0, 0},
         {1e-11, 1, 0}, whole},
        {"plane slightly slanted is crossed", solid_new_plane(1, 0, 0, 0), {-5, 0, 0},
         {1e-9, 1, 0}, {{-inf, 1}, {5e9, 0}}},
        {"sphere crossed", solid_new_sphere(1), {0, 0, -5}, {0, 0, 1}, {{4, 1}, {6, 0}}},
        {"sphere touched", solid_new_sphere(1), {0, 1, -5}, {0, 0, 1}, none},
        {"sphere missed", solid_new_sphere(1), {0, 2, -5}, {0, 0, 1}, none},
        {"ray from inside a sphere", moved_sphere(2, {1, 0, 0}), {1, 0, 0}, {0, 0, 1},
         {{-2, 1}, {2, 0}}},
        {"negative radius is the same ball", solid_new_sphere(-1), {0, 0, -5}, {0, 0, 1},
         {{4, 1}, {6, 0}}},
        {"x_cyl along its axis", solid_new_x_cyl(1), {0, 0, 0}, {1, 0, 0}, whole},
        {"x_cyl along its axis outside", solid_new_x_cyl(1), {0, 2, 0}, {1, 0, 0}, none},
        {"x_cyl across", solid_new_x_cyl(1), {0, -3, 0}, {0, 1, 0}, {{2, 1}, {4, 0}}},
        {"x_cone through both nappes", solid_new_x_cone(1), {-5, 0.5, 0}, {1, 0, 0},
         {{-inf, 1}, {4.5, 0}, {5.5, 1}, {inf, 0}}},
        {"x_in parallel on the low face", solid_new_x_in(1, 3), {1, 0, 0}, {0, 1, 0}, none},
        {"x_in parallel on the high face", solid_new_x_in(1, 3), {3, 0, 0}, {0, 1, 0}, whole},
        {"x_in crossed backwards", solid_new_x_in(1, 3), {10, 0, 0}, {-1, 0, 0}, {{7, 1}, {9, 0}}},
        {"x_in crossed", solid_new_x_in(1, 3), {0, 0, 0}, {2, 0, 0}, {{0.5, 1}, {1.5, 0}}},
        {"biplane with a reversed normal", solid_new_biplane(-1, 0, 0, 3, 1), {0, 0, 0},
         {1, 0, 0}, {{1, 1}, {3, 0}}},
        {"x_in lo above hi holds nothing", solid_new_x_in(3, 1), {0, 0, 0}, {1, 0, 0}, none},
        {"x_in lo above hi, parallel", solid_new_x_in(3, 1), {2, 0, 0}, {0, 1, 0}, none},
        {"x_in lo equal to hi holds nothing", solid_new_x_in(2, 2), {0, 0, 0}, {1, 0, 0}, none},
        {"slanted empty biplane", solid_new_biplane(1, 1, 0, 1, 2), {0, 0, 0}, {1, 0, 0}, none},
        {"plane without normal, d < 0", solid_new_plane(0, 0, 0, -1), {0, 0, 0}, {1, 0, 0}, whole},
        {"plane without normal, d = 0", solid_new_plane(0, 0, 0, 0), {0, 0, 0}, {0, 1, 0}, whole},
        {"plane without normal, d > 0", solid_new_plane(0, 0, 0, 1), {0, 0, 0}, {1, 0, 0}, none},
        {"plane without normal from far away", solid_new_plane(0, 0, 0, -1), {1e308, 0, 0},
         {1e308, 0, 0}, whole},
        {"quad ellipsoid crossed", solid_new_ellipsoid(1, 2, 4), {0, 0, -10}, {0, 0, 1},
         {{6, 1}, {14, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanList got{};
        ray_spans(c.solid.kind, c.solid.solid, c.start, c.dir, got);
        // Must stop the test on a mismatch, because the loop indexes the wanted list by got.count
        // and could otherwise read past its end.
        ASSERT_EQ(got.count, static_cast<int>(c.want.size()));
        for (int i = 0; i < got.count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(got.spans[i].t, c.want[i].t);
            EXPECT_EQ(got.spans[i].entering, c.want[i].entering);
        }
    }
}

// Compares with plain equality, since EXPECT_DOUBLE_EQ would accept neighbouring values. Code can
// then recognise an unbounded end by testing for this exact number.
TEST(RaySpans, InfinitiesAreExact) {
    SpanList got{};
    Primitive p = solid_new_x_cone(1);
    ray_spans(p.kind, p.solid, {-5, 0.5, 0}, {1, 0, 0}, got);
    ASSERT_EQ(got.count, 4);
    EXPECT_EQ(got.spans[0].t, -1e20);
    EXPECT_EQ(got.spans[3].t, 1e20);
}

// Counts boundaries, not intervals. A quadric needs four because a line can pass through both
// nappes of a cone and be inside in two separate pieces.
TEST(RaySpans, MostSpansPerKind) {
    EXPECT_EQ(max_spans(SolidKind::plane), 2);
    EXPECT_EQ(max_spans(SolidKind::biplane), 2);
    EXPECT_EQ(max_spans(SolidKind::sphere), 2);
    EXPECT_EQ(max_spans(SolidKind::quad), 4);
}

TEST(RaySpans, QuadraticSolverCases) {
    // Solved against the unit sphere's own defining function: the
    // coefficients are what a ray would give, the sides come from F.
    Primitive unit = solid_new_sphere(1);
    struct Case {
        const char* name;
        // Coefficients of a t² + b t + c along the line.
        double a, b, c;
        Xyz start, dir;
        std::vector<Span> want;
    };
    // With a = -1 the polynomial alone would place the inside beyond the roots, yet the sphere's F
    // places it between them. Without real roots there is no boundary, so the solid decides for
    // the whole line: z = 5 is outside, z = 0 inside. The linear case follows the coefficients,
    // since t <= 0 is the wanted half although the ball holds points on both sides of t = 0.
    const Case cases[] = {
        {"two roots", 1, 0, -1, {0, 0, 0}, {0, 0, 1}, {{-1, 1}, {1, 0}}},
        {"roots given in the other order", -1, 0, 1, {0, 0, 0}, {0, 0, 1}, {{-1, 1}, {1, 0}}},
        {"no real root, start outside", 1, 0, 1, {0, 0, 5}, {0, 0, 1}, {}},
        {"no real root, start inside", 1, 0, 1, {0, 0, 0}, {0, 0, 1}, {{-1e20, 1}, {1e20, 0}}},
        {"tiny leading coefficient goes linear", 1e-11, 1, 0, {0, 0, 0}, {0, 0, 1},
         {{-1e20, 1}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpanList got{};
        solve_quadratic_spans(c.a, c.b, c.c, c.start, c.dir, unit.kind, unit.solid, got);
        ASSERT_EQ(got.count, static_cast<int>(c.want.size()));
        for (int i = 0; i < got.count; ++i) {
            EXPECT_DOUBLE_EQ(got.spans[i].t, c.want[i].t);
            EXPECT_EQ(got.spans[i].entering, c.want[i].entering);
        }
    }
}

TEST(RaySpans, DoubleRootKeepsTheSideThatIsInside) {
    // x² <= 0 holds only on the plane x = 0: a ray along x touches it at a
    // double root with outside on both hands.
    Primitive slab_like = solid_new_quad(1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    SpanList got{};
    // F along this line is (t - 3)², so both roots fall on t = 3. The single touching point is
    // dropped instead of giving an interval of length zero.
    ray_spans(slab_like.kind, slab_like.solid, {-3, 0, 0}, {1, 0, 0}, got);
    EXPECT_EQ(got.count, 0);
    // -x² <= 0 holds everywhere: both sides inside, the whole line.
    Primitive everything = solid_new_quad(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ray_spans(everything.kind, everything.solid, {-3, 0, 0}, {1, 0, 0}, got);
    // Now F is -(t - 3)². The double root is no change of side, so it must not split the line into
    // four boundaries.
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(got.spans[0].t, -1e20);
    EXPECT_EQ(got.spans[1].t, 1e20);
}

// Far from a large sphere rounding can make the side test find "inside"
// beyond the roots; a sphere still gives two spans, between its roots, so its
// lists (sized for two) never overflow.
TEST(RaySpans, FarSphereKeepsTwoSpans) {
    struct Far {
        const char* name;
        double radius;
        Xyz start, dir;
    };
    // In the first case the squared distance is 1e36 and the squared radius about 1e23. A double
    // carries about 16 digits, so only some three digits of the radius survive in their
    // difference. The second case keeps about two.
    const Far cases[] = {
        {"huge sphere, far start", 3.1e11, {1e18, 0, 0}, {-1, 0, 0}},
        {"short direction", 1e9, {1e16, 0, 0}, {-2.09e-5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Primitive p = solid_new_sphere(c.radius);
        SpanList out{};
        ray_spans(p.kind, p.solid, c.start, c.dir, out);
        ASSERT_LE(out.count, max_spans(SolidKind::sphere));
        // No spans at all is accepted too, as rounding may swallow the hit; two spans must enter
        // first and be in order.
        if (out.count == 2) {
            EXPECT_EQ(out.spans[0].entering, 1);
            EXPECT_LE(out.spans[0].t, out.spans[1].t);
        }
    }
}
