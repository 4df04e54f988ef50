// Each run of a scene has a ProgramState of its own: two scenes that define
// the same names, checked or run in one process, one after the other or at
// once on two threads, each see only their own variables and settings.
#include "language/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <ostream>
#include <string>
#include <thread>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "error.h"
#include "language/scene_check.h"
#include "language/scene_file.h"
#include "pixo/file_spec.h"

namespace {

// A sphere before a background, under the same names in every scene made
// here; only the values differ, and what each scene should give.
struct SceneCase {
    const char* name;
    int width;
    const char* sky;       // the background, as an rgb expression
    const char* ending;    // what follows the render
    const char* stops_on;  // the line after the scene's name, or empty when it passes
    const char* seen_sky;  // the background as a checked render sees it
    const char* corner;    // the pixel the run writes in the image's corner
};

// Defining size again fails in b's own table, after its render.
const SceneCase scene_cases[] = {
    {"a", 40, "rgb(1, 0, 0)", "", "", "1.000000,0.000000,0.000000", "255,0,0"},
    {"b", 56, "rgb(0, 0, 1)", "set_value size 1\n", "(6): redefinition of identifier size",
     "0.000000,0.000000,1.000000", "0,0,255"},
};

std::string image_of(const TempDir& dir, const SceneCase& c) {
    return dir.file(std::string(c.name) + ".bmp");
}

std::string write_scene(const TempDir& dir, const SceneCase& c) {
    const std::string scene = std::string(c.name) + ".scn";
    dir.write(scene, "set_value size " + std::to_string(c.width) + "\nset_rgb sky " + c.sky +
                         "\nset_background sky\nset_shape thing sphere(1)\n"
                         "render thing xyz(0, 0, -5) xyz(0, 0, 1) xyz(0, 1, 0) rad(20) rad(20) "
                         "size 30 1 0 \"" +
                         image_of(dir, c) + "\"\n" + c.ending);
    return dir.file(scene);
}

// What one run of a scene gave: the line it stopped on (empty when it
// passed) and what its render made: in check mode what it would make, in a
// run what it printed up to the clock of its progress line, and the image.
struct Answer {
    std::string line;
    std::string render;
    std::string image;  // the bytes of the image file
};

bool operator==(const Answer& a, const Answer& b) {
    return a.line == b.line && a.render == b.render && a.image == b.image;
}

void PrintTo(const Answer& a, std::ostream* os) {
    *os << "line \"" << a.line << "\", render \"" << a.render << "\", image of " << a.image.size()
        << " bytes";
}

class RenderSeen : public SceneObserver {
public:
    void render_checked(const Lexer&, unsigned long line, const Scene& scene, const Camera&,
                        const ImageSpec& image) override {
        const Rgb& sky = scene.background;
        seen += "line " + std::to_string(line) + ": " + std::to_string(image.width) + "x" +
                std::to_string(image.height) + " on " + std::to_string(sky.r) + "," +
                std::to_string(sky.g) + "," + std::to_string(sky.b) + " to " + image.file_spec;
    }
    std::string seen;
};

std::string contents(std::FILE* f) {
    std::string bytes;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    return bytes;
}

enum class Mode { check, run };

Answer answer_of(Mode mode, const std::string& scene, const std::string& image) {
    Answer a;
    if (mode == Mode::check) {
        RenderSeen seen;
        a.line = check_scene_file(scene, &seen);
        a.render = seen.seen;
        return a;
    }
    ProgramState state;
    std::FILE* out = std::tmpfile();
    state.sandbox.render_output = {out, 2};
    try {
        process_scene_file(state, scene);
    } catch (const KessaError& e) {
        a.line = e.what();
    }
    a.render = contents(out);
    a.render = a.render.substr(0, a.render.find(", started"));
    std::fclose(out);
    if (std::FILE* f = std::fopen(image.c_str(), "rb")) {
        a.image = contents(f);
        std::fclose(f);
    }
    return a;
}

// The width of the image and the pixel in its corner, where the background shows.
std::string width_and_corner(const std::string& image) {
    BitmapHandle b = bitmap_read(split_file_spec(image));
    if (!b) return "no image";
    unsigned char r, g, bl;
    bitmap_get_pixel(b.get(), 0, 0, r, g, bl);
    return std::to_string(bitmap_width(b.get())) + " wide, corner " + std::to_string(r) + "," +
           std::to_string(g) + "," + std::to_string(bl);
}

// The answer as a run in folder from would give it in folder to.
Answer moved(Answer a, const TempDir& from, const TempDir& to) {
    for (std::string* text : {&a.line, &a.render})
        for (size_t at = 0; (at = text->find(from.path(), at)) != std::string::npos;
             at += to.path().size())
            text->replace(at, from.path().size(), to.path());
    return a;
}

}  // namespace

TEST(ProgramState, ScenesWithTheSameNamesKeepTheirOwnState) {
    for (Mode mode : {Mode::check, Mode::run}) {
        SCOPED_TRACE(mode == Mode::check ? "checked" : "run");
        // One after the other in one process.
        TempDir first;
        Answer answers[2];
        for (int k = 0; k < 2; ++k) {
            const SceneCase& c = scene_cases[k];
            SCOPED_TRACE(c.name);
            const std::string scene = write_scene(first, c);
            const Answer& a = answers[k] = answer_of(mode, scene, image_of(first, c));
            EXPECT_EQ(a.line, *c.stops_on ? scene + c.stops_on : "");
            if (mode == Mode::check) {
                EXPECT_EQ(a.render, "line 5: " + std::to_string(c.width) + "x30 on " + c.seen_sky +
                                        " to " + image_of(first, c));
            } else {
                EXPECT_EQ(a.render, "Require 1 intersection lists, each of 2 intersections\n" +
                                        image_of(first, c));
                EXPECT_EQ(width_and_corner(image_of(first, c)),
                          std::to_string(c.width) + " wide, corner " + c.corner);
            }
        }

        // At once on two threads, each scene in a folder of its own: the
        // same answers, but for the folder.
        for (int round = 0; round < 4; ++round) {
            TempDir dirs[2];
            std::string scenes[2];
            for (int k = 0; k < 2; ++k) scenes[k] = write_scene(dirs[k], scene_cases[k]);
            Answer at_once[2];
            std::latch start(2);
            auto run = [&](int k) {
                start.arrive_and_wait();
                at_once[k] = answer_of(mode, scenes[k], image_of(dirs[k], scene_cases[k]));
            };
            std::thread a(run, 0), b(run, 1);
            a.join();
            b.join();
            for (int k = 0; k < 2; ++k) EXPECT_EQ(moved(at_once[k], dirs[k], first), answers[k]);
        }
    }
}
