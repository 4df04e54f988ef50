// kessa-anim's parts on their own: the frame arithmetic and its messages,
// the numbers written for kessa, the make rules read from kessa-check, and
// the quoting of job scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "tools/anim/anim_error.h"
#include "tools/anim/frame_expr.h"
#include "tools/anim/frame_values.h"
#include "tools/anim/job_script.h"
#include "tools/anim/scene_files.h"

namespace {

// Calls kessa-anim's functions directly on tables of small inputs and compares exact values,
// messages and lists; only the quoting test starts another program. Each table loop puts its row's
// text or name into SCOPED_TRACE, so that a failure tells which row it came from. The error tests
// place ADD_FAILURE straight after the call that should throw, so reaching it means that nothing
// was thrown, and the handler then compares the whole message. Wording, character positions and
// the order of listed files are therefore all part of what is checked.
constexpr double pi = std::numbers::pi;

// Parses and evaluates in one step, so a parse error leaves it as an exception. t is not worked
// out from frame and frames: a caller that wants them to agree must pass matching numbers, such as
// 0.5, 3 and 6.
double eval(const std::string& text, double t, double frame = 0, double frames = 1) {
    FrameVars vars;
    vars.t = t;
    vars.frame = frame;
    vars.frames = frames;
    return frame_expr_eval(frame_expr_parse(text), vars);
}

struct ValueCase {
    const char* text;
    double t;
    double expected;
};

TEST(FrameExpr, Values) {
    // The rows fix precedence and grouping as well as the functions. 2 ^ 3 ^ 2 groups from the
    // right, 2 ^ 9 = 512, where grouping from the left would give 64; -2 ^ 2 negates after the
    // power; 10 - 4 - 3 groups from the left. % keeps the sign of its left side, so -7 % 3 is -1,
    // and round(2.5) goes up to 3.
    const ValueCase cases[] = {
        {"t", 0.25, 0.25},
        {"2*pi*t", 0.3, 2 * pi * 0.3},
        {"1 + 2 * 3", 0, 7},
        {"(1 + 2) * 3", 0, 9},
        {"10 - 4 - 3", 0, 3},
        {"12 / 3 / 2", 0, 2},
        {"7 % 3", 0, 1},
        {"-7 % 3", 0, -1},
        {"2 ^ 3 ^ 2", 0, 512},
        {"2 ** 10", 0, 1024},
        {"-2 ^ 2", 0, -4},
        {"2 ^ -1", 0, 0.5},
        {"--3", 0, 3},
        {"+t", 0.5, 0.5},
        {"1e3 + .5 + 2.5E-1", 0, 1000.75},
        {"sin(pi / 2)", 0, 1},
        {"cos(2*pi*t)", 0.125, std::cos(2 * pi * 0.125)},
        {"atan2(1, 1) * 4", 0, pi},
        {"sqrt(2) * sqrt(2)", 0, std::sqrt(2.0) * std::sqrt(2.0)},
        {"min(t, 0.5) + max(t, 0.5)", 0.2, 0.7},
        {"clamp(3 * t, 0, 1)", 0.9, 1},
        {"lerp(10, 20, t)", 0.25, 12.5},
        {"mod(5.5, 2)", 0, 1.5},
        {"floor(t * 10) + ceil(0.1) + round(2.5) + trunc(-1.5) + abs(-2)", 0.37, 3 + 1 + 3 - 1 + 2},
        {"exp(log(3)) + log10(1000) + log2(8) + cbrt(27)", 0, std::exp(std::log(3.0)) + 3 + 3 + 3},
        {"e", 0, std::numbers::e},
        {"  t\t* 2 ", 0.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // EXPECT_EQ allows doubles no tolerance, so an expected value that is not exact has to be
        // written with the same operations as the expression, as 2 * pi * 0.3 is.
        EXPECT_EQ(eval(c.text, c.t), c.expected);
    }
}

TEST(FrameExpr, FrameNames) {
    EXPECT_EQ(eval("frame", 0.5, 3, 6), 3);
    EXPECT_EQ(eval("frames - frame", 0.5, 3, 6), 3);
    EXPECT_EQ(eval("frame / frames", 0.5, 3, 6), 0.5);
}

// The evaluator does not treat these as errors; it is frame_values that refuses such results, with
// the assignment and frame in its message.
TEST(FrameExpr, InfiniteAndNotANumberResultsAreIeee) {
    EXPECT_TRUE(std::isinf(eval("1 / t", 0)));
    EXPECT_TRUE(std::isnan(eval("sqrt(t - 1)", 0)));
}

// Shared by the expression and assignment tables; message is the complete text of what(), not a
// part to search for.
struct ErrorCase {
    const char* text;
    const char* message;
};

TEST(FrameExpr, Errors) {
    // Positions count from 1 and include blanks: in "1 + )" the bracket is at index 4 and is
    // reported as character 5. Input that stops too early is reported as "at the end" instead. An
    // unknown function is named before its arguments are looked at, so __import__('os') does not
    // complain about the quote.
    const ErrorCase cases[] = {
        {"", "the expression is empty"},
        {"2*", "expected a number, a name or ( at the end"},
        {"2 3", "\"3\" at character 3 not expected"},
        {"(1 + 2", "expected ) at the end"},
        {"1 + )", "expected a number, a name or ( at \")\" at character 5"},
        {"x + 1", "unknown name x (the names are t, frame, frames, pi and e)"},
        {"sine(t)", "unknown function sine"},
        {"sin", "sin is a function: write sin ( ... )"},
        {"sin(1, 2)", "sin takes 1 argument, not 2"},
        {"atan2(1)", "atan2 takes 2 arguments, not 1"},
        {"pow(1, 2", "expected , or ) at the end"},
        {"1e999", "the number 1e999 is out of range"},
        {".", "expected a number at \".\" at character 1"},
        {"t; rm -rf /", "\";\" at character 2 not expected"},
        {"__import__('os')", "unknown function __import__"},
        {"2 $ 3", "\"$\" at character 3 not expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            frame_expr_parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const FrameExprError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(FrameExpr, DeepNestingStopsWithAMessage) {
    // A parser that recurses for each bracket could run out of stack on input this deep; the limit
    // turns that into an ordinary error.
    std::string deep(100000, '(');
    try {
        frame_expr_parse(deep + "1" + std::string(100000, ')'));
        ADD_FAILURE() << "parsed";
    } catch (const FrameExprError& e) {
        EXPECT_EQ(std::string(e.what()), "nested more than 200 levels deep");
    }
    // Signs nest without any bracket, so they need a bound too. 150 of them stay under the limit
    // of 200, and being an even number they cancel to give 1.
    std::string minus(100000, '-');
    EXPECT_THROW(frame_expr_parse(minus + "1"), FrameExprError);
    EXPECT_EQ(eval(std::string(150, '-') + "1", 0), 1);
}

// kessa reads a number token with the C conversion; whatever kessa-anim
// writes must come back as the same double and fit kessa's number tokens.
TEST(FrameValues, NumberTextReadsBackExactly) {
    const double values[] = {0,
                             -0.0,
                             1,
                             -1,
                             0.1,
                             1.0 / 3,
                             2 * pi * 0.7,
                             1e-7,
                             -3.5e-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             123456789012345678.0,
                             1e21};
    for (double v : values) {
        std::string text = number_text(v);
        SCOPED_TRACE(text);
        EXPECT_LE(text.size(), 51u);
        // Shuts out inf, nan, hexadecimal digits, blanks and a decimal comma, as well as a capital
        // E.
        EXPECT_EQ(text.find_first_not_of("0123456789+-.e"), std::string::npos);
        char* end = nullptr;
        double back = std::strtod(text.c_str(), &end);
        // strtod leaves end at the first character it did not use, so a terminator there shows
        // that the whole text was read as one number.
        EXPECT_EQ(*end, '\0');
        // Compares bytes because == holds between 0 and -0.0 and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
    }
}

TEST(FrameValues, Wrapper) {
    std::vector<Assignment> a = {parse_assignment("angle=2*pi*t"), parse_assignment("lift=t/2")};
    // Frames count from 0, so frame 1 of 4 has t = 1/4 and lift is 0.125. The values keep the
    // order of the assignments and stand before the include, so that they are set by the time the
    // scene is read.
    EXPECT_EQ(frame_wrapper(a, frame_values(a, 1, 4), 1, 4, "spin.scn"),
              "; frame 1 of 4, t = 0.25\n"
              "set_value angle " + number_text(2 * pi * 0.25) + "\n"
              "set_value lift 0.125\n"
              "include \"spin.scn\"\n");
}

TEST(FrameValues, NamesKessaCannotDefineAreRefused) {
    // Every message starts with the argument as given, including those that pass on an expression
    // error. The long name has 31 characters, one over the limit; the 30-character name below is
    // accepted.
    const ErrorCase cases[] = {
        {"angle", "angle: expected NAME=EXPR"},
        {"=1", "=1: a name is missing before the ="},
        {"2x=1", "2x=1: 2x is not a name kessa reads (a letter or _, then letters, digits and _)"},
        {"a-b=1", "a-b=1: a-b is not a name kessa reads (a letter or _, then letters, digits and _)"},
        {"render=1", "render=1: render is a keyword of the scene language"},
        {"rad=1", "rad=1: rad is a keyword of the scene language"},
        {"a234567890123456789012345678901=1",
         "a234567890123456789012345678901=1: a234567890123456789012345678901 is longer than 30 characters"},
        {"a=", "a=: the expression is empty"},
        {"a=t+", "a=t+: expected a number, a name or ( at the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_assignment(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const AnimError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(parse_assignment("_a1_=1").name, "_a1_");
    EXPECT_EQ(parse_assignment("a23456789012345678901234567890=1").name.size(), 30u);
    // The expression's text is kept as typed, leading blank included.
    EXPECT_EQ(parse_assignment("x= 2 * t").text, " 2 * t");
}

TEST(FrameValues, ValuesNoSceneCouldTakeAreRefused) {
    // The same assignment passes or fails by frame: at frame 1 of 4 it is 1 / (0.25 - 0.5) = -4,
    // at frame 2 it divides by zero.
    std::vector<Assignment> a = {parse_assignment("s=1/(t-0.5)")};
    EXPECT_NO_THROW(frame_values(a, 1, 4));
    try {
        frame_values(a, 2, 4);
        ADD_FAILURE() << "accepted";
    } catch (const AnimError& e) {
        EXPECT_EQ(std::string(e.what()), "s=1/(t-0.5) is infinite at frame 2 (t = 0.5)");
    }
    // At frame 0 this is log(-1), which is not a number and is refused just as an infinity is.
    std::vector<Assignment> b = {parse_assignment("s=log(t-1)")};
    EXPECT_THROW(frame_values(b, 0, 4), AnimError);
}

struct ListingCase {
    const char* name;
    std::string text;
    std::vector<std::string> reads, writes;
};

// kessa-check --files as it lists a scene: the scene's own line left out,
// options dropped from pictures and images, escapes read back.
TEST(SceneFiles, FileListings) {
    // Each line holds a kind, the name as the scene writes it and the resolved path, parted by
    // tabs. The result takes the middle field: images go to writes, the other kinds after the
    // scene line to reads, in listed order. A file that is both read and written appears in both.
    const ListingCase cases[] = {
        {"the tower",
         "scene\t/s/w.scn\t/s/w.scn\ninclude\ttower.scn\t/s/tower.scn\ninclude\tcommon.inc\t/s/common.inc\n"
         "picture\tchecker.bmp\t/s/checker.bmp\ntexture-map\tmarble.tex\t/s/marble.tex\n"
         "image\ttower.png\t/s/tower.png\nimage\ttower_up.png\t/s/tower_up.png\n",
         {"tower.scn", "common.inc", "checker.bmp", "marble.tex"}, {"tower.png", "tower_up.png"}},
        {"options after a comma",
         "scene\ta.scn\t/s/a.scn\npicture\tp.png,x=1\t/s/p.png\nimage\tout.png,compression=9\t/s/out.png\n",
         {"p.png"}, {"out.png"}},
        {"blanks, absolute names and escapes",
         "scene\t/my scenes/a.scn\t/my scenes/a.scn\ninclude\tmy parts.inc\t/my scenes/my parts.inc\n"
         "picture\t/pics/tab\\there.png\t/pics/tab\\there.png\nimage\tback\\\\slash.png\t/s/back\\\\slash.png\n"
         "image\tline\\nend.png\t/s/line\\nend.png\n",
         {"my parts.inc", "/pics/tab\there.png"}, {"back\\slash.png", "line\nend.png"}},
        {"read and written", "scene\ta.scn\t/s/a.scn\npicture\tout/p.ppm\t/s/out/p.ppm\nimage\tout/p.ppm\t/s/out/p.ppm\n",
         {"out/p.ppm"}, {"out/p.ppm"}},
        {"the scene alone, no newline at the end", "scene\ta.scn\t/s/a.scn", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SceneFiles> f = parse_file_listing(c.text);
        // ASSERT rather than EXPECT, since the lines below dereference f. A scene that lists no
        // files still has a value, with two empty lists, which differs from a text that is no
        // listing.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->reads, c.reads);
        EXPECT_EQ(f->writes, c.writes);
    }
    // Whatever is not such a listing gives none: kessa-anim then shows the
    // frames the whole of the scene's folder.
    const std::string not_listings[] = {
        "",
        "include\tx.inc\t/s/x.inc\n",                          // no scene line first
        "scene\ta.scn\t/s/a.scn\nshader\tx\t/s/x\n",            // a kind never printed
        "scene\ta.scn\t/s/a.scn\ninclude\tx.inc\n",             // two fields
        "scene\ta.scn\t/s/a.scn\ninclude\tx\\q.inc\t/s/x.inc\n",  // no such escape
        "KESSA ?= kessa\na.png: a.scn\n",                        // make rules
    };
    // One bad line spoils the whole listing, even after a good scene line; it is not skipped,
    // which would leave a list with a file missing.
    for (const std::string& text : not_listings) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_file_listing(text).has_value());
    }
}

TEST(JobScript, QuotingKeepsEveryCharacter) {
    const std::string texts[] = {"plain", "it's", "$(touch x)", "`x`", "a b\tc", "new\nline", "\\", "'", ""};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // A new folder for each text, so that an out or x from an earlier round cannot decide this
        // one.
        TempDir dir;
        // printf %s adds no newline and leaves backslashes in its argument alone, so out holds
        // exactly what the shell made of the quoted word.
        dir.write("q.sh", "printf %s " + shell_quote(text) + " > out\n");
        CliResult r = run_program("/bin/bash", dir, {"q.sh"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("out"), text);
        // x would appear if the shell had run the $(touch x) text instead of passing it on.
        EXPECT_FALSE(dir.exists("x"));
    }
}

}  // namespace
