/*
 * Checks the ray tracer's numbers on tiny scenes whose colours can be worked out by hand. Most
 * tests build a tree of leaves, adjust a Scene and send one eye ray through the local trace
 * helper; the others call attenuate, shadow_transmission, reflect_about and refract_through
 * directly. A default Scene already dims light with distance, so tests that want bare colours
 * start from unattenuated().
 */
#include "render/trace.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/scene_builders.h"

namespace {

// Builds a new pool from the very tree that is traced, so no call can depend on intersections left
// by an earlier one.
Rgb trace(Shape& root, Xyz origin, Xyz dir, int depth, const Scene& scene) {
    IsectPool pool = pool_for(root);
    return trace_ray(root, origin, dir, depth, pool, scene);
}

// With factor 1 and base 1 the scale is 1 at every distance, so expected colours need no distance
// term.
Scene unattenuated() {
    Scene scene;
    scene.atten_factor = 1;
    scene.atten_base = 1;
    return scene;
}

// Writes at light_count and then advances it. The slot must already exist, because indexing does
// not grow the array.
void add_light(Scene& scene, Xyz position, Rgb colour) {
    scene.lights[scene.light_count++] = Light{position, colour};
}

void expect_rgb(Rgb actual, Rgb expected) {
    EXPECT_DOUBLE_EQ(actual.r, expected.r);
    EXPECT_DOUBLE_EQ(actual.g, expected.g);
    EXPECT_DOUBLE_EQ(actual.b, expected.b);
}

const Rgb green{0, 1, 0};

}  // namespace

TEST(Trace, MissGivesBackgroundUnattenuatedAtAnyDepth) {
    auto root = sphere_at({0, 0, 0}, 1, Finish{.ka = 1});
    Scene scene;
    scene.background = {0.3, 2.0, -1.0};
    scene.atten_factor = 5;
    scene.atten_base = 0.5;
    for (int depth : {0, 1, 256}) {
        SCOPED_TRACE(depth);
        // The ray starts above the sphere and points away from it. Exact comparison and channels
        // outside 0..1 would reveal any scaling or clamping of the background.
        Rgb c = trace(*root, {0, 0, 5}, {0, 0, 1}, depth, scene);
        EXPECT_EQ(c.r, 0.3);
        EXPECT_EQ(c.g, 2.0);
        EXPECT_EQ(c.b, -1.0);
    }
}

TEST(Trace, MirroredBackgroundIsAttenuatedOnlyOverTheHit) {
    auto floor = leaf(solid_new_z_lt(0), Finish{.ks = 1});
    Scene scene;
    scene.background = {1, 1, 1};
    // The eye ray hits the floor at (1, 0, 0) after sqrt(2) units, although its direction is not a
    // unit vector. The mirror ray then escapes, and that endless leg must not dim the result.
    Rgb c = trace(*floor, {0, 0, 1}, {1, 0, -1}, 1, scene);
    double seen = std::pow(0.9, std::sqrt(2.0));
    EXPECT_NEAR(c.r, seen, 1e-12);
    EXPECT_NEAR(c.g, seen, 1e-12);
}

TEST(Trace, SurfaceAndLightTenUnitsAwayAreSeenAtPointNineToTheTenth) {
    Scene scene;
    scene.ambient = {1, 1, 1};
    auto lit = leaf(solid_new_z_lt(0), Finish{.ka = 1});
    Rgb c = trace(*lit, {0, 0, 10}, {0, 0, -1}, 0, scene);
    EXPECT_DOUBLE_EQ(c.r, std::pow(0.9, 10));

    Scene lamp;
    add_light(lamp, {0, 0, 10}, {1, 1, 1});
    auto matt = leaf(solid_new_z_lt(0), Finish{.kd = 1});
    c = trace(*matt, {0, 0, 1}, {0, 0, -1}, 0, lamp);
    // Two legs multiply: ten units from light to surface, then one unit from surface to eye.
    EXPECT_DOUBLE_EQ(c.g, std::pow(0.9, 10) * 0.9);
}

TEST(Attenuate, OneAndOneSwitchItOffAndItNeverBrightens) {
    struct Case {
        double factor, base, d, scale;
    };
    // The scale is factor * base^d, capped at 1. For example 5 * 0.9 = 4.5 becomes 1, while 5 *
    // 0.9^30 is about 0.212 and stays. At d = 1e20 the power underflows to 0.
    const Case cases[] = {
        {1, 1, 10, 1},     {1, 1, 1e20, 1}, {1, 0.9, 0, 1},
        {5, 0.9, 1, 1},    {2, 2, 3, 1},    {5, 0.9, 30, 5 * std::pow(0.9, 30)},
        {1, 0.9, 1e20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.base << " d " << c.d);
        Scene scene;
        scene.atten_factor = c.factor;
        scene.atten_base = c.base;
        Rgb out = attenuate({0.5, 2, -1}, c.d, scene);
        EXPECT_DOUBLE_EQ(out.r, 0.5 * c.scale);
        EXPECT_DOUBLE_EQ(out.g, 2 * c.scale);
        EXPECT_DOUBLE_EQ(out.b, -1 * c.scale);
    }
}

TEST(Trace, DepthZeroCastsNoSecondaryRay) {
    Scene scene = unattenuated();
    scene.ambient = {1, 1, 1};
    auto mirror = combine(ShapeKind::union_, leaf(solid_new_z_lt(0), Finish{.ks = 1}),
                          leaf(solid_new_z_gt(10), Finish{.ka = 1, .diffuse = green}));
    // The floor has only a mirror term and there are no lights, so it is black until depth 1 lets
    // the reflected ray reach the ceiling.
    expect_rgb(trace(*mirror, {0, 0, 1}, {1, 0, -1}, 0, scene), {0, 0, 0});
    expect_rgb(trace(*mirror, {0, 0, 1}, {1, 0, -1}, 1, scene), green);

    auto window = combine(ShapeKind::union_, leaf(solid_new_z_in(6, 7), Finish{.kt = 1}),
                          leaf(solid_new_z_gt(10), Finish{.ka = 1, .diffuse = green}));
    expect_rgb(trace(*window, {0, 0, 5}, {0, 0, 1}, 0, scene), {0, 0, 0});
    // One level of depth carries the ray in at z = 6, out at z = 7 and on to the ceiling, so
    // leaving a solid costs no depth.
    expect_rgb(trace(*window, {0, 0, 5}, {0, 0, 1}, 1, scene), green);
}

TEST(Trace, LightPassesTransparentSolidsByTheirTransmission) {
    struct Case {
        const char* name;
        double kt1, kt2;  // kt2 < 0: one blocker only, 2: none
        double seen;
    };
    const Case cases[] = {
        {"nothing in the way", 2, 2, 1},       {"opaque", 0, 2, 0},
        {"opaque, negative zero", -0.0, 2, 0}, {"one half", 0.5, 2, 0.5},
        {"two halves", 0.5, 0.5, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = unattenuated();
        add_light(scene, {0, 0, 10}, {1, 1, 1});
        auto root = leaf(solid_new_z_lt(0), Finish{.kd = 1});
        // A kt of 2 marks a slab to leave out; any other value builds one. The slabs lie above the
        // eye at z = 1, so only the shadow ray crosses them.
        if (c.kt1 != 2) {
            root = combine(ShapeKind::union_, std::move(root),
                           leaf(solid_new_z_in(4, 5), Finish{.kt = c.kt1}));
        }
        if (c.kt2 != 2) {
            root = combine(ShapeKind::union_, std::move(root),
                           leaf(solid_new_z_in(6, 7), Finish{.kt = c.kt2}));
        }
        Rgb seen = trace(*root, {0, 0, 1}, {0, 0, -1}, 0, scene);
        EXPECT_DOUBLE_EQ(seen.r, c.seen);
    }
}

TEST(Trace, LightInsideAnOpaqueSolidGivesNothing) {
    Scene scene = unattenuated();
    add_light(scene, {0, 0, 10}, {1, 1, 1});
    // The shadow ray enters the sphere at z = 9, short of the light at z = 10, and its exit lies
    // beyond. That entry alone must block both the diffuse and the mirror term.
    auto root = combine(ShapeKind::union_, leaf(solid_new_z_lt(0), Finish{.kd = 1, .ks = 1}),
                        sphere_at({0, 0, 10}, 1, Finish{}));
    expect_rgb(trace(*root, {0, 0, 1}, {0, 0, -1}, 0, scene), {0, 0, 0});
}

TEST(ShadowTransmission, MultipliesTheKtOfEveryEntryBeforeTheLight) {
    auto half = leaf(solid_new_sphere(1), Finish{.kt = 0.5});
    auto quarter = leaf(solid_new_sphere(1), Finish{.kt = 0.25});
    auto opaque = leaf(solid_new_sphere(1), Finish{.kt = 0});
    // The list refers to the leaves by raw pointer, so they must outlive its use. Entries at 1 and
    // 3 give 0.5 * 0.25 = 0.125; counting a leaving hit would give 0.
    auto list = new_isect_list(4);
    // The leaving hits name an opaque leaf: only entries are looked at.
    list->isects[0] = Isect{1, half.get(), 1, 0};
    list->isects[1] = Isect{2, opaque.get(), 0, 0};
    list->isects[2] = Isect{3, quarter.get(), 1, 0};
    list->isects[3] = Isect{4, opaque.get(), 0, 0};
    list->count = 4;
    EXPECT_DOUBLE_EQ(shadow_transmission(*list, 10), 0.125);
    EXPECT_DOUBLE_EQ(shadow_transmission(*list, 3), 0.5);  // a hit at the light is beyond it
    EXPECT_DOUBLE_EQ(shadow_transmission(*list, 0.5), 1);
    // The old hits stay in the array, so this shows that count alone decides what is read.
    list->count = 0;
    EXPECT_DOUBLE_EQ(shadow_transmission(*list, 10), 1);
}

TEST(Trace, LightAtTheHitPointContributesNothing) {
    Scene scene = unattenuated();
    // The direction to this light has zero length, and normalising it would spread NaN into the
    // sum. The second light gives 1 diffuse plus 1 specular, hence green 2.
    add_light(scene, {0, 0, 0}, {1, 1, 1});
    add_light(scene, {0, 0, 10}, green);
    auto floor = leaf(solid_new_z_lt(0), Finish{.kd = 1, .ks = 1});
    // The eye ray lands exactly on the first light.
    expect_rgb(trace(*floor, {0, 0, 1}, {0, 0, -1}, 0, scene), {0, 2, 0});
}

TEST(Trace, HighlightDoesNotNeedTheLightInFront) {
    Scene scene = unattenuated();
    Xyz light{10, 0, -0.5};
    add_light(scene, light, {1, 1, 1});
    // The light lies just below the glassy floor's tangent plane; its shadow
    // ray passes the floor at half strength.
    auto floor = leaf(solid_new_z_lt(0), Finish{.kd = 1, .ks = 1, .kt = 0.5, .phong = 1});
    // The ray hits the origin. The diffuse term is zero because the light is below the plane, yet
    // rv is about 0.671, leaving a highlight of about 0.335.
    Rgb c = trace(*floor, {-1, 0, 1}, {1, 0, -1}, 0, scene);
    Xyz l = xyz_normalise(light);
    Xyz r{-l.x, -l.y, l.z};  // mirrored about the normal (0, 0, 1)
    double rv = (-r.x + r.z) / std::sqrt(2.0);
    ASSERT_GT(rv, 0);
    EXPECT_NEAR(c.r, 0.5 * rv, 1e-12);
}

TEST(Trace, RindexOneLetsTheRayPassStraight) {
    struct Case {
        double rindex;
        Rgb seen;
    };
    for (const Case& c : {Case{1.0, green}, Case{1.5, {0, 0, 0}}}) {
        SCOPED_TRACE(c.rindex);
        Scene scene = unattenuated();
        scene.ambient = {1, 1, 1};
        // The target lies on the straight line through the slab, small
        // enough for a bent ray to miss it.
        auto root = combine(ShapeKind::union_,
                            leaf(solid_new_z_in(-1, 0), Finish{.kt = 1, .rindex = c.rindex}),
                            sphere_at({4, 0, -3}, 0.2, Finish{.ka = 1, .diffuse = green}));
        // At index 1.5 the ray leaves the slab near x = 1.53 instead of 2 and passes about 0.33
        // from the target's centre, outside its radius of 0.2.
        Rgb seen = trace(*root, {0, 0, 1}, {1, 0, -1}, 2, scene);
        EXPECT_NEAR(seen.r, c.seen.r, 1e-12);
        EXPECT_NEAR(seen.g, c.seen.g, 1e-12);
        EXPECT_NEAR(seen.b, c.seen.b, 1e-12);
    }
}

TEST(Trace, TotalReflectionAtEntryGoesToAMirrorRayWeightedByKt) {
    Scene scene = unattenuated();
    scene.ambient = {1, 1, 1};
    const Rgb red{1, 0, 0};
    auto root = combine(
        ShapeKind::union_,
        leaf(solid_new_z_lt(0), Finish{.kt = 0.5, .diffuse = red, .specular = red, .rindex = 0.5}),
        leaf(solid_new_z_gt(10), Finish{.ka = 1, .diffuse = green}));
    // 45 degrees is beyond the critical angle for an index ratio of 2.
    expect_rgb(trace(*root, {0, 0, 1}, {1, 0, -1}, 1, scene), {0, 0.5, 0});
    // Steeply the ray gets in and never sees the ceiling.
    EXPECT_EQ(trace(*root, {0, 0, 1}, {0.1, 0, -1}, 1, scene).g, 0);
}

TEST(Trace, TenInternalReflectionsAddNothing) {
    // A light guide 0 < z < 1 between two faces of index 10, entered at
    // x = 0 at 45 degrees through a face of index 1. The ray is totally
    // reflected at x = -0.5, -1.5, ... and leaves through the end face at
    // x = -length, after length internal reflections if it gets there.
    auto guide = [](double length) {
        // The end faces neither bend nor dim the ray, so each loss comes from a wall bounce.
        Finish pass{.kt = 1, .rindex = 1};
        Finish wall{.kt = 0.5, .rindex = 10};
        return combine(ShapeKind::isect,
                       combine(ShapeKind::isect, leaf(solid_new_x_lt(0), pass),
                               leaf(solid_new_x_gt(-length), pass)),
                       combine(ShapeKind::isect, leaf(solid_new_z_gt(0), wall),
                               leaf(solid_new_z_lt(1), wall)));
    };
    Scene scene = unattenuated();
    scene.background = {1, 1, 1};
    auto nine = guide(9);
    Rgb through = trace(*nine, {1, 0, 1.5}, {-1, 0, -1}, 1, scene);
    // The ninth bounce is at x = -8.5, before the end at -9, and each one multiplies by the wall's
    // kt of 0.5. All nine fit within depth 1.
    EXPECT_NEAR(through.g, std::pow(0.5, 9), 1e-15);
    auto ten = guide(10);
    expect_rgb(trace(*ten, {1, 0, 1.5}, {-1, 0, -1}, 1, scene), {0, 0, 0});
}

TEST(ReflectAbout, MirrorsAboutTheNormal) {
    Xyz a = xyz_normalise({1, 1, 0});
    Xyz n{0, 1, 0};
    // The vector points away from the surface and the caller supplies its dot product with the
    // normal. The part along the normal is kept and the rest is negated.
    Xyz r = reflect_about(a, n, xyz_dot(n, a));
    EXPECT_DOUBLE_EQ(r.x, -a.x);
    EXPECT_DOUBLE_EQ(r.y, a.y);
    EXPECT_EQ(r.z, 0);
}

TEST(RefractThrough, BendsByTheIndexRatioAndRefusesTotalReflection) {
    Xyz n{0, 0, 1};
    Xyz i{0.5, 0, -std::sqrt(0.75)};  // 30 degrees from the normal
    Xyz out{7, 7, 7};
    ASSERT_TRUE(refract_through(i, n, 1.0, out));
    EXPECT_NEAR(out.x, i.x, 1e-15);
    EXPECT_NEAR(out.z, i.z, 1e-15);

    ASSERT_TRUE(refract_through(i, n, 1 / 1.5, out));
    EXPECT_NEAR(out.x, 0.5 / 1.5, 1e-15);  // sine of the refracted angle
    EXPECT_LT(out.z, 0);
    EXPECT_NEAR(xyz_length(out), 1, 1e-15);

    // The sevens are reset so that a write on failure would show. Here the sine would be 2.5 * 0.5
    // = 1.25, which no angle has, so the output must stay untouched.
    out = {7, 7, 7};
    EXPECT_FALSE(refract_through(i, n, 2.5, out));
    EXPECT_EQ(out.x, 7);

    // Grazing with no change of index: k is exactly 0, which is accepted.
    ASSERT_TRUE(refract_through({1, 0, 0}, n, 1.0, out));
    EXPECT_EQ(out.x, 1);
}
