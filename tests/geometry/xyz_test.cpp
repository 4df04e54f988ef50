/*
 * Tests vector, colour, 3x3 matrix and frame arithmetic on small inputs whose results can be
 * worked out by hand. Results that come out without rounding are compared exactly, the others
 * within 1e-15.
 */
#include "geometry/xyz.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/matrix.h"

namespace {

constexpr double half_pi = 1.57079632679489661923;

// The tolerance is absolute, which suits components of size about 1 or less.
void expect_near(Xyz got, Xyz want) {
    EXPECT_NEAR(got.x, want.x, 1e-15);
    EXPECT_NEAR(got.y, want.y, 1e-15);
    EXPECT_NEAR(got.z, want.z, 1e-15);
}

}  // namespace

// A zero vector has no length to divide by, so it comes back as it was instead of turning into
// NaN. Even the sign of -0.0 survives, which needs signbit because -0.0 == 0 holds.
TEST(Xyz, NormaliseKeepsZeroVectors) {
    Xyz z = xyz_normalise({0, 0, 0});
    EXPECT_EQ(z.x, 0);
    Xyz negative_zero = xyz_normalise({0, 0, -0.0});
    EXPECT_TRUE(std::signbit(negative_zero.z));
    expect_near(xyz_normalise({3, 0, 4}), {0.6, 0, 0.8});
}

TEST(Xyz, QuarterTurnsAreRightHanded) {
    struct Case {
        const char* name;
        Xyz (*rotate)(Xyz, double);
        Xyz from, to;
    };
    const Case cases[] = {
        {"z takes x to y", xyz_rot_z, {1, 0, 0}, {0, 1, 0}},
        {"x takes y to z", xyz_rot_x, {0, 1, 0}, {0, 0, 1}},
        {"y takes z to x", xyz_rot_y, {0, 0, 1}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(c.rotate(c.from, half_pi), c.to);
    }
}

TEST(Xyz, CrossAndDot) {
    Xyz k = xyz_cross({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(k.x, 0);
    EXPECT_EQ(k.y, 0);
    EXPECT_EQ(k.z, 1);
    EXPECT_EQ(xyz_dot({1, 2, 3}, {4, 5, 6}), 32);
    Xyz p = xyz_add_scaled({1, 1, 1}, {1, 0, -2}, 3);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.z, -5);
}

// The factor is not clamped to 0..1: at 2 the red part is 2 x 1 - 0.25 = 1.75.
TEST(Rgb, LerpExtrapolates) {
    Rgb a{0.25, 0.5, 1}, b{1, 0, 0.5};
    Rgb at0 = rgb_lerp(a, b, 0), at1 = rgb_lerp(a, b, 1), at2 = rgb_lerp(a, b, 2);
    EXPECT_EQ(at0.r, a.r);
    EXPECT_EQ(at1.g, b.g);
    EXPECT_EQ(at2.r, 2 * b.r - a.r);
    EXPECT_EQ(at2.b, 2 * b.b - a.b);
}

TEST(Mat3, InvertIdentityAndSingular) {
    const Mat3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Mat3 out{};
    ASSERT_EQ(mat3_invert(identity, out), 1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.m[i], identity.m[i]);

    // Two equal rows make the determinant 0. The call then returns 0 and leaves its output as it
    // was, which the sevens show.
    const Mat3 equal_rows = {{1, 2, 3, 1, 2, 3, 0, 1, 5}};
    Mat3 untouched = {{7, 7, 7, 7, 7, 7, 7, 7, 7}};
    EXPECT_EQ(mat3_invert(equal_rows, untouched), 0);
    for (double v : untouched.m) EXPECT_EQ(v, 7);
}

TEST(Mat3, InverseTimesMatrixIsIdentity) {
    // The determinant is 2 x 10 + 1 x 4 = 24, so the matrix can be inverted.
    const Mat3 m = {{2, -1, 0, 1, 3, 2, 0, 1, 4}};
    Mat3 inv{};
    ASSERT_EQ(mat3_invert(m, inv), 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += m.at(i, k) * inv.at(k, j);
            EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-15);
        }
    EXPECT_EQ(mat3_cofactor(m, 0, 1), -(1 * 4 - 2 * 0));
}

TEST(Frame, CoordinatesOfAPoint) {
    Frame f{};
    f.origin = {1, 2, 3};
    f.axis_u = {2, 0, 0};
    f.axis_v = {0, 4, 0};
    f.axis_w = {0, 0, 8};
    // Must follow the setting of the axes and precede frame_coords. The offset from the origin is
    // (2, 4, 8), which is exactly one length of each axis.
    ASSERT_EQ(frame_update_inverse(f), 1);
    double u, v, w;
    frame_coords(f, {3, 6, 11}, u, v, w);
    EXPECT_EQ(u, 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(w, 1);
}
