#include "render/render.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "captured_output.h"
#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "error.h"
#include "support/scene_builders.h"

namespace {

const Rgb red{1, 0, 0};
const Rgb green{0, 1, 0};

// At the origin, looking along +z with +y up.
const Camera along_z{
    .eye = {0, 0, 0}, .forward = {0, 0, 1}, .up = {0, 1, 0}, .h_angle = 0.5, .v_angle = 0.4};

// Lit by its ambient term alone, with attenuation off: hits show the
// diffuse colour exactly.
Scene flat_scene() {
    Scene scene;
    scene.ambient = {1, 1, 1};
    scene.atten_factor = 1;
    scene.atten_base = 1;
    return scene;
}

struct Rendered {
    BitmapHandle image;
    std::string out;
};

Rendered render(const Scene& scene, RayCounts& counts, Shape& root, const Camera& cam, int width,
                int height, int depth, int type, int threads = 0,
                const std::string& spec = "t.png") {
    CapturedOutput out;
    RenderOutput output{out.file(), threads};
    BitmapHandle image =
        render_image(scene, counts, root, cam, {width, height, depth, type, spec}, output);
    return Rendered{std::move(image), out.text()};
}

PixelBytes pixel(const Bitmap* b, int x, int y) {
    PixelBytes p;
    bitmap_get_pixel(b, x, y, p.red, p.green, p.blue);
    return p;
}

bool is(PixelBytes p, int r, int g, int b) { return p.red == r && p.green == g && p.blue == b; }

// The message fatal_error threw, or "" when nothing was thrown.
template <typename Body>
std::string failure_of(Body body) {
    try {
        body();
    } catch (const KessaError& e) {
        return e.what();
    }
    return "";
}

std::string mask_times(const std::string& text) {
    std::string masked = std::regex_replace(text, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
    return std::regex_replace(masked, std::regex("took \\d+s"), "took Ns");
}

// The progress line as a terminal leaves it.
std::string as_shown(const std::string& written) {
    std::string shown;
    size_t line_start = 0, cursor = 0;
    for (char ch : written) {
        if (ch == '\b') {
            if (cursor > line_start) --cursor;
        } else if (ch == '\n') {
            shown.push_back('\n');
            line_start = cursor = shown.size();
        } else if (cursor < shown.size()) {
            shown[cursor++] = ch;
        } else {
            shown.push_back(ch);
            ++cursor;
        }
    }
    return shown;
}

}  // namespace

TEST(RgbToPixel, TruncatesAndClamps) {
    struct Case {
        Rgb c;
        int r, g, b;
    };
    const Case cases[] = {
        {{1.0, 0.5, 0.0}, 255, 127, 0},
        {{2.0, 0.25, 0.1}, 255, 63, 25},
        {{0.9999, 1e300, -0.0}, 254, 255, 0},
        {{-0.5, -1e300, std::nan("")}, 0, 0, 255},
        {{INFINITY, -INFINITY, 1.0 / 255}, 255, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.c.r << " " << c.c.g << " " << c.c.b);
        PixelBytes p = rgb_to_pixel(c.c);
        EXPECT_EQ(p.red, c.r);
        EXPECT_EQ(p.green, c.g);
        EXPECT_EQ(p.blue, c.b);
    }
}

namespace {

// A frame at the origin with the given axes and angles.
CameraFrame frame_of(Xyz forward, Xyz right, Xyz up, double h_angle, double v_angle) {
    return {{0, 0, 0}, forward, right, up, h_angle, v_angle, std::tan(h_angle), std::tan(v_angle)};
}

}  // namespace

TEST(Projection, CentrePixelLooksAlongForward) {
    Xyz forward{0.3, -0.2, 0.9};
    Xyz right{0.7, 0.1, -0.2};
    Xyz up{0.1, 0.95, 0.2};
    const CameraFrame frame = frame_of(forward, right, up, 0.7, 1.9);
    const int sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {640, 480}, {7, 1}, {1, 9}};
    for (Projection project : {project_planar, project_cylindrical}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
            Xyz d = project(size[0] / 2, size[1] / 2, size[0], size[1], frame);
            EXPECT_EQ(d.x, forward.x);
            EXPECT_EQ(d.y, forward.y);
            EXPECT_EQ(d.z, forward.z);
        }
    }
}

TEST(Projection, OffsetsRunFromMinusOneTowardOne) {
    Xyz f{0, 0, 1}, r{1, 0, 0}, u{0, 1, 0};
    double th = std::tan(0.6), tv = std::tan(0.3);
    struct Case {
        int x, y, width, height;
        double along_right, along_up;
    };
    const Case cases[] = {
        {0, 0, 4, 2, -1, -1}, {3, 1, 4, 2, 0.5, 0},
        {4, 0, 5, 5, 1, -1},  {0, 2, 1, 3, 0, 1},  // a single column has no horizontal spread
        {0, 0, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << "," << c.y << " of " << c.width << "x" << c.height);
        Xyz d = project_planar(c.x, c.y, c.width, c.height, frame_of(f, r, u, 0.6, 0.3));
        EXPECT_DOUBLE_EQ(d.x, c.along_right * th);
        EXPECT_DOUBLE_EQ(d.y, c.along_up * tv);
        EXPECT_EQ(d.z, 1);
    }
    // Cylindrical rows are spread by angle: the bottom row looks v_angle down.
    Xyz d = project_cylindrical(1, 0, 2, 4, frame_of(f, r, u, 0.6, 1.2));
    EXPECT_DOUBLE_EQ(d.y, -std::sin(1.2));
    EXPECT_DOUBLE_EQ(d.z, std::cos(1.2));
    EXPECT_EQ(d.x, 0);
}

TEST(RenderImage, CentrePixelLooksAlongForward) {
    Scene scene = flat_scene();
    Camera cam{.eye = {1, 2, 3},
               .forward = {0, 0, -2},
               .up = {0, 3, 0},
               .h_angle = along_z.h_angle,
               .v_angle = along_z.v_angle};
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
        EXPECT_EQ(out.text().rfind("Require 1 intersection lists, each of 2 intersections\n", 0),
                  0u);
    }
}

TEST(RenderScene, BadRenderTypeFailsAfterTheRequireLine) {
    struct Case {
        int type;
        const char* message;
    };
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
        EXPECT_FALSE(dir.exists("bad.ppm"));
    }
}

TEST(RenderScene, UnwritableOutputFailsWithTheFileNameAlone) {
    TempDir dir;
    Scene scene = flat_scene();
    auto ball = sphere_at({0, 0, 5}, 1, Finish{.ka = 1});
    const std::string names[] = {dir.file("missing/x.png"), dir.file("x.nosuchformat")};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        CapturedOutput out;
        RayCounts counts;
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

TEST(RenderScene, OutputIsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam{.eye = {0, 0.5, -2},
               .forward = {0, -0.05, 1},
               .up = {0, 1, 0},
               .h_angle = 0.6,
               .v_angle = 0.45};
    for (int type : {0, 10}) {
        std::string first_file, first_shown;
        for (int threads : {1, 3, 7, 0}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", threads " << threads);
            CapturedOutput out;
            RayCounts counts;
            std::string spec = dir.file("busy" + std::to_string(threads) + ".ppm");
            std::string name = spec;
            ImageSpec image{61, 43, 3, type, spec};
            render_scene(scene, counts, *root, cam, image, {out.file(), threads});
            std::string bytes = dir.read("busy" + std::to_string(threads) + ".ppm");
            // Every output line as a terminal shows it, the file name aside.
            std::string shown = mask_times(as_shown(out.text()));
            shown.replace(shown.find(name), name.size(), "NAME");
            if (threads == 1) {
                first_file = bytes;
                first_shown = shown;
                EXPECT_GT(bytes.size(), 61u * 43u * 3u);
            } else {
                EXPECT_TRUE(bytes == first_file);
                EXPECT_EQ(shown, first_shown);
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

TEST(RenderPlain, LargePoolsMeanFewerWorkers) {
    struct Case {
        int wanted;
        IsectSizes sizes;
        int workers;
    };
    const Case cases[] = {
        {15, {20003, 4}, 15},        {0, {1, 2}, 1}, {15, {1000, 10000}, 4},  // 240 MB a pool
        {15, {100000, 100000}, 1},  // one pool beyond the budget still renders
        {15, {INT_MAX, INT_MAX}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizes.lists << " x " << c.sizes.capacity);
        EXPECT_EQ(plain_worker_count(c.wanted, c.sizes), c.workers);
    }
}

TEST(RenderPlain, ProgressCountsRowsInOrderOfCompletion) {
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam = along_z;
    cam.eye = {0, 0.5, -2};
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RayCounts counts;
        Rendered r = render(scene, counts, *root, cam, 20, 6, 2, 0, threads, "p.png,x");
        std::string expected_form =
            "Require \\d+ intersection lists, each of \\d+ intersections\n"
            "p\\.png,x, started hh:mm:ss,   0\\.0% done, etc ________, max int 0\\.00 "
            "(\b{40} {0,2}\\d+\\.\\d% done, etc hh:mm:ss, max int \\d\\.\\d\\d ){6}"
            "\b{40}done hh:mm:ss, took Ns, max int \\d\\.\\d\\d {9}\n";
        std::string masked = mask_times(r.out);
        EXPECT_TRUE(std::regex_match(masked, std::regex(expected_form))) << masked;
        size_t at = 0;
        for (const char* percent : {" 16.7%", " 33.3%", " 50.0%", " 66.7%", " 83.3%", "100.0%"}) {
            at = masked.find(std::string("\b") + percent, at);
            EXPECT_NE(at, std::string::npos) << percent;
        }
    }
}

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

namespace {

// The busy scene before a wall checkered in squares of half a unit, so that
// the pictures hold edges, a pattern, a mirror and a lens.
std::unique_ptr<Shape> busy_checkered_scene(Scene& scene) {
    auto root = busy_scene(scene);
    BitmapHandle cells = bitmap_new(2, 2);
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

}  // namespace

TEST(RenderAdaptive, OutputIsTheSameOnAnyNumberOfThreads) {
    TempDir dir;
    Scene scene;
    auto root = busy_checkered_scene(scene);
    Camera cam{.eye = {0, 0.5, -2},
               .forward = {0, -0.05, 1},
               .up = {0, 1, 0},
               .h_angle = 0.6,
               .v_angle = 0.45};
    // The usual threshold, one at which only the sharper edges split, and
    // 0, which splits every pixel so that every shared edge is wanted by
    // both of its pixels.
    const long full_grid = (4 * 53 + 1) * (4 * 31 + 1);
    for (double visdiff : {scene.visdiff, 0.05, 0.0}) {
        scene.visdiff = visdiff;
        for (int type : {1, 11}) {
            std::string first_file, first_shown;
            RayCounts first_counts;
            for (int threads : {1, 2, 3, 7, 0}) {
                SCOPED_TRACE(testing::Message() << "visdiff " << visdiff << ", type " << type
                                                << ", threads " << threads);
                CapturedOutput out;
                // Counts carried over from an earlier render keep adding up.
                RayCounts counts{1000, 100};
                std::string name = "busy" + std::to_string(threads) + ".ppm";
                std::string spec = dir.file(name);
                std::string path = spec;
                ImageSpec image{53, 31, 3, type, spec};
                render_scene(scene, counts, *root, cam, image, {out.file(), threads});
                std::string bytes = dir.read(name);
                std::string shown = mask_times(as_shown(out.text()));
                shown.replace(shown.find(path), path.size(), "NAME");
                if (threads == 1) {
                    first_file = bytes;
                    first_shown = shown;
                    first_counts = counts;
                    EXPECT_GT(bytes.size(), 53u * 31u * 3u);
                    EXPECT_EQ(counts.normal_rays, 1000 + 54 * 32);
                    // Some pixels split and some not; with visdiff 0 all of them.
                    long extra = counts.extra_rays - 100;
                    if (visdiff == 0) {
                        EXPECT_EQ(54 * 32 + extra, full_grid);
                    } else {
                        EXPECT_GT(extra, 53 * 31 / 10);
                        EXPECT_LT(54 * 32 + extra, full_grid);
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

TEST(RenderAdaptive, ProgressCountsCornerRows) {
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam = along_z;
    cam.eye = {0, 0.5, -2};
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RayCounts counts;
        Rendered r = render(scene, counts, *root, cam, 20, 4, 2, 1, threads, "a.png,x");
        std::string masked = mask_times(r.out);
        std::string expected_form =
            "Require \\d+ intersection lists, each of \\d+ intersections\n"
            "a\\.png,x, started hh:mm:ss,   0\\.0% done, etc ________, max int 0\\.00 "
            "\b{40} 20\\.0% done, etc hh:mm:ss, max int 0\\.00 "
            "(\b{40} {0,2}\\d+\\.0% done, etc hh:mm:ss, max int \\d\\.\\d\\d ){4}"
            "\b{40}done hh:mm:ss, took Ns, max int \\d\\.\\d\\d {9}\n"
            "\\d+ normal rays, \\d+ extra rays\n";
        EXPECT_TRUE(std::regex_match(masked, std::regex(expected_form))) << masked;
        size_t at = 0;
        for (const char* percent : {" 20.0%", " 40.0%", " 60.0%", " 80.0%", "100.0%"}) {
            at = masked.find(std::string("\b") + percent, at);
            EXPECT_NE(at, std::string::npos) << percent;
        }
    }
}

namespace {

// Taken apart from the top so that no destructor recurses 10000 levels.
void dismantle_chain(std::unique_ptr<Shape> root) {
    while (root && root->left) {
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
        EXPECT_EQ(r.out.rfind("Require 20003 intersection lists, each of 4 intersections\n", 0),
                  0u);
        // 257 hits of 0.001 each.
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) EXPECT_TRUE(is(pixel(r.image.get(), x, y), 65, 65, 65));
        }
    }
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
                Rendered after = render(scene, counts, *root, cam, 47, 29, 3, type, threads);
                std::string after_name = dir.file(std::string("after_") + name);
                ASSERT_EQ(bitmap_write(after.image.get(), split_file_spec(after_name)), 1);
                CapturedOutput out;
                std::string spec = dir.file(std::string("during_") + name);
                ImageSpec image{47, 29, 3, type, spec};
                render_scene(scene, counts, *root, cam, image, {out.file(), threads});
                std::string file = std::string(name).substr(0, std::string(name).find(','));
                // The caller's name is left whole, options and all.
                EXPECT_EQ(image.file_spec, dir.file(std::string("during_") + name));
                EXPECT_TRUE(dir.read("after_" + file) == dir.read("during_" + file));
            }
        }
    }
}
