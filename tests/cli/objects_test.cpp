// Colours, surfaces, shapes and render statements, seen from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "language/lexer.h"

namespace {

// One scene fragment with the whole error text it must give. The expected exit status is not
// stored, since run_cases derives it from err.
struct Case {
    const char* name;
    std::string scene;
    std::string err;  // empty: the file runs to its end with status 0
};

const char* const prelude =
    "set_shape a sphere(1) set_shape b trans_x(sphere(1), 3) set_shape c z_lt(0)\n"
    "set_surf s surf(0.1, 0.7, 0.3, 0, col(rgb(1,0,0)), col(rgb(1,1,1)), 20, 1)\n";

// Runs each scene behind the prelude. The checks are EXPECT, so a failing case does not stop those
// after it, and the trace names the case.
void run_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliResult r = run_scene(prelude + c.scene);
        // The whole error text is compared, so a second message after the expected one also fails
        // the case.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    }
}

// Builds the text of an expression wrapped in itself: open "f(", inner "x", close ")" and 2 levels
// give "f(f(x))". An open that holds two parentheses, such as "union(isect(", adds two levels of
// nesting per count.
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

// A render statement on a line of its own, with size holding width and height as scene text, so
// that a caller can pass fractions such as "64.5 10.9". Depth and type are fixed at 3 and 0. The
// newline at the end lets calls be joined while the line numbers stay predictable.
std::string render_of(const std::string& shape, const std::string& size, const std::string& file) {
    return "render " + shape + " xyz(0,0,-5) xyz(0,0,1) xyz(0,1,0) rad(20) rad(20) " + size +
           " 3 0 \"" + file + "\"\n";
}

}  // namespace

TEST(ColourExpressions, Errors) {
    // Some scenes stop before their closing parenthesis on purpose: the missing bitmap must be
    // reported before the parser goes on to look for the ")". The two comma cases differ as well:
    // a bitmap name loses what follows its comma, while a texture map name keeps it.
    run_cases({
        {"col takes an rgb triple", "set_col x col ( 1 , 0 , 0 )", "t.scn(3): rgb colour vector expected\n"},
        {"a comma after every matrix element", "set_col x col_mat2d ( 1 , 0 , 0 , 1 col(rgb(1,1,1)) )",
         "t.scn(3): expected ,\n"},
        {"bitmap name without quotes", "set_col x col_field2d ( 0 , 0 , missing.bmp )",
         "t.scn(3): expected input bitmap filename\n"},
        {"missing bitmap before the closing parenthesis", "set_col x col_field2d ( 0 , 0 , \"missing.bmp\"",
         "t.scn(3): unable to read bitmap missing.bmp\n"},
        {"options are cut from the name", "set_col x col_field2d ( 0 , 0 , \"pic.bmp,quality=5,x\" )",
         "t.scn(3): unable to read bitmap pic.bmp\n"},
        {"texture map without quotes", "set_col x col_field3d ( 0 , 0 , 0 , m )",
         "t.scn(3): expected input 3d texture-map filename\n"},
        {"missing texture map keeps its whole name", "set_col x col_field3d ( 0 , 0 , 0 , \"m.tex,a\" )",
         "t.scn(3): unable to read 3d texture-map m.tex,a\n"},
        {"a shape is not a colour", "set_col x a", "t.scn(3): expected colour variable\n"},
        {"no colour at all", "set_col x 1", "t.scn(3): colour definition or colour variable expected\n"},
        {"surface needs surf", "set_surf x col(rgb(1,1,1))",
         "t.scn(3): surface definition or surface variable expected\n"},
        {"a colour where a number is needed", "set_col k col(rgb(1,1,1)) set_value n k",
         "t.scn(3): expected value variable\n"},
        {"every kind parses",
         "set_col k col(rgb(1,0.5,0)) set_col m col_mat3d(1,0,0, 0,1,0, 0,0,1, col_mat2d(0,1,1,0,"
         "col_sph(1,1,1, col_cyl(1,2,3, col_remap(xyz(0,0,0),xyz(1,0,0),xyz(0,1,0),xyz(0,0,1),"
         "col_interp2(col_interp1(col_interp0(col_nomove(k))))))))) "
         "set_surf t surf(1,1,1,1, m, k, 1, 1.5)", ""},
    });
}

TEST(ShapeExpressions, Errors) {
    // The zero checks on scale factors are exact: -0.0 counts as zero, but 1e-9 is accepted. The
    // cases that end without their last ")" show that a zero factor is reported before the missing
    // parenthesis is noticed.
    run_cases({
        {"surface expected after a comma", "set_shape x sphere ( 1 , )",
         "t.scn(3): surface definition or surface variable expected\n"},
        {"surface or ) expected", "set_shape x sphere ( 1 2 )",
         "t.scn(3): surface definition, surface variable or ) expected\n"},
        {"operands need commas", "set_shape x union ( a b )", "t.scn(3): expected )\n"},
        {"zero scale before the parenthesis", "set_shape x scale ( a , xyz ( 1 , 0 , 1 )",
         "t.scn(3): at least one component of factor is zero\n"},
        {"negative zero scale", "set_shape x scale ( a , xyz ( 1 , -0.0 , 1 ) )",
         "t.scn(3): at least one component of factor is zero\n"},
        {"tiny scale is accepted", "set_shape x scale ( a , xyz ( 1 , 1e-9 , 1 ) )", ""},
        {"zero factor on one axis", "set_shape x scale_y ( a , 0", "t.scn(3): factor is zero\n"},
        {"not a shape", "set_shape x xyz(1,1,1)", "t.scn(3): expected a shape specification\n"},
        {"a surface is not a shape", "set_shape x s", "t.scn(3): expected shape variable\n"},
        {"transformations need their argument", "set_shape x trans(a, 1)", "t.scn(3): vector expected\n"},
        {"every form parses",
         "set_shape x union(plane(1,0,0,1), x_lt(1,s), x_gt(1), y_lt(1), y_gt(1), z_lt(1), z_gt(1),"
         " biplane(0,1,0,1,-1), x_in(0,1), y_in(0,1), z_in(0,1),"
         " quad(1,1,1,0,0,0,0,0,0,-1), ellipsoid(1,2,3), sphere(1), x_ell_cyl(1,2), y_ell_cyl(1,2),"
         " z_ell_cyl(1,2), x_cyl(1), y_cyl(1), z_cyl(1), x_ell_cone(1,2), y_ell_cone(1,2),"
         " z_ell_cone(1,2), x_cone(1), y_cone(1), z_cone(1))\n"
         "set_shape y isect(diff(sdiff(extent(a, b), c), a), resurf(trans(a, xyz(1,2,3)), s), resurf(b))\n"
         "set_shape z rot_x(rot_y(rot_z(trans_x(trans_y(trans_z(scale(scale_x(scale_y(scale_z(y,2),2),2),"
         " xyz(1,2,3)),1),1),1),1),1),1)", ""},
    });
}

// Every keyword from resurf to extent begins a shape and no other does:
// a shape keyword the parser does not take (a builtin added to the lexer
// and its table, but not to the parse) is named here. The form's own
// parenthesis is on line 2, so an error about its operand, or its numbers,
// is on line 3; a word that begins no shape is refused on line 1.
TEST(ShapeExpressions, EveryShapeKeywordBeginsAShape) {
    // The line is 1 because these scenes run without the prelude and have the keyword on their
    // first line.
    const std::string refused = "t.scn(1): expected a shape specification\n";
    for (int k = 0; k < keyword_count; ++k) {
        // keyword_names starts at first_keyword, so place k in the table belongs to token
        // first_keyword + k.
        const int token = first_keyword + k;
        SCOPED_TRACE(keyword_names[k]);
        CliResult r = run_scene(std::string("set_shape x ") + keyword_names[k] + "\n(\n");
        // Even a shape keyword fails here, as the text ends just after its opening parenthesis;
        // only the message tells the two groups apart.
        EXPECT_EQ(r.status, 1);
        // Relies on the shape keywords standing together in the token order, with resurf first and
        // extent last. A keyword of another sort placed between them would fail here.
        if (token >= tok_resurf && token <= tok_extent)
            EXPECT_NE(r.err, refused);
        else
            EXPECT_EQ(r.err, refused);
    }
}

TEST(Nesting, DeepExpressionsAndTrees) {
    std::string colour_levels = "set_col c0 col(rgb(1,1,1))\n";
    for (int i = 1; i <= 11; ++i)
        colour_levels += "set_col c" + std::to_string(i) + " " +
                         nested("col_nomove(", "c" + std::to_string(i - 1), ")", 999) + "\n";
    // A chain is one level, however long: the levels are unions and
    // intersections nested in turn, 998 to a line.
    std::string shape_levels = "set_shape s0 sphere(1)\n";
    for (int i = 1; i <= 11; ++i)
        shape_levels += "set_shape s" + std::to_string(i) + " " +
                        nested("union(isect(", "s" + std::to_string(i - 1), ",a),a)", 499) + "\n";
    // Eleven lines of 999 further operands, each starting from the union before, make 10990
    // operands in all. Counted as one level per operand this would pass 10000, so the case fails
    // if a chain is ever measured that way.
    std::string chains = "set_shape s0 sphere(1)\n";
    for (int i = 1; i <= 11; ++i) {
        chains += "set_shape s" + std::to_string(i) + " union(s" + std::to_string(i - 1);
        for (int k = 0; k < 999; ++k) chains += ",a";
        chains += ")\n";
    }
    // The limit on one expression is tested apart from the limit on a finished tree: 997 wrappers
    // in one expression pass and 1000 fail, whereas the deeper trees are built up through
    // variables.
    run_cases({
        {"colours nested 1000 deep in one expression",
         "set_col x " + nested("col_nomove(", "col(rgb(1,1,1))", ")", 997), ""},
        {"colours nested 1001 deep", "set_col x " + nested("col_nomove(", "col(rgb(1,1,1))", ")", 1000),
         "t.scn(3): expression nested too deep\n"},
        {"shapes nested 1001 deep", "set_shape x " + nested("trans_x(", "a", ",1)", 1000),
         "t.scn(3): expression nested too deep\n"},
        {"colour trees deeper than 10000", colour_levels, "t.scn(14): colour nested too deep\n"},
        {"shape trees deeper than 10000", shape_levels, "t.scn(14): shape nested too deep\n"},
        {"a union chain of 11000 operands is one level", chains, ""},
    });
}

TEST(Nesting, InterpolationsInAChain) {
    // interp0, interp1 and interp2 in turn, levels in all.
    auto interpolated = [](const std::string& inner, int levels) {
        std::string s = inner;
        // Wraps from the inside out, so 2 levels give col_interp1(col_interp0(inner)).
        for (int i = 0; i < levels; ++i) s = "col_interp" + std::to_string(i % 3) + "(" + s + ")";
        return s;
    };
    const std::string sixteen = interpolated("col(rgb(1,0,0))", 16);
    // The limit of 16 counts the interpolations on the way down a tree, wherever they were
    // written. Eight in ca and eight in cb add up to 16 and pass, and the col_cyl, col_nomove and
    // col_mat2d nodes around them do not count. A variable does not start the count afresh: one
    // more around sixteen is refused on the line that adds it.
    run_cases({
        {"16 still render",
         "set_col x " + sixteen + "\n" +
             render_of("sphere(1, surf(0.5, 0.5, 0, 0, x, x, 1, 1))", "4 3", "i.png"),
         ""},
        {"17 in one expression", "set_col x " + interpolated("col(rgb(1,0,0))", 17),
         "t.scn(3): colour interpolation nested too deep\n"},
        {"16 through a variable, with other nodes between",
         "set_col ca " + interpolated("col(rgb(1,0,0))", 8) + "\nset_col cb " +
             interpolated("col_cyl(1, 1, 1, col_nomove(ca))", 8) +
             "\nset_col cc col_mat2d(1, 0, 0, 1, cb)",
         ""},
        {"a 17th around a variable",
         "set_col ca " + sixteen + "\nset_col cb col_nomove(ca)\nset_col cc col_interp2(cb)",
         "t.scn(5): colour interpolation nested too deep\n"},
        {"17 inside a surface", "set_surf s2 surf(1, 1, 1, 0, col(rgb(1,1,1)), col_interp0(" + sixteen +
                                    "), 1, 1)",
         "t.scn(3): colour interpolation nested too deep\n"},
    });
}

// Writes its whole scene itself, without the prelude, and follows it from the text to a pixel of
// the image.
TEST(Render, TheFirstScene) {
    TempDir dir;
    dir.write("t.scn",
              "set_col red col ( rgb ( 1 , 0 , 0 ) )\n"
              "set_surf shiny surf ( 0.1 , 0.7 , 0.3 , 0 , red , red , 20 , 1 )\n"
              "set_shape ball sphere ( 1 , shiny )\n"
              "add_light xyz ( 10 , 10 , -10 ) rgb ( 1 , 1 , 1 )\n"
              "set_ambient rgb ( 0.2 , 0.2 , 0.2 )\n"
              "render ball xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 )\n"
              "  rad ( 20 ) rad ( 20 ) 320 200 3 0 \"ball.ppm\"\n");
    CliResult r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // what the program prints after "started " is left unchecked.
    EXPECT_EQ(r.out.rfind("Require 1 intersection lists, each of 2 intersections\nball.ppm, started ", 0), 0u)
        << r.out;
    std::string name = dir.file("ball.ppm");
    BitmapHandle image = bitmap_read(split_file_spec(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bitmap_width(image.get()), 320);
    EXPECT_EQ(bitmap_height(image.get()), 200);
    unsigned char red, green, blue;
    // The middle of a 320 x 200 image, where the ball at the origin is seen. Both colours of its
    // surface are pure red, so green must be exactly 0 whatever the lighting, while red need only
    // be above 0.
    bitmap_get_pixel(image.get(), 160, 100, red, green, blue);
    EXPECT_GT(red, 0);
    EXPECT_EQ(green, 0);
}

TEST(Render, ArgumentsAndCopies) {
    TempDir dir;
    dir.write("t.scn", std::string(prelude) + render_of("a", "64.5 10.9", "one.ppm") +
                           render_of("a", "64 10", "two.ppm") +
                           "render a xyz(0,0,-5) xyz(0,0,1) xyz(0,1,0) 1 1 4 4 1 0 three.ppm\n");
    CliResult r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t.scn(5): expected output filename\n");
    // The variable's shape survives the first render and renders the same again.
    EXPECT_EQ(dir.read("one.ppm"), dir.read("two.ppm"));
    std::string name = dir.file("one.ppm");
    BitmapHandle image = bitmap_read(split_file_spec(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(bitmap_width(image.get()), 64);
    // 10.9 became 10, so a fractional size is cut down and not rounded.
    EXPECT_EQ(bitmap_height(image.get()), 10);
}

// Ten lines add 100 spheres each to s0, giving 1001 in one union built up through variables.
TEST(Render, AUnionChainOfAThousandSpheres) {
    std::string scene = "set_shape s0 sphere(0.01)\n";
    for (int i = 1; i <= 10; ++i) {
        scene += "set_shape s" + std::to_string(i) + " union(s" + std::to_string(i - 1);
        // The centres run from x = 100 to x = 1099 in steps of 1, so spheres of radius 0.01 never
        // touch.
        for (int k = 0; k < 100; ++k) scene += ", trans_x(sphere(0.01), " + std::to_string(i * 100 + k) + ")";
        scene += ")\n";
    }
    scene += render_of("s10", "4 4", "chain.ppm");
    TempDir dir;
    dir.write("t.scn", scene);
    CliResult r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    // For n separate spheres the line gives 2n - 1 lists of 2n intersections: 1 and 2 for the
    // single ball of TheFirstScene, 2001 and 2002 for the 1001 here.
    EXPECT_EQ(r.out.rfind("Require 2001 intersection lists, each of 2002 intersections\n", 0), 0u) << r.out;
    EXPECT_TRUE(dir.exists("chain.ppm"));
}

// Ten thousand spheres in one union: the sizing rules ask for about 10 GB of
// lists per thread, more than a render may have under a 3 GB address-space
// limit, but the fold needs a few. The "Require" line still gives the sizing
// rules' numbers.
TEST(Render, AUnionTooLargeToRecurseThroughStillRenders) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    // The address-space limit is set by an outside program, so without it the test has nothing to
    // check and is skipped.
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit";
    std::string scene = "set_surf s surf(0.2, 0.8, 0, 0, col(rgb(1,1,1)), col(rgb(1,1,1)), 1, 1)\n"
                        "add_light xyz(0, 0, -10) rgb(1, 1, 1)\nset_shape u union(sphere(0.01, s)";
    // Starts at 1 because the first sphere is already in the opening text, which makes 9999 in
    // all. The others fill a grid one unit apart, 100 to a row: k = 5051 gives x = 51 - 50 = 1 and
    // y = 50 - 50 = 0.
    for (int k = 1; k < 9999; ++k)
        scene += ",\n trans(sphere(0.01, s), xyz(" + std::to_string(k % 100 - 50) + ", " +
                 std::to_string(k / 100 - 50) + ", 0))";
    scene += ")\n" + render_of("u", "8 8", "big.ppm");
    TempDir dir;
    dir.write("t.scn", scene);
    // 3221225472 is 3 x 1024 x 1024 x 1024 bytes. prlimit sets it as the address-space limit and
    // then runs kessa on the scene under it.
    CliResult r = run_program("/usr/bin/prlimit", dir, {"--as=3221225472", KESSA_BINARY, "t.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With 9999 spheres, 2n - 1 and 2n are 19997 and 19998, which multiply to about 400 million
    // intersections. The line must still report them although the render cannot have set aside
    // that much.
    EXPECT_EQ(r.out.rfind("Require 19997 intersection lists, each of 19998 intersections\n", 0), 0u)
        << r.out.substr(0, 200);
    EXPECT_TRUE(dir.exists("big.ppm"));
}
