// Every row of colour_kinds, seen from outside: its keyword parses, renders,
// is copied through a variable and moved with its shape, and a kind with a
// child counts in the depth and interpolation limits as its row says. A new
// kind needs its scene text below (-Wswitch asks for it).
#include "colour/colour_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "cli/cli_runner.h"

namespace {

// The kind's keyword with its arguments; @ stands for the child.
std::string scene_text(ColourKind kind) {
    switch (kind) {
        case ColourKind::col: return "col(rgb(0.2, 0.4, 0.6))";
        case ColourKind::col_nomove: return "col_nomove(@)";
        case ColourKind::col_interp0: return "col_interp0(@)";
        case ColourKind::col_interp1: return "col_interp1(@)";
        case ColourKind::col_interp2: return "col_interp2(@)";
        case ColourKind::col_field2d: return "col_field2d(3, 5, \"checker.bmp\")";
        case ColourKind::col_field3d: return "col_field3d(1, 2, 3, \"marble.tex\")";
        case ColourKind::col_remap:
            return "col_remap(xyz(0.5, 0, 0), xyz(0.25, 0, 0), xyz(0, 0.25, 0.1), xyz(0, 0, 0.25), @)";
        case ColourKind::col_cyl: return "col_cyl(0.1, 0.05, 1, @)";
        case ColourKind::col_sph: return "col_sph(0.1, 0.1, 1, @)";
        case ColourKind::col_mat2d: return "col_mat2d(8, 2, -2, 8, @)";
        case ColourKind::col_mat3d: return "col_mat3d(8, 0, 0, 0, 0, 8, 0, 8, 0, @)";
    }
    return "";
}

const char* const leaf = "col_field2d(0, 0, \"checker.bmp\")";

// The kind around itself levels times, inner at the bottom.
std::string nested(ColourKind kind, const std::string& inner, int levels) {
    const std::string text = scene_text(kind);
    const std::string::size_type at = text.find('@');
    if (at == std::string::npos) return text;
    std::string s;
    for (int i = 0; i < levels; ++i) s += text.substr(0, at);
    s += inner;
    for (int i = 0; i < levels; ++i) s += text.substr(at + 1);
    return s;
}

std::string with_child(ColourKind kind, const std::string& child) { return nested(kind, child, 1); }

std::map<std::string, std::string> pictures() {
    const std::string examples = kessa_source_dir() + "/examples/";
    return {{"checker.bmp", read_file(examples + "checker.bmp")},
            {"marble.tex", read_file(examples + "marble.tex")}};
}

std::string render(const std::string& shape, const std::string& file) {
    return "render " + shape + " xyz(0, 0, -5) xyz(0, 0, 1) xyz(0, 1, 0) rad(20) rad(15) 16 12 3 0 \"" +
           file + "\"\n";
}

}  // namespace

// A colour used through a variable is a copy of the variable's; it must
// render as the same text written out where it is used.
TEST(ColourKeywords, EveryKindRendersTheSameCopiedAndWrittenOut) {
    const auto files = pictures();
    for (const ColourKindRow& row : colour_kinds) {
        SCOPED_TRACE(row.name);
        const std::string text = with_child(row.kind, leaf);
        const std::string written = "surf(0.3, 0.7, 0.2, 0, " + text + ", " + text + ", 20, 1)";
        TempDir dir;
        for (const auto& [name, bytes] : files) dir.write(name, bytes);
        dir.write("t.scn", "add_light xyz(10, 10, -10) rgb(1, 1, 1)\n"
                           "set_col c " + text + "\n"
                           "set_surf s surf(0.3, 0.7, 0.2, 0, c, c, 20, 1)\n" +
                               render("sphere(1, s)", "copied.ppm") +
                               render("sphere(1, " + written + ")", "written.ppm") +
                               render("rot_y(trans_x(sphere(1, s), 0.5), 0.3)", "copied_moved.ppm") +
                               render("rot_y(trans_x(sphere(1, " + written + "), 0.5), 0.3)",
                                      "written_moved.ppm"));
        CliResult r = run_kessa(dir, {"t.scn"});
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        const std::string copied = dir.read("copied.ppm");
        EXPECT_FALSE(copied.empty());
        EXPECT_EQ(copied, dir.read("written.ppm"));
        EXPECT_EQ(dir.read("copied_moved.ppm"), dir.read("written_moved.ppm"));
    }
}

// Each node with a child is a level of the tree, through variables too; a
// node that interpolates is also one of the 16 interpolations a chain may
// hold, and any other is not.
TEST(ColourKeywords, EveryKindWithAChildCountsInTheLimits) {
    const auto files = pictures();
    for (const ColourKindRow& row : colour_kinds) {
        if (row.children == 0) continue;
        SCOPED_TRACE(row.name);
        std::string scene, err;
        if (row.interpolates) {
            scene = "set_col a " + nested(row.kind, leaf, 16) + "\nset_col b " + with_child(row.kind, "a");
            err = "t.scn(2): colour interpolation nested too deep\n";
        } else {
            scene = "set_col a " + nested(ColourKind::col_interp0, leaf, 16) + "\nset_col b " +
                    with_child(row.kind, "a") + "\nset_col c0 " + leaf + "\n";
            // 900 levels a line: c11 is 9901 levels deep, c12 would be 10801.
            for (int i = 1; i <= 12; ++i)
                scene += "set_col c" + std::to_string(i) + " " +
                         nested(row.kind, "c" + std::to_string(i - 1), 900) + "\n";
            err = "t.scn(15): colour nested too deep\n";
        }
        CliResult r = run_scene(scene, files);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
    }
}

// colours.scn is the example of every kind of colour.
TEST(ColourKeywords, TheColoursExampleShowsEveryKind) {
    const std::string examples = kessa_source_dir() + "/examples/";
    const std::string text =
        std::regex_replace(read_file(examples + "colours.scn") + read_file(examples + "common.inc"),
                           std::regex(";[^\n]*"), "");
    ASSERT_FALSE(text.empty());
    for (const ColourKindRow& row : colour_kinds) {
        const std::regex used(std::string(R"((^|[^A-Za-z0-9_]))") + row.name + R"(\s*\()");
        EXPECT_TRUE(std::regex_search(text, used)) << row.name;
    }
}
