// The plain pixel loop through render_image: its progress line.
#include "render/plain.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "render/render_runs.h"
#include "support/scene_builders.h"

using namespace render_runs;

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
