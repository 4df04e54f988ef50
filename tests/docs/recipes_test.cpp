// The scenes that the README, kessa-scene(5) and docs/language.md give as
// they stand, rendered by kessa: the first scene draws a round ball, and the
// recipes do what their text says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"

namespace {

namespace fs = std::filesystem;

std::string source_file(const std::string& name) {
    return read_file((fs::path(kessa_source_dir()) / name).string());
}

// The first fenced block after the line that starts with heading.
std::string block_after(const std::string& page, const std::string& heading) {
    const size_t at = page.find("\n" + heading);
    if (at == std::string::npos) return "";
    const size_t start = page.find("```\n", at);
    if (start == std::string::npos) return "";
    const size_t end = page.find("\n```", start + 4);
    return end == std::string::npos ? "" : page.substr(start + 4, end - start - 3);
}

// The scene of kessa-scene(5)'s synopsis, as a reader sees it.
std::string man_synopsis() {
    const std::string page = source_file("man/kessa-scene.5");
    const size_t start = page.find(".SH SYNOPSIS\n.EX\n");
    const size_t end = page.find("\n.EE", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string text = page.substr(start + 17, end - start - 16);
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

struct Pixel {
    int red, green, blue;
};

Pixel pixel_at(const Bitmap* b, int x, int y) {
    unsigned char r, g, bl;
    bitmap_get_pixel(b, x, y, r, g, bl);
    return {r, g, bl};
}

// Renders the scene in a fresh folder (with the files given) and reads the
// image it writes.
BitmapHandle render_scene_text(const std::string& scene, const std::string& image,
                               const std::map<std::string, std::string>& files = {}) {
    TempDir dir;
    dir.write("t.scn", scene);
    for (const auto& [name, contents] : files) dir.write(name, contents);
    CliResult r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    return bitmap_read(FileSpec{dir.file(image), ""});
}

// Width over height of the pixels that are not black.
double lit_aspect(const Bitmap* b) {
    int left = bitmap_width(b), right = -1, bottom = bitmap_height(b), top = -1;
    for (int y = 0; y < bitmap_height(b); ++y)
        for (int x = 0; x < bitmap_width(b); ++x) {
            Pixel p = pixel_at(b, x, y);
            if (p.red + p.green + p.blue == 0) continue;
            left = std::min(left, x), right = std::max(right, x);
            bottom = std::min(bottom, y), top = std::max(top, y);
        }
    if (right < 0) return 0;
    return static_cast<double>(right - left + 1) / (top - bottom + 1);
}

}  // namespace

TEST(DocScenes, FirstSceneDrawsARoundBall) {
    const std::string readme = block_after(source_file("README.md"), "## A first scene");
    const std::string synopsis = man_synopsis();
    ASSERT_NE(readme.find("\"ball.png\""), std::string::npos);
    ASSERT_NE(synopsis.find("\"ball.png\""), std::string::npos);
    for (const std::string& scene : {readme, synopsis}) {
        BitmapHandle ball = render_scene_text(scene, "ball.png");
        ASSERT_TRUE(ball);
        EXPECT_NEAR(lit_aspect(ball.get()), 1.0, 0.02);
    }
}

// East to the right of north-up, seen from outside, longitude 90 east facing
// -z: around the middle of the picture, the quarter from 0 to 90 east on the
// left and the one from 90 to 180 on the right, northern halves above.
TEST(DocScenes, GlobeRecipe) {
    const std::string scene = block_after(source_file("docs/language.md"), "### A picture on a globe");
    ASSERT_NE(scene.find("\"earth.png\""), std::string::npos);
    TempDir maps;
    BitmapHandle earth = bitmap_new(360, 180);
    const Pixel quarter[4] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}};
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 360; ++x) {
            Pixel p = quarter[x / 90];
            const int dim = y >= 90 ? 1 : 2;  // rows count from the bottom: the north is bright
            bitmap_set_pixel(earth.get(), x, y, p.red / dim, p.green / dim, p.blue / dim);
        }
    ASSERT_EQ(bitmap_write(earth.get(), FileSpec{maps.file("earth.png"), ""}), 1);
    BitmapHandle globe = render_scene_text(scene, "globe.png", {{"earth.png", maps.read("earth.png")}});
    ASSERT_TRUE(globe);
    const int cx = bitmap_width(globe.get()) / 2, cy = bitmap_height(globe.get()) / 2;
    struct Seen {
        const char* where;
        int dx, dy;  // dy up
        Pixel want;
    };
    const Seen seen[] = {
        {"north, left: 0 to 90 east", -30, 30, {0, 0, 200}},
        {"north, right: 90 to 180 east", 30, 30, {200, 200, 0}},
        {"south, left", -30, -30, {0, 0, 100}},
        {"south, right", 30, -30, {100, 100, 0}},
    };
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.where);
        Pixel got = pixel_at(globe.get(), cx + s.dx, cy + s.dy);
        EXPECT_EQ(got.red, s.want.red);
        EXPECT_EQ(got.green, s.want.green);
        EXPECT_EQ(got.blue, s.want.blue);
    }
}

// The target ball in the middle, and the horizon on one row from the left
// edge to the right.
TEST(DocScenes, LookAtCameraRecipe) {
    const std::string scene =
        block_after(source_file("docs/language.md"), "### A camera that looks at a point");
    BitmapHandle look = render_scene_text(scene, "look.png");
    ASSERT_TRUE(look);
    const int width = bitmap_width(look.get()), height = bitmap_height(look.get());
    Pixel middle = pixel_at(look.get(), width / 2, height / 2);
    EXPECT_GT(middle.red, 2 * middle.green) << "the ball is not in the middle";
    // The sky's colour, rgb ( 0.5 , 0.7 , 1 ).
    auto sky = [&](int x, int y) {
        Pixel p = pixel_at(look.get(), x, y);
        return p.red == 127 && p.green == 178 && p.blue == 255;
    };
    auto horizon = [&](int x) {
        int y = 0;
        while (y < height && !sky(x, y)) ++y;
        return y;
    };
    const int left = horizon(0), right = horizon(width - 1);
    EXPECT_GT(left, height / 2);
    EXPECT_LT(left, height);
    EXPECT_EQ(left, right);
}

// Seen from far away through a narrow view (nearly without perspective): the
// radius 1 at the bottom, 0.75 half-way up and 0.5 at the top.
TEST(DocScenes, ConeRecipe) {
    const std::string recipe = block_after(source_file("docs/language.md"), "### A cone between two radii");
    ASSERT_NE(recipe.find("set_shape frustum"), std::string::npos);
    const std::string scene = recipe +
        "set_ambient rgb ( 1 , 1 , 1 )\nset_attenuation 1 1\nadd_light xyz ( 0 , 1 , -1000 ) rgb ( 1 , 1 , 1 )\n"
        "render frustum xyz ( 0 , 1 , -1000 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) 0.0015 0.0015 300 300 0 0 "
        "\"cone.png\"\n";
    BitmapHandle cone = render_scene_text(scene, "cone.png");
    ASSERT_TRUE(cone);
    // Row y of the picture is at height 1 + (y - 150) / 100; 100 pixels a unit.
    for (double at : {0.02, 1.0, 1.98}) {
        SCOPED_TRACE(at);
        const int row = static_cast<int>(150 + (at - 1) * 100 + 0.5);
        int first = -1, last = -1;
        for (int x = 0; x < 300; ++x) {
            Pixel p = pixel_at(cone.get(), x, row);
            if (p.red + p.green + p.blue == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        ASSERT_GE(first, 0);
        EXPECT_NEAR((last - first + 1) / 200.0, (4 - at) / 4, 0.015);
    }
}
