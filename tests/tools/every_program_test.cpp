// What kessa and its second programs do alike: an input that is not a
// regular file is refused at once with the line that input gets when it is
// missing, a pipe with no writer included, and standard output that cannot
// be written ends the run with status 1 and a line saying so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "io/standard_output.h"

namespace {

// Long enough for any of these runs; a program still waiting then has hung.
constexpr unsigned give_up_seconds = 120;

struct Program {
    const char* name;
    const char* binary;
};

const Program kessa{"kessa", KESSA_BINARY};
const Program check{"kessa-check", KESSA_CHECK_BINARY};
const Program texmap{"kessa-texmap", KESSA_TEXMAP_BINARY};
const Program watch{"kessa-watch", KESSA_WATCH_BINARY};
const Program anim{"kessa-anim", KESSA_ANIM_BINARY};

struct InputCase {
    const char* name;
    std::vector<Program> programs;
    std::string scene;              // t.scn, when not empty
    std::vector<std::string> args;  // the programs' arguments
    std::string pipe;               // made with mkfifo, and no process writes to it
    std::string err;
};

}  // namespace

TEST(EveryProgram, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    const std::vector<InputCase> cases = {
        {"pipe as the scene file", {kessa, check}, "", {"p.scn"}, "p.scn",
         "kessa: can't open p.scn\n"},
        {"pipe as an include", {kessa, check}, "include \"p.inc\"\n", {"t.scn"}, "p.inc",
         "kessa: can't open p.inc\n"},
        {"pipe as a picture", {kessa, check}, "set_col c col_field2d(0, 0, \"p.png,x=1\")\n",
         {"t.scn"}, "p.png", "t.scn(1): unable to read bitmap p.png\n"},
        {"pipe as a texture map", {kessa, check},
         "set_col c col_field3d(1, 1, 1, \"p.tex\")\n", {"t.scn"}, "p.tex",
         "t.scn(1): unable to read 3d texture-map p.tex\n"},
        {"pipe as a slice", {texmap}, "", {"m.tex", "p.png"}, "p.png",
         "kessa-texmap: unable to read bitmap p.png\n"},
        {"device as the scene file", {kessa, check}, "", {"/dev/zero"}, "",
         "kessa: can't open /dev/zero\n"},
        {"device as an include", {kessa, check}, "include \"/dev/null\"\n", {"t.scn"}, "",
         "kessa: can't open /dev/null\n"},
    };
    for (const InputCase& c : cases) {
        for (const Program& program : c.programs) {
            SCOPED_TRACE(std::string(c.name) + ", " + program.name);
            TempDir dir;
            if (!c.scene.empty()) dir.write("t.scn", c.scene);
            if (!c.pipe.empty()) {
                ASSERT_EQ(mkfifo(dir.file(c.pipe).c_str(), 0600), 0);
            }
            CliResult r = run_program(program.binary, dir, c.args, {"", give_up_seconds});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
            EXPECT_FALSE(dir.exists("m.tex"));
        }
    }
}

namespace {

std::string render_into(const std::string& file, int render_type) {
    return "render sphere(1) xyz(0,0,-5) xyz(0,0,1) xyz(0,1,0) rad(20) rad(20) 24 16 1 " +
           std::to_string(render_type) + " \"" + file + "\"\n";
}

struct OutputCase {
    const char* name;
    Program program;
    std::string scene;               // t.scn
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> files;  // written as a run to a file writes them
};

}  // namespace

// Lines lost on the way out fail the run, once every image is written; an
// error of kessa's has its line already and keeps it alone. kessa-check's
// listing is its own, and its loss is told after the scenes' lines.
TEST(EveryProgram, StandardOutputThatCannotBeWrittenFailsTheRun) {
    const std::vector<OutputCase> cases = {
        {"a render", kessa, render_into("a.png", 0), {"t.scn"}, 1,
         "kessa: unable to write standard output\n", {"a.png"}},
        {"renders of both kinds", kessa, render_into("a.png", 0) + render_into("b.bmp", 1),
         {"t.scn"}, 1, "kessa: unable to write standard output\n", {"a.png", "b.bmp"}},
        {"an error after a render", kessa, render_into("a.png", 0) + "set_value", {"t.scn"}, 1,
         "t.scn(2): expected new identifier\n", {"a.png"}},
        {"nothing to write", kessa, "set_value a 1\n", {"t.scn"}, 0, "", {}},
        {"kessa-check writes nothing there", check, render_into("a.png", 0), {"t.scn"}, 0, "",
         {}},
        {"nor does kessa-texmap", texmap, "", {"m.tex", "--noise", "4", "4", "2", "2", "7"}, 0,
         "", {"m.tex"}},
        {"kessa-check's listing", check, render_into("a.png", 0), {"--files", "t.scn"}, 1,
         "kessa-check: unable to write standard output\n", {}},
        {"kessa-check's rules", check, render_into("a.png", 0), {"--deps", "t.scn"}, 1,
         "kessa-check: unable to write standard output\n", {}},
        {"a listing up to an error", check, render_into("a.png", 0) + "set_value",
         {"--files", "t.scn"}, 1,
         "t.scn(2): expected new identifier\nkessa-check: unable to write standard output\n", {}},
        {"kessa-check's help", check, "", {"--help"}, 1,
         "kessa-check: unable to write standard output\n", {}},
        {"kessa-texmap's version", texmap, "", {"--version"}, 1,
         "kessa-texmap: unable to write standard output\n", {}},
        {"kessa-watch's help", watch, "", {"--help"}, 1,
         "kessa-watch: unable to write standard output\n", {}},
        {"kessa-anim's version", anim, "", {"--version"}, 1,
         "kessa-anim: unable to write standard output\n", {}},
        {"kessa-anim's frames", anim, render_into("a.png", 0), {"t.scn", "2", "v=t"}, 1,
         "kessa-anim: unable to write standard output\n", {"a_0000.png", "a_0001.png"}},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir full, plain;
        for (const TempDir* dir : {&full, &plain})
            if (!c.scene.empty()) dir->write("t.scn", c.scene);
        CliResult r = run_program(c.program.binary, full, c.args, {"/dev/full", give_up_seconds});
        CliResult usual = run_program(c.program.binary, plain, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // Run as usual, the same but for the lost lines.
        const std::string lost = std::string(c.program.name) + ": unable to write standard output\n";
        const bool lost_only = c.err == lost;
        const bool lost_too = !lost_only && c.err.size() > lost.size() &&
                              c.err.compare(c.err.size() - lost.size(), lost.size(), lost) == 0;
        EXPECT_EQ(usual.err, lost_only ? "" : lost_too ? c.err.substr(0, c.err.size() - lost.size())
                                                       : c.err);
        EXPECT_EQ(usual.status, lost_only ? 0 : c.status);
        for (const std::string& file : c.files) {
            EXPECT_TRUE(full.exists(file)) << file;
            EXPECT_EQ(full.read(file), plain.read(file)) << file;
        }
    }
}

TEST(EveryProgram, TheLineNamesTheProgram) {
    std::FILE* lost = std::fopen("/dev/full", "w");
    std::FILE* kept = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(lost, nullptr);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(err, nullptr);
    std::fputs("a line\n", lost);
    std::fputs("a line\n", kept);
    EXPECT_TRUE(standard_output_finished("kessa-texmap", kept, err));
    EXPECT_FALSE(standard_output_finished("kessa-check", lost, err));
    // Asked again, the lost line is still lost.
    EXPECT_FALSE(standard_output_finished("kessa-check", lost, err));
    std::rewind(err);
    char text[200] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, err);
    EXPECT_EQ(std::string(text, n),
              "kessa-check: unable to write standard output\n"
              "kessa-check: unable to write standard output\n");
    for (std::FILE* f : {lost, kept, err}) std::fclose(f);
}
