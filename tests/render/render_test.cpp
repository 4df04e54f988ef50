#include "render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "error.h"
#include "render/captured_output.h"
#include "render/render_runs.h"
#include "support/scene_builders.h"

using namespace render_runs;

namespace {

// The message fatal_error threw, or "" when nothing was thrown.
template <typename Body>
std::string failure_of(Body body) {
    // Only KessaError is caught; another exception passes through and fails the test under its own
    // name, not as a wrong message.
    try {
        body();
    } catch (const KessaError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RenderImage, CentrePixelLooksAlongForward) {
    Scene scene = flat_scene();
    // Forward and up are deliberately not of unit length and the eye is off the origin, so a
    // render that skipped normalising or mixed up the eye would miss the target.
    Camera cam{.eye = {1, 2, 3},
               .forward = {0, 0, -2},
               .up = {0, 3, 0},
               .h_angle = along_z.h_angle,
               .v_angle = along_z.v_angle};
    // The ball is 10 units ahead and 0.01 in radius, while neighbouring rays pass more than a unit
    // away at that distance, so one pixel alone can hit it.
    auto target = sphere_at({1, 2, -7}, 0.01, Finish{.ka = 1, .diffuse = red});
    for (int type : {0, 10}) {
        SCOPED_TRACE(type);
        RayCounts counts;
        Rendered r = render(scene, counts, *target, cam, 9, 7, 0, type);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                bool centre = x == 4 && y == 3;
                EXPECT_TRUE(centre ? is(pixel(r.image.get(), x, y), 255, 0, 0)
                                   : is(pixel(r.image.get(), x, y), 0, 0, 0))
                    << x << "," << y;
            }
        }
    }
}

TEST(RenderImage, CameraIsRightHanded) {
    // Looking along +z with +y up, column 0 shows +x.
    Scene scene = flat_scene();
    Camera cam = along_z;
    // At 45 degrees the outermost column looks one unit sideways for each unit ahead, straight at
    // the ball at x = 5, z = 5. With 3 columns, column 0 has offset -1.
    cam.h_angle = std::atan(1.0);
    auto target = sphere_at({5, 0, 5}, 1, Finish{.ka = 1, .diffuse = red});
    RayCounts counts;
    Rendered r = render(scene, counts, *target, cam, 3, 1, 0, 0);
    EXPECT_TRUE(is(pixel(r.image.get(), 0, 0), 255, 0, 0));
    EXPECT_TRUE(is(pixel(r.image.get(), 2, 0), 0, 0, 0));
}

TEST(RenderImage, ThinImagesRender) {
    Scene scene = flat_scene();
    Camera cam = along_z;
    auto wall = leaf(solid_new_z_gt(5), Finish{.ka = 1, .diffuse = green});
    // A size of 1 has an integer half of 0, the case in which spreading the rays could divide by
    // zero. The wall fills the whole view, so a bad direction would show as a pixel that is not
    // green.
    const int sizes[][2] = {{1, 1}, {1, 4}, {4, 1}};
    for (const auto& size : sizes) {
        for (int type : {0, 1, 10, 11}) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " type " << type);
            RayCounts counts;
            Rendered r = render(scene, counts, *wall, cam, size[0], size[1], 1, type);
            for (int y = 0; y < size[1]; ++y) {
                for (int x = 0; x < size[0]; ++x)
                    EXPECT_TRUE(is(pixel(r.image.get(), x, y), 0, 255, 0));
            }
        }
    }
}

TEST(RenderImage, SizeAndDepthAreCheckedBeforeAnything) {
    struct Case {
        int width, height, depth;
        const char* message;
    };
    // 257 is the first depth refused; 256 itself is rendered by the deepest-tree test below.
    const Case cases[] = {
        {0, 5, 1, "kessa: image size must be at least 1x1"},
        {5, 0, 1, "kessa: image size must be at least 1x1"},
        {-3, -2, 1, "kessa: image size must be at least 1x1"},
        {2, 2, 257, "kessa: render depth must be at most 256"},
        {2, 2, 100000, "kessa: render depth must be at most 256"},
    };
    Scene scene = flat_scene();
    auto ball = sphere_at({0, 0, 5}, 1, Finish{.ka = 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CapturedOutput out;
        RayCounts counts;
        std::string spec = "t.png";
        std::string message = failure_of([&] {
            render_image(scene, counts, *ball, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.5, 0.5},
                         {c.width, c.height, c.depth, 0, spec}, {out.file(), 1});
        });
        EXPECT_EQ(message, c.message);
        // Empty output means that the check came before even the line announcing the intersection
        // lists.
        EXPECT_EQ(out.text(), "");
    }
}

TEST(RenderScene, FourRenderTypesWriteTheirImage) {
    TempDir dir;
    Scene scene = flat_scene();
    Camera cam = along_z;
    auto target = sphere_at({0, 0, 10}, 0.01, Finish{.ka = 1, .diffuse = red});
    for (int type : {0, 1, 10, 11}) {
        SCOPED_TRACE(type);
        CapturedOutput out;
        RayCounts counts;
        std::string spec = dir.file("t" + std::to_string(type) + ".ppm");
        ImageSpec image{5, 3, 0, type, spec};
        render_scene(scene, counts, *target, cam, image, {out.file(), 2});
        // Reading the file back checks the written pixels and not just those in memory; ppm stores
        // them without loss, so exact values can be expected.
        BitmapHandle back = bitmap_read(split_file_spec(image.file_spec));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(bitmap_width(back.get()), 5);
        EXPECT_EQ(bitmap_height(back.get()), 3);
        PixelBytes centre = pixel(back.get(), 2, 1);
        // The plain ray through the centre hits the tiny target. Adaptively
        // only the pixel's lower left corner does; the blocks round it are
        // split down to quarter pixels, of which one sees a quarter of red:
        // 1/64 of red in all, 3.98 truncated.
        EXPECT_TRUE(type % 10 == 0 ? is(centre, 255, 0, 0) : is(centre, 3, 0, 0));
        back.reset();
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix.
        EXPECT_EQ(out.text().rfind("Require 1 intersection lists, each of 2 intersections\n", 0),
                  0u);
    }
}

TEST(RenderScene, BadRenderTypeFailsAfterTheRequireLine) {
    struct Case {
        int type;
        const char* message;
    };
    // 25 is wrong in both digits and reports the projection, so the tens are judged first.
    // Division truncates toward zero: -1 splits into tens 0 and units -1 and is a bad type, -10
    // into -1 and 0 and is a bad projection.
    const Case cases[] = {
        {2, "kessa: unknown render type"},  {20, "kessa: unknown projection"},
        {25, "kessa: unknown projection"},  {-1, "kessa: unknown render type"},
        {-10, "kessa: unknown projection"}, {12, "kessa: unknown render type"},
    };
    TempDir dir;
    Scene scene = flat_scene();
    auto ball = sphere_at({0, 0, 5}, 1, Finish{.ka = 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CapturedOutput out;
        RayCounts counts;
        std::string spec = dir.file("bad.ppm");
        std::string message = failure_of([&] {
            ImageSpec image{4, 4, 1, c.type, spec};
            render_scene(scene, counts, *ball, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.5, 0.5}, image,
                         {out.file(), 0});
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(out.text(), "Require 1 intersection lists, each of 2 intersections\n");
        // The type is refused before the output file is created.
        EXPECT_FALSE(dir.exists("bad.ppm"));
    }
}

TEST(RenderScene, UnwritableOutputFailsWithTheFileNameAlone) {
    TempDir dir;
    Scene scene = flat_scene();
    auto ball = sphere_at({0, 0, 5}, 1, Finish{.ka = 1});
    // The first name lies in a directory that does not exist, the second has an extension no
    // format claims.
    const std::string names[] = {dir.file("missing/x.png"), dir.file("x.nosuchformat")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CapturedOutput out;
        RayCounts counts;
        // The options begin at the first comma. The error must name only the part before it, the
        // file that could not be written.
        std::string spec = name + ",quality=9,more";
        std::string message = failure_of([&] {
            ImageSpec image{4, 4, 1, 0, spec};
            render_scene(scene, counts, *ball, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.5, 0.5}, image,
                         {out.file(), 0});
        });
        EXPECT_EQ(message, "kessa: unable to write " + name);
        // The progress line showed the name with all its options.
        EXPECT_NE(out.text().find(name + ",quality=9,more, started "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(name));
    }
}

namespace {

// The busy scene before a wall checkered in squares of half a unit, so that
// the pictures hold edges, a pattern, a mirror and a lens.
std::unique_ptr<Shape> busy_checkered_scene(Scene& scene) {
    auto root = busy_scene(scene);
    BitmapHandle cells = bitmap_new(2, 2);
    // Equal cells lie on the diagonal, so the 2x2 bitmap repeats as a checkerboard, light grey
    // against dark green.
    bitmap_set_pixel(cells.get(), 0, 0, 230, 230, 230);
    bitmap_set_pixel(cells.get(), 1, 1, 230, 230, 230);
    bitmap_set_pixel(cells.get(), 1, 0, 20, 60, 20);
    bitmap_set_pixel(cells.get(), 0, 1, 20, 60, 20);
    Primitive far = solid_new_z_gt(12);
    auto wall = leaf(far, surface_new(0.4, 0.6, 0, 0,
                                      colour_new_mat2d(2, 0, 0, 2, colour_new_field2d(0, 0, cells)),
                                      colour_new_col({1, 1, 1}), 1, 1));
    return combine(ShapeKind::union_, std::move(root), std::move(wall));
}

// One row per pixel loop. The first of threads is 1: the others are
// compared to it. The adaptive loop renders the checkered scene at the usual
// threshold, one at which only the sharper edges split, and 0, which splits
// every pixel so that every shared edge is wanted by both of its pixels; the
// plain loop has no threshold.
struct ThreadCase {
    const char* loop;
    std::unique_ptr<Shape> (*make)(Scene&);
    int width, height;
    int types[2];
    std::vector<int> threads;
    std::vector<double> visdiffs;
    bool counts_rays;  // plain renders do not count
};

const double usual_visdiff = Scene{}.visdiff;

const ThreadCase thread_cases[] = {
    {"plain", [](Scene& s) { return busy_scene(s); }, 61, 43, {0, 10}, {1, 3, 7, 0},
     {usual_visdiff}, false},
    {"adaptive", busy_checkered_scene, 53, 31, {1, 11}, {1, 2, 3, 7, 0},
     {usual_visdiff, 0.05, 0.0}, true},
};

}  // namespace

// Every output line, the file's bytes and the ray counts are the same for
// any number of threads, in both loops.
TEST(RenderScene, OutputIsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    Camera cam{.eye = {0, 0.5, -2},
               .forward = {0, -0.05, 1},
               .up = {0, 1, 0},
               .h_angle = 0.6,
               .v_angle = 0.45};
    for (const ThreadCase& c : thread_cases) {
        Scene scene;
        auto root = c.make(scene);
        const long corners = (c.width + 1L) * (c.height + 1L);
        const long full_grid = (4L * c.width + 1) * (4L * c.height + 1);
        for (double visdiff : c.visdiffs) {
            scene.visdiff = visdiff;
            for (int type : c.types) {
                std::string first_file, first_shown;
                RayCounts first_counts;
                for (int threads : c.threads) {
                    SCOPED_TRACE(testing::Message() << c.loop << ", visdiff " << visdiff << ", type "
                                                    << type << ", threads " << threads);
                    CapturedOutput out;
                    // Counts carried over from an earlier render keep adding up.
                    RayCounts counts{1000, 100};
                    std::string name = "busy" + std::to_string(threads) + ".ppm";
                    std::string spec = dir.file(name);
                    std::string path = spec;
                    ImageSpec image{c.width, c.height, 3, type, spec};
                    render_scene(scene, counts, *root, cam, image, {out.file(), threads});
                    std::string bytes = dir.read(name);
                    // Every output line as a terminal shows it, the file name aside.
                    std::string shown = mask_times(as_shown(out.text()));
                    shown.replace(shown.find(path), path.size(), "NAME");
                    if (!c.counts_rays) {
                        EXPECT_EQ(counts.normal_rays, 1000);
                        EXPECT_EQ(counts.extra_rays, 100);
                    }
                    if (threads == 1) {
                        first_file = bytes;
                        first_shown = shown;
                        first_counts = counts;
                        EXPECT_GT(bytes.size(), static_cast<size_t>(c.width) * c.height * 3u);
                        if (!c.counts_rays) continue;
                        EXPECT_EQ(counts.normal_rays, 1000 + corners);
                        // Some pixels split and some not; with visdiff 0 all of them.
                        long extra = counts.extra_rays - 100;
                        if (visdiff == 0) {
                            EXPECT_EQ(corners + extra, full_grid);
                        } else {
                            EXPECT_GT(extra, c.width * c.height / 10);
                            EXPECT_LT(corners + extra, full_grid);
                        }
                    } else {
                        EXPECT_TRUE(bytes == first_file);
                        EXPECT_EQ(shown, first_shown);
                        EXPECT_EQ(counts.normal_rays, first_counts.normal_rays);
                        EXPECT_EQ(counts.extra_rays, first_counts.extra_rays);
                    }
                }
            }
        }
    }
}

// A PNG large enough to be deflated in several chunks, on the threads
// that trace it, has the same bytes on any number of them, and the pixels
// of the same render written as PPM.
TEST(RenderScene, PngBytesAreTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam{.eye = {0, 0.5, -2},
               .forward = {0, -0.05, 1},
               .up = {0, 1, 0},
               .h_angle = 0.6,
               .v_angle = 0.45};
    std::string first;
    for (int threads : {1, 3, 7, 0}) {
        SCOPED_TRACE(threads);
        CapturedOutput out;
        RayCounts counts;
        const std::string name = "busy" + std::to_string(threads) + ".png";
        ImageSpec image{400, 300, 3, 0, dir.file(name)};
        render_scene(scene, counts, *root, cam, image, {out.file(), threads});
        const std::string bytes = dir.read(name);
        if (threads == 1) {
            first = bytes;
            CapturedOutput ppm_out;
            ImageSpec ppm{400, 300, 3, 0, dir.file("busy.ppm")};
            render_scene(scene, counts, *root, cam, ppm, {ppm_out.file(), 1});
            BitmapHandle a = bitmap_read(split_file_spec(dir.file(name)));
            BitmapHandle b = bitmap_read(split_file_spec(dir.file("busy.ppm")));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(a->stride, b->stride);
            EXPECT_TRUE(std::memcmp(a->data.get(), b->data.get(),
                                    static_cast<size_t>(a->stride) * 300) == 0);
        } else {
            EXPECT_TRUE(bytes == first);
        }
    }
}

namespace {

// Taken apart from the top so that no destructor recurses 10000 levels.
void dismantle_chain(std::unique_ptr<Shape> root) {
    while (root && root->left) {
        // The left child is detached before its parent is destroyed, so that each destructor finds
        // only the small right child to free. The other way round, the first reset would run down
        // the whole chain.
        std::unique_ptr<Shape> next = std::move(root->left);
        root.reset();
        root = std::move(next);
    }
}

}  // namespace

TEST(RenderScene, DeepestTreeAtFullDepthFitsItsStacks) {
    // Two mirrors facing each other inside a left chain of 10000
    // differences with far-away spheres: every ray bounces 256 times, and
    // each bounce walks the whole chain.
    Finish mirror{.ka = 0.001, .ks = 1};
    auto root = combine(ShapeKind::union_, leaf(solid_new_z_in(-1, 0), mirror),
                        leaf(solid_new_z_in(10, 11), mirror));
    // Each pass makes the tree so far the left child of a new difference. The balls are 10 apart
    // with radius 1 and far behind the mirrors, so they lengthen the tree without changing what is
    // seen.
    for (int i = 0; i < 10000; ++i) {
        root = combine(ShapeKind::diff, std::move(root),
                       sphere_at({0, 0, 1e6 + 10.0 * i}, 1, Finish{}));
    }
    Scene scene = flat_scene();
    Camera cam{
        .eye = {0, 0, 5}, .forward = {0, 0, -1}, .up = {0, 1, 0}, .h_angle = 0.1, .v_angle = 0.1};
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        RayCounts counts;
        Rendered r = render(scene, counts, *root, cam, 2, 2, 256, type, 2);
        // The lists match the nodes of the tree: 3 for the mirrors and their union, and 2 for each
        // of the 10000 differences, 20003 in all.
        EXPECT_EQ(r.out.rfind("Require 20003 intersection lists, each of 4 intersections\n", 0),
                  0u);
        // 257 hits of 0.001 each.
        for (int y = 0; y < 2; ++y) {
            // The first hit and 256 bounces add up to 0.257, and 0.257 * 255 = 65.5 is truncated
            // to 65. One bounce fewer would give 65.28 and the same byte.
            for (int x = 0; x < 2; ++x) EXPECT_TRUE(is(pixel(r.image.get(), x, y), 65, 65, 65));
        }
    }
    // Letting root go out of scope as it is would recurse through all the levels. The checks above
    // are EXPECT, which carry on after a failure, so this call is still reached; an ASSERT would
    // return before it.
    dismantle_chain(std::move(root));
}

// The file is written while the pixel loop runs, yet holds the bytes of a
// write of the finished image, in every format, for both loops and any
// number of threads.
TEST(RenderScene, FileIsTheOneWrittenAfterTheRender) {
    TempDir dir;
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam = along_z;
    cam.eye = {0, 0.5, -2};
    cam.forward = {0, -0.05, 1};
    for (int type : {0, 1, 10, 11}) {
        for (int threads : {1, 4, 0}) {
            for (const char* name : {"a.png", "b.ppm", "c.bmp", "d.tga,rle=1", "e.jpg", "f.tif"}) {
                SCOPED_TRACE(testing::Message()
                             << "type " << type << ", threads " << threads << ", " << name);
                RayCounts counts;
                // The reference picture is rendered completely first and written only then, with
                // the same options as the other file, so any difference comes from writing during
                // the render.
                Rendered after = render(scene, counts, *root, cam, 47, 29, 3, type, threads);
                std::string after_name = dir.file(std::string("after_") + name);
                ASSERT_EQ(bitmap_write(after.image.get(), split_file_spec(after_name)), 1);
                CapturedOutput out;
                std::string spec = dir.file(std::string("during_") + name);
                ImageSpec image{47, 29, 3, type, spec};
                render_scene(scene, counts, *root, cam, image, {out.file(), threads});
                // The options are not part of the name on disk: "d.tga,rle=1" is read back as
                // d.tga. A name without a comma is kept whole, since find then returns npos.
                std::string file = std::string(name).substr(0, std::string(name).find(','));
                // The caller's name is left whole, options and all.
                EXPECT_EQ(image.file_spec, dir.file(std::string("during_") + name));
                // Whole files are compared, so headers and compressed data have to agree as well
                // as the pixels.
                EXPECT_TRUE(dir.read("after_" + file) == dir.read("during_" + file));
            }
        }
    }
}
