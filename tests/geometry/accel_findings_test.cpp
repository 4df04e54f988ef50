// Small scenes in which the index once answered differently from the plain
// recursion: leaves whose crossings are not numbers (a zero radius, a
// coefficient whose products overflow, a solid moved to 1e300) inside
// unions, intersections and scaled trees, where the set reading of a union
// or the box of an intersection would skip what the recursion's merges do
// with them, and a remembered blocker could change a shadow. Every camera
// ray and every shadow ray towards every light, in two orders, with the
// memory of each light in use, must get the recursion's answer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/accel/accel.h"
#include "language/program.h"
#include "language/shape_expr.h"
#include "language/statements.h"
#include "language/string_lexer.h"
#include "render/trace.h"
#include "support/scene_builders.h"

namespace {

struct Finding {
    const char* name;
    const char* setup;  // statements run first
    const char* shape;
    Xyz eye, forward, up;
    double h_angle, v_angle;
    std::vector<Xyz> lights;
};

const Finding findings[] = {
    {"nan_shadow", "", "union ( biplane ( 0.1 , 1 , 0 , -2 , -2.5 ) , z_cyl ( 0 ) , sphere ( 1 ) )",
     {0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3, {{0, 10, 0}}},
    {"nan_nearest_hit", "",
     "union ( sphere ( 1 ) , isect ( x_in ( -3 , 3 ) , y_in ( -3 , 3 ) , z_in ( 0.5 , 6 ) , z_cyl ( 0 ) ) )",
     {0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3, {{0, 10, -10}}},
    {"nan_isect_box", "", "isect ( isect ( z_in ( -1 , 1 ) , x_cyl ( 0 ) ) , sphere ( 3 ) )",
     {10, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 0.4, 0.4, {}},
    {"nan_threads", "",
     "union ( trans ( sphere ( 0.8 ) , xyz ( 0 , 2.2 , 0 ) ) , "
     "quad ( 1 , 1 , 1 , 0 , 0 , 0 , -2e300 , 0 , 0 , 1e308 ) , sphere ( 1 ) )",
     {0, 0, -5}, {0, 0, 1}, {0, 1, 0}, 0.3, 0.3, {{0, 10, 0}}},
    {"extreme",
     "set_surf s2 surf ( 0.2065944 , 0.6832537 , 0 , 0 , col ( rgb ( 0.3023519 , 0.1495343 , "
     "0.9602705 ) ) , col ( rgb ( 1 , 1 , 1 ) ) , 1 , 1 )",
     "scale ( union ( union ( ellipsoid ( 1e-09 , 1 , 1 , s2 ) , trans ( sphere ( 1 , s2 ) , "
     "xyz ( 1e+300 , 0 , 0 ) ) ) , sphere ( 0.75 , s2 ) ) , xyz ( 1 , 1 , -1 ) )",
     {-9.181958, -0.772653, -9.079821}, {8.107865, 1.809532, 8.192567}, {0, 1, 0}, 0.3464455,
     0.2649289, {{-11.501539784862937, 2.256288, -4.578162}}},
};

std::uint64_t bits(double t) { return std::bit_cast<std::uint64_t>(t); }

void expect_same(const IsectList& want, const IsectList& got) {
    ASSERT_EQ(want.count, got.count);
    for (int i = 0; i < want.count; ++i) {
        EXPECT_EQ(bits(want.isects[i].t), bits(got.isects[i].t)) << i;
        EXPECT_EQ(want.isects[i].shape, got.isects[i].shape) << i;
        EXPECT_EQ(want.isects[i].entering, got.isects[i].entering) << i;
        EXPECT_EQ(want.isects[i].reversed, got.isects[i].reversed) << i;
    }
}

struct Query {
    Xyz start, dir;
    double d;   // how far the light is; 0 for a camera ray
    int light;  // whose memory the shadow test uses
};

// Answers one query both ways; the list in plain[0] is the recursion's,
// clipped.
void check(Shape& root, const ShapeAccel& accel, IsectPool& plain, IsectPool& fast, const Query& q) {
    intersect_shape(root, q.start, q.dir, plain);
    accel_intersect(accel, q.start, q.dir, fast);
    ASSERT_NO_FATAL_FAILURE(expect_same(plain[0], fast[0]));
    clip_list(plain[0], hit_epsilon);
    if (q.d == 0) {
        Isect hit{};
        HitAnswer a = accel_first_hit(accel, q.start, q.dir, hit_epsilon, fast, hit);
        if (a == HitAnswer::unknown) return;
        ASSERT_EQ(a == HitAnswer::hit, !list_is_empty(plain[0]));
        if (a == HitAnswer::hit) {
            EXPECT_EQ(bits(hit.t), bits(plain[0].isects[0].t));
            EXPECT_EQ(hit.shape, plain[0].isects[0].shape);
        }
        return;
    }
    HitAnswer s = accel_any_hit(accel, q.start, q.dir, hit_epsilon, q.d, fast, q.light);
    if (s != HitAnswer::unknown) {
        EXPECT_EQ(s == HitAnswer::hit, shadow_transmission(plain[0], q.d) == 0.0);
    }
}

TEST(AccelFindings, LeavesWithoutNumbersGetTheRecursionsAnswers) {
    for (const Finding& f : findings) {
        SCOPED_TRACE(f.name);
        ProgramState state;
        if (*f.setup != '\0') {
            StringLexer setup(state, f.setup);
            run_statements(*setup);
        }
        StringLexer lx(state, f.shape);
        std::unique_ptr<Shape> root = parse_shape(*lx);
        ASSERT_TRUE(root);
        IsectPool plain = pool_for(*root);
        ShapeAccelPtr accel = accel_build(*root);
        IsectPool fast;
        ASSERT_TRUE(accel_pool_init(*accel, fast));

        Xyz forward = xyz_normalise(f.forward);
        Xyz right = xyz_normalise(xyz_cross(forward, f.up));
        Xyz up = xyz_cross(right, forward);
        std::vector<Query> camera, shadows;
        const int n = 24;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double u = std::tan(f.h_angle) * (2.0 * (x + 0.5) / n - 1);
                double v = std::tan(f.v_angle) * (2.0 * (y + 0.5) / n - 1);
                Xyz dir = xyz_normalise(xyz_add(forward, xyz_add(xyz_scale(right, u), xyz_scale(up, v))));
                camera.push_back({f.eye, dir, 0, -1});
                intersect_shape(*root, f.eye, dir, plain);
                clip_list(plain[0], hit_epsilon);
                if (list_is_empty(plain[0]) || !std::isfinite(plain[0].isects[0].t)) continue;
                Xyz p = xyz_add_scaled(f.eye, dir, plain[0].isects[0].t);
                for (Xyz light : f.lights) {
                    Xyz to = xyz_sub(light, p);
                    double d = xyz_length(to);
                    for (int memory : {0, 3, 15, -1}) shadows.push_back({p, xyz_scale(to, 1 / d), d, memory});
                }
            }
        for (const Query& q : camera) ASSERT_NO_FATAL_FAILURE(check(*root, *accel, plain, fast, q));
        // Forwards and then backwards, so that each light's memory holds
        // blockers found by other rays.
        for (const Query& q : shadows) ASSERT_NO_FATAL_FAILURE(check(*root, *accel, plain, fast, q));
        for (auto q = shadows.rbegin(); q != shadows.rend(); ++q)
            ASSERT_NO_FATAL_FAILURE(check(*root, *accel, plain, fast, *q));
    }
}

}  // namespace
