// What kessa, kessa-check and kessa-texmap do alike: an input that is not a
// regular file is refused at once with the line that input gets when it is
// missing, a pipe with no writer included, and standard output that cannot
// be written ends the run with status 1 and a line saying so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"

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
