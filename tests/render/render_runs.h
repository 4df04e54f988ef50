// Small renders for the tests of the pixel loops and the entry points: a
// scene lit by its ambient term alone, a camera along +z, a render whose
// output lines are captured, pixels read back, and the output as a terminal
// shows it with its times masked.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <regex>
#include <string>
#include <utility>

#include "colour/bitmap.h"
#include "render/captured_output.h"
#include "render/pixel_bytes.h"
#include "render/render.h"
#include "support/scene_builders.h"

namespace render_runs {

inline const Rgb red{1, 0, 0};
inline const Rgb green{0, 1, 0};

// At the origin, looking along +z with +y up.
inline const Camera along_z{
    .eye = {0, 0, 0}, .forward = {0, 0, 1}, .up = {0, 1, 0}, .h_angle = 0.5, .v_angle = 0.4};

// Lit by its ambient term alone, with attenuation off: hits show the
// diffuse colour exactly.
inline Scene flat_scene() {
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

inline Rendered render(const Scene& scene, RayCounts& counts, Shape& root, const Camera& cam,
                       int width, int height, int depth, int type, int threads = 0,
                       const std::string& spec = "t.png") {
    CapturedOutput out;
    RenderOutput output{out.file(), threads};
    BitmapHandle image =
        render_image(scene, counts, root, cam, {width, height, depth, type, spec}, output);
    return Rendered{std::move(image), out.text()};
}

inline PixelBytes pixel(const Bitmap* b, int x, int y) {
    PixelBytes p;
    bitmap_get_pixel(b, x, y, p.red, p.green, p.blue);
    return p;
}

inline bool is(PixelBytes p, int r, int g, int b) {
    return p.red == r && p.green == g && p.blue == b;
}

inline std::string mask_times(const std::string& text) {
    std::string masked = std::regex_replace(text, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
    return std::regex_replace(masked, std::regex("took \\d+s"), "took Ns");
}

// The progress line as a terminal leaves it.
inline std::string as_shown(const std::string& written) {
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

// The busy scene, 20 pixels wide at depth 2, rendered by the loop of
// render_type on 1 and on 4 threads: each time its output lines, the times
// masked, must match form and show the percentages in order.
inline void expect_progress(int render_type, int height, const std::string& spec,
                            const std::string& form, std::initializer_list<const char*> percents) {
    Scene scene;
    auto root = busy_scene(scene);
    Camera cam = along_z;
    cam.eye = {0, 0.5, -2};
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        RayCounts counts;
        Rendered r = render(scene, counts, *root, cam, 20, height, 2, render_type, threads, spec);
        std::string masked = mask_times(r.out);
        EXPECT_TRUE(std::regex_match(masked, std::regex(form))) << masked;
        size_t at = 0;
        for (const char* percent : percents) {
            at = masked.find(std::string("\b") + percent, at);
            EXPECT_NE(at, std::string::npos) << percent;
        }
    }
}

}  // namespace render_runs
