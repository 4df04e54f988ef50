// The adaptive pixel loop through render_image: the rays it traces and
// counts, where it subdivides, and its progress line. That it gives the same
// output on any number of threads is tested with the plain loop's
// (RenderScene.OutputIsTheSameOnAnyNumberOfThreads).
#include "render/adaptive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/render_runs.h"
#include "support/scene_builders.h"

using namespace render_runs;

TEST(RenderAdaptive, AllBackgroundCostsOneRayPerCorner) {
    Scene scene = flat_scene();
    auto behind = sphere_at({0, 0, -10}, 1, Finish{.ka = 1});
    RayCounts counts;
    Rendered r = render(scene, counts, *behind, along_z, 3, 2, 2, 1);
    EXPECT_EQ(counts.normal_rays, 12);
    EXPECT_EQ(counts.extra_rays, 0);
    // The started field, then one update per corner row: 3 of them.
    std::string masked = mask_times(r.out);
    EXPECT_NE(masked.find(std::string("\b") + " 33.3% done, etc hh:mm:ss, max int 0.00 \b"),
              std::string::npos);
    int fields = 0;
    for (size_t at = masked.find("% done"); at != std::string::npos;
         at = masked.find("% done", at + 1)) {
        ++fields;
    }
    EXPECT_EQ(fields, 4);
    std::string shown = as_shown(r.out);
    EXPECT_EQ(shown.substr(shown.rfind("max int")),
              "max int 0.00         \n12 normal rays, 0 extra rays\n");
}

TEST(RenderAdaptive, VisdiffZeroTracesTheWholeQuarterPixelGrid) {
    Scene scene = flat_scene();
    scene.visdiff = 0;
    auto behind = sphere_at({0, 0, -10}, 1, Finish{.ka = 1});
    RayCounts counts;
    render(scene, counts, *behind, along_z, 3, 2, 0, 11);
    EXPECT_EQ(counts.normal_rays, 12);
    EXPECT_EQ(counts.normal_rays + counts.extra_rays, 13 * 9);
}

TEST(RenderAdaptive, CountsAccumulateOverRenders) {
    Scene scene = flat_scene();
    auto behind = sphere_at({0, 0, -10}, 1, Finish{.ka = 1});
    RayCounts counts;
    render(scene, counts, *behind, along_z, 3, 2, 0, 1);
    Rendered second = render(scene, counts, *behind, along_z, 3, 2, 0, 1);
    EXPECT_EQ(counts.normal_rays, 24);
    EXPECT_NE(second.out.find("\n24 normal rays, 0 extra rays\n"), std::string::npos);
    // Plain renders do not count.
    render(scene, counts, *behind, along_z, 3, 2, 0, 0);
    EXPECT_EQ(counts.normal_rays, 24);
}

TEST(RenderAdaptive, SubdividesOnlyWhereCornersDiffer) {
    Scene scene = flat_scene();
    // A wall whose left half is red: only pixels across the edge subdivide.
    auto wall = combine(
        ShapeKind::union_,
        combine(ShapeKind::isect, leaf(solid_new_z_gt(5), Finish{.ka = 1, .diffuse = red}),
                leaf(solid_new_x_gt(0.1), Finish{.ka = 1, .diffuse = red})),
        combine(ShapeKind::isect, leaf(solid_new_z_gt(5), Finish{.ka = 1, .diffuse = green}),
                leaf(solid_new_x_lt(0.1), Finish{.ka = 1, .diffuse = green})));
    Camera wide = along_z;
    wide.h_angle = std::atan(1.0);
    RayCounts counts;
    Rendered r = render(scene, counts, *wall, wide, 8, 2, 0, 1);
    EXPECT_GT(counts.extra_rays, 0);
    EXPECT_LT(counts.extra_rays, 2 * 21);  // at most the pixels on the edge
    PixelBytes edge{0, 0, 0};
    int mixed = 0;
    for (int x = 0; x < 8; ++x) {
        PixelBytes p = pixel(r.image.get(), x, 0);
        if (p.red != 0 && p.green != 0) {
            ++mixed;
            edge = p;
        }
    }
    EXPECT_EQ(mixed, 1);
    EXPECT_EQ(edge.red + edge.green, 254);  // both truncated from one mean

    // A threshold above every difference keeps each pixel the mean of its corners.
    scene.visdiff = 2;
    RayCounts none;
    render(scene, none, *wall, wide, 8, 2, 0, 1);
    EXPECT_EQ(none.extra_rays, 0);
}

TEST(RenderAdaptive, ProgressCountsCornerRows) {
    expect_progress(1, 4, "a.png,x",
                    "Require \\d+ intersection lists, each of \\d+ intersections\n"
                    "a\\.png,x, started hh:mm:ss,   0\\.0% done, etc ________, max int 0\\.00 "
                    "\b{40} 20\\.0% done, etc hh:mm:ss, max int 0\\.00 "
                    "(\b{40} {0,2}\\d+\\.0% done, etc hh:mm:ss, max int \\d\\.\\d\\d ){4}"
                    "\b{40}done hh:mm:ss, took Ns, max int \\d\\.\\d\\d {9}\n"
                    "\\d+ normal rays, \\d+ extra rays\n",
                    {" 20.0%", " 40.0%", " 60.0%", " 80.0%", "100.0%"});
}
