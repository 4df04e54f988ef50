/*
 * Evaluates numeric, vector and rgb expressions while reading them, so the result is a plain value
 * and no tree is built. Each parser switches on one token: an identifier is looked up under the
 * type wanted, and a keyword reads its bracketed arguments by calling the parsers again. All three
 * share the nesting count in the lexer, so a rad inside an xyz inside a trans adds up against one
 * limit.
 */
#include "language/expr.h"

#include "geometry/axis.h"
#include "language/variables.h"

namespace {

// ( p , n ) after a vector keyword.
void vector_and_number(Lexer& lx, Xyz& p, double& n) {
    expect_token(lx, tok_lparen, "(");
    p = parse_xyz(lx);
    expect_token(lx, tok_comma, ",");
    n = parse_value(lx);
    expect_token(lx, tok_rparen, ")");
}

// ( p , q ) after trans or scale.
void two_vectors(Lexer& lx, Xyz& p, Xyz& q) {
    expect_token(lx, tok_lparen, "(");
    p = parse_xyz(lx);
    expect_token(lx, tok_comma, ",");
    q = parse_xyz(lx);
    expect_token(lx, tok_rparen, ")");
}

// ( n , n , n ) after xyz or rgb.
void three_numbers(Lexer& lx, double& a, double& b, double& c) {
    expect_token(lx, tok_lparen, "(");
    // Separate statements fix the reading order, which C++ leaves open for the arguments of a
    // single call.
    a = parse_value(lx);
    expect_token(lx, tok_comma, ",");
    b = parse_value(lx);
    expect_token(lx, tok_comma, ",");
    c = parse_value(lx);
    expect_token(lx, tok_rparen, ")");
}

}  // namespace

double parse_value(Lexer& lx) {
    // Held until return, so in rad(rad(1)) the innermost number is read at three levels.
    NestingGuard guard(lx);
    switch (next_token(lx)) {
        case tok_ident:
            return lookup_typed_variable(lx, lx.ident_text, VarType::value).value;
        case tok_number:
            return lx.number_value;
        // rad(90) gives 90 * 3.14159265359 / 180, about 1.5708.
        case tok_rad: {
            expect_token(lx, tok_lparen, "(");
            double degrees = parse_value(lx);
            expect_token(lx, tok_rparen, ")");
            // Product first, then the quotient.
            return degrees * degree_pi / 180;
        }
        default:
            scene_error(lx, "number or numeric variable expected");
    }
}

namespace {

// Works on its own copy of p: (1, 2, 3) moved along y by 5 gives (1, 7, 3).
Xyz moved_along(Xyz p, Axis axis, double n) {
    xyz_along(p, axis) += n;
    return p;
}

Xyz scaled_along(Xyz p, Axis axis, double n) {
    xyz_along(p, axis) *= n;
    return p;
}

// ( vector , number ), the vector changed along or about one axis.
Xyz parse_axis_vector(Lexer& lx, Xyz (*change)(Xyz, Axis, double), Axis axis) {
    Xyz p;
    double n;
    vector_and_number(lx, p, n);
    // The number reaches change as written; a rotation's angle is not converted here.
    return change(p, axis, n);
}

}  // namespace

Xyz parse_xyz(Lexer& lx) {
    NestingGuard guard(lx);
    Xyz p, q;
    switch (next_token(lx)) {
        case tok_ident:
            return lookup_typed_variable(lx, lx.ident_text, VarType::xyz_vector).xyz;
        case tok_xyz:
            three_numbers(lx, p.x, p.y, p.z);
            return p;
        case tok_trans:
            two_vectors(lx, p, q);
            return xyz_add(p, q);
        case tok_trans_x: return parse_axis_vector(lx, moved_along, Axis::x);
        case tok_trans_y: return parse_axis_vector(lx, moved_along, Axis::y);
        case tok_trans_z: return parse_axis_vector(lx, moved_along, Axis::z);
        case tok_scale:
            two_vectors(lx, p, q);
            // Component by component: (1, 2, 3) scaled by (2, 2, 0.5) gives (2, 4, 1.5).
            return {p.x * q.x, p.y * q.y, p.z * q.z};
        case tok_scale_x: return parse_axis_vector(lx, scaled_along, Axis::x);
        case tok_scale_y: return parse_axis_vector(lx, scaled_along, Axis::y);
        case tok_scale_z: return parse_axis_vector(lx, scaled_along, Axis::z);
        case tok_rot_x: return parse_axis_vector(lx, xyz_rot, Axis::x);
        case tok_rot_y: return parse_axis_vector(lx, xyz_rot, Axis::y);
        case tok_rot_z: return parse_axis_vector(lx, xyz_rot, Axis::z);
        default:
            scene_error(lx, "vector expected");
    }
}

// Components are not range-checked here, so negative values and values above 1 are returned as
// read.
Rgb parse_rgb(Lexer& lx) {
    NestingGuard guard(lx);
    Rgb c;
    switch (next_token(lx)) {
        case tok_ident:
            return lookup_typed_variable(lx, lx.ident_text, VarType::rgb_vector).rgb;
        case tok_rgb:
            three_numbers(lx, c.r, c.g, c.b);
            return c;
        default:
            scene_error(lx, "rgb colour vector expected");
    }
}
