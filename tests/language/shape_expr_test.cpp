/*
 * Builds shapes, colours and surfaces from scene text and inspects the trees that result: how
 * combinations nest, which parts are shared or copied, and how many nodes are held. Statements run
 * on a ProgramState define variables, and expressions parsed later on the same state draw on them.
 * Surfaces taken from variables are shared by pointer, while shapes and colours are copied, and
 * the budget tests at the end rely on that difference for their counts.
 */
#include "language/shape_expr.h"

#include <gtest/gtest.h>

#include <regex>

#include "colour/bitmap.h"
#include "error.h"
#include "cli/cli_runner.h"
#include "language/colour_expr.h"
#include "language/program.h"
#include "language/statements.h"
#include "language/string_lexer.h"
#include "language/variables.h"

namespace {

void run(ProgramState& state, const std::string& text) {
    StringLexer lx(state, text);
    run_statements(*lx);
}

std::unique_ptr<Shape> shape_of(ProgramState& state, const std::string& text) {
    StringLexer lx(state, text);
    return parse_shape(*lx);
}

// The name must be defined, as find_variable gives -1 for one that is not.
Variable& variable_named(ProgramState& state, const char* name) {
    return variable_at(state, find_variable(state, name));
}

const Shape& variable_shape(ProgramState& state, const char* name) {
    return *variable_named(state, name).shape;
}

}  // namespace

TEST(ShapeExpr, OneOperandYieldsItself) {
    ProgramState state;
    run(state, "set_shape a sphere(2)");
    auto s = shape_of(state, "union ( a )");
    ASSERT_EQ(s->kind, ShapeKind::sphere);
    EXPECT_EQ(s->solid.sphere.radius, 2);
}

TEST(ShapeExpr, CombinationsNestToTheLeft) {
    ProgramState state;
    run(state, "set_shape a sphere(1) set_shape b sphere(2) set_shape c sphere(3)");
    // This is (a - b) - c: the outer right operand has radius 3, and the inner diff holds 1 and 2.
    auto s = shape_of(state, "diff ( a , b , c )");
    ASSERT_EQ(s->kind, ShapeKind::diff);
    EXPECT_EQ(s->right->solid.sphere.radius, 3);
    ASSERT_EQ(s->left->kind, ShapeKind::diff);
    EXPECT_EQ(s->left->left->solid.sphere.radius, 1);
    EXPECT_EQ(s->left->right->solid.sphere.radius, 2);
}

TEST(ShapeExpr, SurfacesAreShared) {
    ProgramState state;
    run(state, "set_surf s surf(0.1, 0.2, 0.3, 0.4, col(rgb(1,0,0)), col(rgb(0,1,0)), 5, 1.5)\n"
               "set_shape a sphere(1, s)");
    auto plain = shape_of(state, "sphere ( 1 )");
    const Surface& d = *plain->surface;
    EXPECT_EQ(d.ka, 0.8);
    EXPECT_EQ(d.kd, 0.8);
    EXPECT_EQ(d.ks, 0.8);
    EXPECT_EQ(d.kt, 0);
    EXPECT_EQ(d.phong, 100);
    EXPECT_EQ(d.rindex, 1);
    EXPECT_EQ(d.diffuse->rgb.r, 0.5);
    EXPECT_NE(d.diffuse.get(), d.specular.get());

    // Both operands carry s with ka 0.1, and resurf without a surface puts the default in its
    // place, so 0.8 is expected.
    auto resurfaced = shape_of(state, "resurf ( union ( a , sphere ( 2 , s ) ) )");
    for (const Shape* leaf : {resurfaced->left.get(), resurfaced->right.get()}) {
        EXPECT_EQ(leaf->surface->ka, 0.8);
        EXPECT_EQ(leaf->surface->diffuse->rgb.r, 0.5);
    }
    // One default surface for the run, shared by every leaf without one.
    EXPECT_EQ(resurfaced->left->surface.get(), resurfaced->right->surface.get());
    EXPECT_EQ(resurfaced->left->surface.get(), plain->surface.get());
    // The variable's shape kept its own surface, which its copies share.
    auto copied = shape_of(state, "union ( a , a )");
    EXPECT_EQ(copied->left->surface.get(), variable_shape(state, "a").surface.get());
    EXPECT_EQ(copied->right->surface.get(), variable_shape(state, "a").surface.get());
    EXPECT_EQ(variable_shape(state, "a").surface.get(), variable_named(state, "s").surface.get());
    EXPECT_EQ(variable_shape(state, "a").surface->ka, 0.1);
    EXPECT_EQ(variable_shape(state, "a").surface->specular->rgb.g, 1);
}

TEST(ShapeExpr, TransformationsLeaveVariablesAlone) {
    ProgramState state;
    run(state, "set_shape a sphere(1)");
    auto moved = shape_of(state, "trans ( a , xyz ( 1 , 2 , 3 ) )");
    EXPECT_EQ(moved->solid.sphere.centre.y, 2);
    EXPECT_EQ(variable_shape(state, "a").solid.sphere.centre.y, 0);
    // The sphere moves to (1, 0, 0) first, and the quarter turn about y then takes it to (0, 0,
    // -1).
    auto turned = shape_of(state, "rot_y ( trans_x ( a , 1 ) , rad ( 90 ) )");
    EXPECT_NEAR(turned->solid.sphere.centre.z, -1, 1e-11);
    auto scaled = shape_of(state, "scale ( a , xyz ( 2 , 2 , 2 ) )");
    EXPECT_EQ(scaled->kind, ShapeKind::sphere);
    EXPECT_EQ(scaled->solid.sphere.radius, 2);
    // A scale that differs between axes no longer leaves a sphere, so the kind changes to quad.
    auto stretched = shape_of(state, "scale_x ( a , 2 )");
    EXPECT_EQ(stretched->kind, ShapeKind::quad);
}

TEST(ColourExpr, FieldOffsetsAreTruncated) {
    ProgramState state;
    TempDir dir;
    BitmapHandle picture = bitmap_new(2, 2);
    std::string name = dir.file("pic.bmp");
    ASSERT_EQ(bitmap_write(picture.get(), split_file_spec(name)), 1);
    picture.reset();
    StringLexer lx(state, "col_field2d ( 2.7 , -1.5 , \"" + dir.file("pic.bmp") + "\" )");
    auto c = parse_colour(*lx);
    ASSERT_EQ(c->kind, ColourKind::col_field2d);
    EXPECT_EQ(c->offset[0], 2);
    // Truncation goes towards zero: -1.5 becomes -1, where rounding down would give -2.
    EXPECT_EQ(c->offset[1], -1);
    EXPECT_EQ(c->bitmap.use_count(), 1);
}

TEST(ColourExpr, VariablesAreCopiedDeeply) {
    ProgramState state;
    run(state, "set_col red col(rgb(1,0,0)) set_surf s surf(1,1,1,0, red, col_nomove(red), 1, 1)");
    const Colour& red = *variable_named(state, "red").colour;
    const Surface& s = *variable_named(state, "s").surface;
    // A colour in a surface is a copy even when it comes from a variable, so the address differs
    // and the value does not.
    EXPECT_NE(s.diffuse.get(), &red);
    EXPECT_EQ(s.diffuse->rgb.r, 1);
    EXPECT_EQ(s.specular->kind, ColourKind::col_nomove);
    EXPECT_NE(s.specular->child.get(), &red);
}

namespace {

// Gives the error text, or an empty string when the statements ran without one. What was defined
// before the failure stays in state for the caller to look at.
std::string failure_of(ProgramState& state, const std::string& text) {
    try {
        run(state, text);
    } catch (const KessaError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TreeBudget, DoublingThroughVariablesStopsCleanly) {
    ProgramState state;
    state.tree_node_budget = 5000;
    std::string scene = "set_shape s0 sphere(1)\n";
    // Each shape holds two copies of the one before and a union node, so s1 has 3 nodes, s2 has 7
    // and s20 would have 2097151. s0 to s10 need 4083 together and s11 another 4095, more than the
    // budget.
    for (int i = 1; i <= 20; ++i)
        scene += "set_shape s" + std::to_string(i) + " union(s" + std::to_string(i - 1) + ", s" +
                 std::to_string(i - 1) + ")\n";
    EXPECT_EQ(failure_of(state, scene), "kessa: out of memory");
    // Stopped near the budget, not far beyond it.
    EXPECT_LE(state.live_tree_nodes, 5000);
    EXPECT_GT(state.live_tree_nodes, 1000);
}

TEST(TreeBudget, ResurfacingWithADeepColourHoldsItOnce) {
    ProgramState state;
    state.tree_node_budget = 20000;
    std::string deep = "col(rgb(1,1,1))";
    for (int i = 0; i < 300; ++i) deep = "col_nomove(" + deep + ")";
    // a has 4 spheres and 3 unions, 7 nodes; b has 8 copies of it and 7 more unions, 56 + 7 = 63.
    const std::string setup = "set_shape a union(sphere(1), sphere(2), sphere(3), sphere(4))\n"
                              "set_shape b union(a, a, a, a, a, a, a, a)\n";
    // 32 leaves share one surface of two colours of 301 levels: 603 nodes
    // besides the 63 shape nodes, held once by each of c and d.
    EXPECT_EQ(failure_of(state, setup + "set_shape c resurf(b, surf(1,1,1,0, " + deep + ", " +
                                    deep + ", 1, 1))\nset_shape d resurf(b, surf(1,1,1,0, " + deep +
                                    ", " + deep + ", 1, 1))\n"),
              "");
    EXPECT_NE(find_variable(state, "d"), -1);
    EXPECT_EQ(variable_named(state, "d").nodes, 63 + 603);
    // Moving a surface with a moving frame copies it for every leaf that
    // moves: 32 copies of 603 nodes do not fit.
    std::string remapped = "col_remap(xyz(0,0,0), xyz(1,0,0), xyz(0,1,0), xyz(0,0,1), " + deep + ")";
    // a, b, c and d already hold at least 7 + 63 + 666 + 666 = 1402 of the 20000 nodes, so 32 x
    // 603 = 19296 more go over.
    EXPECT_EQ(failure_of(state, "set_shape e trans_x(resurf(b, surf(1,1,1,0, " + remapped + ", " +
                                    deep + ", 1, 1)), 1)\n"),
              "kessa: out of memory");
    EXPECT_EQ(find_variable(state, "e"), -1);
}

TEST(TreeBudget, ColourAndSurfaceVariablesAreCounted) {
    std::string deep = "col(rgb(1,1,1))";
    for (int i = 0; i < 299; ++i) deep = "col_nomove(" + deep + ")";
    // 300 colour nodes and a surface of 601: 901 of the 5000 are held from
    // the start, so 13 more copies of c fit; s is shared, never copied.
    const std::string setup = "set_col c " + deep + "\nset_surf s surf(1,1,1,0, c, c, 1, 1)\n";
    // Each # becomes the index, so every line defines a new name and none fails as a redefinition.
    auto many = [](const std::string& line, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::regex_replace(line, std::regex("#"), std::to_string(i));
        return text;
    };
    std::string spheres = "sphere(1, s)";
    for (int i = 0; i < 9; ++i) spheres += ", sphere(1, s)";
    struct Case {
        const char* name;
        std::string text;
        const char* last_defined;  // the last variable that was stored
    };
    // On top of the 901 nodes, 13 copies of 300 make 4801 and a 14th would make 5101, so k12 is
    // the last. In the second case each surface adds 300 + 1 + 1 = 302, which gives 4827 and then
    // 5129.
    const Case cases[] = {
        {"colour copied line after line", many("set_col k# c\n", 40), "k12"},
        {"colour copied into surfaces", many("set_surf t# surf(1,1,1,0, c, col(rgb(0,0,0)), 1, 1)\n", 40), "t12"},
        // Shared, not copied: all of them fit.
        {"surface shared line after line", many("set_surf t# s\n", 40), "t39"},
        {"surface shared by the primitives of one shape", "set_shape x union(" + spheres + ")\n", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramState state;
        state.tree_node_budget = 5000;
        // The first letter of the name decides what is expected: names starting with s are the
        // shared cases that fit, so a new case must be named to match.
        const bool fits = c.name[0] == 's';
        EXPECT_EQ(failure_of(state, setup + c.text), fits ? "" : "kessa: out of memory");
        // The 19 are the 10 spheres and 9 unions of x; sharing s adds no nodes.
        EXPECT_LE(state.live_tree_nodes, fits ? 901 + 19 : 5000);
        EXPECT_EQ(state.variables.back().name, c.last_defined);
    }
}
