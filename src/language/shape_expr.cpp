/*
 * Parses shape expressions by recursive descent and builds a tree of shapes that the caller owns.
 * Control enters through parse_shape or parse_shape_to_render, and parse_shape_from picks a helper
 * by the token already scanned; the helpers call parse_shape again for their operands.
 * Transformations and resurf change the tree just returned to them in place, which is why a
 * variable met inside an expression is copied first. Depth travels back up through the reference
 * parameters, while the node budget and the default surface live in the ProgramState that the
 * Lexer carries.
 */
#include "language/shape_expr.h"

#include "error.h"
#include "language/colour_expr.h"
#include "language/expr.h"
#include "language/program.h"
#include "language/tree_budget.h"
#include "language/variables.h"

namespace {

// One row for each primitive keyword. Rows are found by position, not by searching, so they must
// stand in Token order: tok_sphere is 37 and tok_plane 24, so sphere has to be row 13 counting
// from 0. The static_assert below proves the number of rows but not their order.
struct PrimitiveForm {
    Token keyword;
    // At most 10, the size of the array in parse_primitive, and no fewer than make reads.
    int arguments;
    Primitive (*make)(const double* n);
};

// clang-format off
const PrimitiveForm primitive_forms[] = {
    {tok_plane, 4, [](const double* n) { return solid_new_plane(n[0], n[1], n[2], n[3]); }},
    {tok_x_lt, 1, [](const double* n) { return solid_new_x_lt(n[0]); }},
    {tok_x_gt, 1, [](const double* n) { return solid_new_x_gt(n[0]); }},
    {tok_y_lt, 1, [](const double* n) { return solid_new_y_lt(n[0]); }},
    {tok_y_gt, 1, [](const double* n) { return solid_new_y_gt(n[0]); }},
    {tok_z_lt, 1, [](const double* n) { return solid_new_z_lt(n[0]); }},
    {tok_z_gt, 1, [](const double* n) { return solid_new_z_gt(n[0]); }},
    {tok_biplane, 5, [](const double* n) { return solid_new_biplane(n[0], n[1], n[2], n[3], n[4]); }},
    {tok_x_in, 2, [](const double* n) { return solid_new_x_in(n[0], n[1]); }},
    {tok_y_in, 2, [](const double* n) { return solid_new_y_in(n[0], n[1]); }},
    {tok_z_in, 2, [](const double* n) { return solid_new_z_in(n[0], n[1]); }},
    {tok_quad, 10, [](const double* n) {
         // The longest form; a primitive with more numbers needs a larger array in
         // parse_primitive.
         return solid_new_quad(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9]); }},
    {tok_ellipsoid, 3, [](const double* n) { return solid_new_ellipsoid(n[0], n[1], n[2]); }},
    {tok_sphere, 1, [](const double* n) { return solid_new_sphere(n[0]); }},
    {tok_x_ell_cyl, 2, [](const double* n) { return solid_new_x_ell_cyl(n[0], n[1]); }},
    {tok_y_ell_cyl, 2, [](const double* n) { return solid_new_y_ell_cyl(n[0], n[1]); }},
    {tok_z_ell_cyl, 2, [](const double* n) { return solid_new_z_ell_cyl(n[0], n[1]); }},
    {tok_x_cyl, 1, [](const double* n) { return solid_new_x_cyl(n[0]); }},
    {tok_y_cyl, 1, [](const double* n) { return solid_new_y_cyl(n[0]); }},
    {tok_z_cyl, 1, [](const double* n) { return solid_new_z_cyl(n[0]); }},
    {tok_x_ell_cone, 2, [](const double* n) { return solid_new_x_ell_cone(n[0], n[1]); }},
    {tok_y_ell_cone, 2, [](const double* n) { return solid_new_y_ell_cone(n[0], n[1]); }},
    {tok_z_ell_cone, 2, [](const double* n) { return solid_new_z_ell_cone(n[0], n[1]); }},
    {tok_x_cone, 1, [](const double* n) { return solid_new_x_cone(n[0]); }},
    {tok_y_cone, 1, [](const double* n) { return solid_new_y_cone(n[0]); }},
    {tok_z_cone, 1, [](const double* n) { return solid_new_z_cone(n[0]); }},
};
// clang-format on
static_assert(sizeof(primitive_forms) / sizeof(primitive_forms[0]) == tok_z_cone - tok_plane + 1,
              "one form per primitive keyword, plane to z_cone");

std::unique_ptr<Shape> parse_primitive(Lexer& lx, const PrimitiveForm& form) {
    expect_token(lx, tok_lparen, "(");
    // Only the first form.arguments entries are ever filled.
    double n[10];
    for (int k = 0; k < form.arguments; ++k) {
        if (k > 0) expect_token(lx, tok_comma, ",");
        n[k] = parse_value(lx);
    }
    // The tail reads the closing parenthesis too, so none is expected here. After the last number
    // the next token is still unread, and it decides between a given surface and the default one.
    auto surface = parse_surface_tail(lx);
    Primitive p = form.make(n);
    return check_alloc(shape_new_leaf(p.kind, p.solid, std::move(surface)));
}

// ( shape , argument ) of trans_x to rot_z: the shape first, then its number.
std::unique_ptr<Shape> shape_and_number(Lexer& lx, int& depth, double& n) {
    // The closing parenthesis is left to the caller, which lets parse_axis_scale reject a zero
    // factor before reading it.
    expect_token(lx, tok_lparen, "(");
    auto shape = parse_shape(lx, depth);
    expect_token(lx, tok_comma, ",");
    n = parse_value(lx);
    return shape;
}

// What a transformation did: the surface copies it made count as held by
// the statement; without the memory for them the run stops.
void account(ProgramState& state, long nodes) {
    // A transformation reports failure as a negative count, so this test has to come before the
    // number is used as an amount to reserve.
    if (nodes < 0) fatal_error("out of memory");
    reserve_tree_nodes(state, nodes);
}

// Serves six keywords: move is shape_translate for trans_x to trans_z and shape_rotate for rot_x
// to rot_z. The depth is that of the operand, since the move adds no node above it.
std::unique_ptr<Shape> parse_axis_move(Lexer& lx, int& depth,
                                       long (*move)(Shape&, Axis, double), Axis axis) {
    double n;
    auto shape = shape_and_number(lx, depth, n);
    expect_token(lx, tok_rparen, ")");
    account(lx.state, move(*shape, axis, n));
    return shape;
}

std::unique_ptr<Shape> parse_trans(Lexer& lx, int& depth) {
    expect_token(lx, tok_lparen, "(");
    auto shape = parse_shape(lx, depth);
    expect_token(lx, tok_comma, ",");
    Xyz by = parse_xyz(lx);
    expect_token(lx, tok_rparen, ")");
    account(lx.state, shape_trans(*shape, by));
    return shape;
}

std::unique_ptr<Shape> parse_scale(Lexer& lx, int& depth) {
    expect_token(lx, tok_lparen, "(");
    auto shape = parse_shape(lx, depth);
    expect_token(lx, tok_comma, ",");
    Xyz factors = parse_xyz(lx);
    // Before the closing parenthesis; -0.0 counts as zero too.
    if (factors.x == 0 || factors.y == 0 || factors.z == 0)
        scene_error(lx, "at least one component of factor is zero");
    expect_token(lx, tok_rparen, ")");
    account(lx.state, shape_scale(*shape, factors));
    return shape;
}

std::unique_ptr<Shape> parse_axis_scale(Lexer& lx, int& depth, Axis axis) {
    double n;
    auto shape = shape_and_number(lx, depth, n);
    // Also catches -0.0, which compares equal to 0.
    if (n == 0) scene_error(lx, "factor is zero");
    expect_token(lx, tok_rparen, ")");
    account(lx.state, shape_scale(*shape, axis, n));
    return shape;
}

// Several operands nest to the left; one operand is the result itself.
std::unique_ptr<Shape> parse_combination(Lexer& lx, int& depth, ShapeKind kind) {
    // union ( a , b , c ) becomes union ( union ( a , b ) , c ): each pass makes the tree so far
    // the left child of a new node. With one operand the loop returns at once and depth stays as
    // parse_shape set it.
    expect_token(lx, tok_lparen, "(");
    auto result = parse_shape(lx, depth);
    for (;;) {
        Token t = next_token(lx);
        if (t == tok_rparen) return result;
        if (t != tok_comma) scene_error(lx, "expected )");
        int right_depth;
        auto right = parse_shape(lx, right_depth);
        result = check_alloc(shape_new_combination(kind, std::move(result), std::move(right)));
        // An operand in this node's chain adds no level (see shape_depth).
        const Shape& node = *result;
        // At this point depth still describes the left child alone. For three primitives the first
        // node has depth 2; if shape_same_chain accepts it as the left child of the second, it
        // counts as 1, the right leaf counts as 1, and the result is 2 again instead of 3.
        int left_levels = shape_same_chain(node, *node.left, true) ? depth - 1 : depth;
        int right_levels = shape_same_chain(node, *node.right, false) ? right_depth - 1 : right_depth;
        int combined = std::max(left_levels, right_levels);
        // Tested before the new level is added, so a depth stored here never exceeds
        // max_tree_depth.
        if (combined >= max_tree_depth) scene_error(lx, "shape nested too deep");
        depth = combined + 1;
    }
}

// No parenthesis is expected after the tail because parse_surface_tail has read it. Without a
// surface, as in resurf ( shape ), the leaves get the default one.
std::unique_ptr<Shape> parse_resurf(Lexer& lx, int& depth) {
    expect_token(lx, tok_lparen, "(");
    auto shape = parse_shape(lx, depth);
    // Every leaf shares the one surface.
    shape_resurf(*shape, parse_surface_tail(lx));
    return shape;
}

std::unique_ptr<Shape> parse_shape_from(Lexer& lx, Token t, int& depth);

}  // namespace

std::shared_ptr<const Surface> default_surface(ProgramState& state) {
    // One for the whole run, shared by every leaf without a surface of its
    // own: its colours are constant, so no transformation ever changes it.
    std::shared_ptr<const Surface>& shared = state.default_surface;
    // The state keeps a reference of its own, so the surface outlives the shapes that use it and
    // later calls return the same one.
    if (!shared) {
        auto diffuse = check_alloc(colour_new_col({0.5, 0.5, 0.5}));
        auto specular = check_alloc(colour_new_col({0.5, 0.5, 0.5}));
        shared = check_alloc(
            surface_new(0.8, 0.8, 0.8, 0, std::move(diffuse), std::move(specular), 100, 1));
    }
    return shared;
}

// On return the closing parenthesis has been consumed in both accepted cases.
std::shared_ptr<const Surface> parse_surface_tail(Lexer& lx) {
    switch (next_token(lx)) {
        case tok_comma: {
            auto surface = parse_surface(lx);
            expect_token(lx, tok_rparen, ")");
            return surface;
        }
        case tok_rparen:
            return default_surface(lx.state);
        default:
            scene_error(lx, "surface definition, surface variable or ) expected");
    }
}

namespace {

// Takes the token as an argument because the Lexer has no pushback and parse_shape_to_render must
// look at it first. The guard counts this level for as long as its operands are being parsed.
std::unique_ptr<Shape> parse_shape_from(Lexer& lx, Token t, int& depth) {
    NestingGuard guard(lx);
    // Right for a primitive; the other cases overwrite it from their operand or variable.
    depth = 1;
    // Relies on the primitive tokens being contiguous from tok_plane to tok_z_cone.
    if (t >= tok_plane && t <= tok_z_cone) return parse_primitive(lx, primitive_forms[t - tok_plane]);
    switch (t) {
        case tok_ident: {
            const Variable& v = lookup_typed_variable(lx, lx.ident_text, VarType::shape);
            depth = v.depth;
            // Reserved before the copy is made, so the budget is consulted before the memory is
            // taken. The amount is the variable's shape nodes alone, as statement_set_shape
            // recorded them.
            reserve_tree_nodes(lx.state, v.copy_nodes);
            return check_alloc(shape_copy(*v.shape));
        }
        case tok_trans: return parse_trans(lx, depth);
        case tok_trans_x: return parse_axis_move(lx, depth, shape_translate, Axis::x);
        case tok_trans_y: return parse_axis_move(lx, depth, shape_translate, Axis::y);
        case tok_trans_z: return parse_axis_move(lx, depth, shape_translate, Axis::z);
        case tok_rot_x: return parse_axis_move(lx, depth, shape_rotate, Axis::x);
        case tok_rot_y: return parse_axis_move(lx, depth, shape_rotate, Axis::y);
        case tok_rot_z: return parse_axis_move(lx, depth, shape_rotate, Axis::z);
        case tok_scale: return parse_scale(lx, depth);
        case tok_scale_x: return parse_axis_scale(lx, depth, Axis::x);
        case tok_scale_y: return parse_axis_scale(lx, depth, Axis::y);
        case tok_scale_z: return parse_axis_scale(lx, depth, Axis::z);
        case tok_union: return parse_combination(lx, depth, ShapeKind::union_);
        case tok_isect: return parse_combination(lx, depth, ShapeKind::isect);
        case tok_diff: return parse_combination(lx, depth, ShapeKind::diff);
        case tok_sdiff: return parse_combination(lx, depth, ShapeKind::sdiff);
        case tok_extent: return parse_combination(lx, depth, ShapeKind::extent);
        case tok_resurf: return parse_resurf(lx, depth);
        default:
            scene_error(lx, "expected a shape specification");
    }
}

}  // namespace

std::unique_ptr<Shape> parse_shape(Lexer& lx, int& depth) {
    return parse_shape_from(lx, next_token(lx), depth);
}

std::unique_ptr<Shape> parse_shape(Lexer& lx) {
    int depth;
    return parse_shape(lx, depth);
}

// The result refers either to the variable's own tree, leaving made untouched, or to the tree in
// made, so the caller must keep made alive while using it. Only a lone identifier takes the first
// way; a variable inside a transformation or combination is still copied.
const Shape& parse_shape_to_render(Lexer& lx, std::unique_ptr<Shape>& made) {
    Token t = next_token(lx);
    if (t == tok_ident)
        return *lookup_typed_variable(lx, lx.ident_text, VarType::shape).shape;
    int depth;
    made = parse_shape_from(lx, t, depth);
    return *made;
}
