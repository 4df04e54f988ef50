#include "language/colour_expr.h"

#include <algorithm>

#include "error.h"
#include "io/file_names.h"
#include "language/expr.h"
#include "language/program.h"
#include "language/tree_budget.h"
#include "language/variables.h"

namespace {

// The node above a child of depth child_depth, unless that is too deep.
int wrapping_depth(Lexer& lx, int child_depth) {
    // A tree of exactly max_tree_depth levels is allowed: a child one level short of the limit can
    // still be wrapped, a child at the limit cannot.
    if (child_depth >= max_tree_depth) scene_error(lx, "colour nested too deep");
    return child_depth + 1;
}

// ( colour ) after col_nomove and col_interp0 to col_interp2.
std::unique_ptr<Colour> child_in_parentheses(Lexer& lx, int& depth) {
    expect_token(lx, tok_lparen, "(");
    // parse_colour overwrites depth with the child's own levels. For col_nomove ( col ( ... ) ) it
    // comes back as 1 and leaves this function as 2.
    auto child = parse_colour(lx, depth);
    expect_token(lx, tok_rparen, ")");
    depth = wrapping_depth(lx, depth);
    return child;
}

// ( colour ) after col_interp0 to col_interp2, with make building the node.
std::unique_ptr<Colour> parse_interpolation(Lexer& lx, int& depth,
                                            std::unique_ptr<Colour> (*make)(std::unique_ptr<Colour>)) {
    auto child = child_in_parentheses(lx, depth);
    int below = 0;
    for (const Colour* c = child.get(); c != nullptr; c = c->child.get()) {
        if (colour_kind_row(c->kind).interpolates) ++below;
    }
    if (below >= max_interpolations) scene_error(lx, "colour interpolation nested too deep");
    return check_alloc(make(std::move(child)));
}

// ( n , n , n , colour ) after col_cyl and col_sph.
std::unique_ptr<Colour> divisors_and_child(Lexer& lx, double d[3], int& depth) {
    expect_token(lx, tok_lparen, "(");
    for (int k = 0; k < 3; ++k) {
        d[k] = parse_value(lx);
        expect_token(lx, tok_comma, ",");
    }
    auto child = parse_colour(lx, depth);
    expect_token(lx, tok_rparen, ")");
    depth = wrapping_depth(lx, depth);
    return child;
}

// n , n , ... , colour ): every element is followed by a comma, the last too.
std::unique_ptr<Colour> matrix_and_child(Lexer& lx, double* m, int count, int& depth) {
    expect_token(lx, tok_lparen, "(");
    // m must have room for count numbers; parse_colour passes its nine-element array with a count
    // of 4 or 9.
    for (int k = 0; k < count; ++k) {
        m[k] = parse_value(lx);
        expect_token(lx, tok_comma, ",");
    }
    auto child = parse_colour(lx, depth);
    expect_token(lx, tok_rparen, ")");
    depth = wrapping_depth(lx, depth);
    return child;
}

// In check mode nothing is written, so a picture that an earlier render of
// the same run writes is not there yet; kessa would read back that render's
// image. It passes when bitmap_read would take its name and options, and a
// stand-in of one pixel takes its place (check mode traces nothing).
BitmapHandle read_picture(const ProgramState& state, const FileSpec& file) {
    if (state.render_mode == RenderMode::check && !state.checked_images.empty()) {
        const std::vector<std::string>& written = state.checked_images;
        if (std::find(written.begin(), written.end(), resolved_file_name(file.name)) !=
            written.end())
            return bitmap_read_spec_ok(file) ? bitmap_new(1, 1) : nullptr;
    }
    return bitmap_read(file);
}

std::unique_ptr<Colour> parse_field2d(Lexer& lx) {
    expect_token(lx, tok_lparen, "(");
    double x = parse_value(lx);
    expect_token(lx, tok_comma, ",");
    double y = parse_value(lx);
    expect_token(lx, tok_comma, ",");
    if (next_token(lx) != tok_string) scene_error(lx, "expected input bitmap filename");
    // The options go to pixo; the message names the file alone.
    const FileSpec file =
        split_file_spec(sandboxed_file_name(lx.state, lx.string_text, FileUse::picture));
    BitmapHandle bitmap = read_picture(lx.state, file);
    if (!bitmap) scene_error(lx, "unable to read bitmap %s", file.name.c_str());
    auto node = check_alloc(colour_new_field2d(x, y, std::move(bitmap)));
    expect_token(lx, tok_rparen, ")");
    return node;
}

std::unique_ptr<Colour> parse_field3d(Lexer& lx) {
    expect_token(lx, tok_lparen, "(");
    double offset[3];
    for (double& o : offset) {
        o = parse_value(lx);
        expect_token(lx, tok_comma, ",");
    }
    if (next_token(lx) != tok_string) scene_error(lx, "expected input 3d texture-map filename");
    std::string name = sandboxed_file_name(lx.state, lx.string_text, FileUse::texture_map);
    TexMapHandle map = texmap_read(name);
    if (!map) scene_error(lx, "unable to read 3d texture-map %s", name.c_str());
    auto node = check_alloc(colour_new_field3d(offset[0], offset[1], offset[2], std::move(map)));
    expect_token(lx, tok_rparen, ")");
    return node;
}

std::unique_ptr<Colour> parse_remap(Lexer& lx, int& depth) {
    expect_token(lx, tok_lparen, "(");
    Xyz v[4];
    for (Xyz& p : v) {
        p = parse_xyz(lx);
        expect_token(lx, tok_comma, ",");
    }
    // The points are complete before the child is parsed, and depth is raised only once the
    // child's own levels are known.
    auto child = parse_colour(lx, depth);
    expect_token(lx, tok_rparen, ")");
    depth = wrapping_depth(lx, depth);
    return check_alloc(colour_new_remap(v[0], v[1], v[2], v[3], std::move(child)));
}

// The colour keywords run from tok_col to just before tok_surf, one for each
// kind in the order of colour_kinds, so that a keyword's kind is its place.
static_assert(tok_surf - tok_col == colour_kind_count,
              "one token per colour kind, in the kinds' order, from tok_col to tok_surf");

bool is_colour_keyword(Token token) { return token >= tok_col && token < tok_surf; }

ColourKind colour_kind_of(Token keyword) { return static_cast<ColourKind>(keyword - tok_col); }

// What follows the keyword of a kind, the rule of each at its case; depth
// receives the levels of the tree.
std::unique_ptr<Colour> parse_kind(Lexer& lx, ColourKind kind, int& depth);

}  // namespace

std::unique_ptr<Colour> parse_colour(Lexer& lx, int& depth) {
    NestingGuard guard(lx);
    depth = 1;
    switch (const Token token = next_token(lx)) {
        case tok_ident: {
            const Variable& v = lookup_typed_variable(lx, lx.ident_text, VarType::colour);
            depth = v.depth;
            reserve_tree_nodes(lx.state, v.nodes);
            return check_alloc(colour_copy(*v.colour));
        }
        default:
            if (is_colour_keyword(token)) return parse_kind(lx, colour_kind_of(token), depth);
            scene_error(lx, "colour definition or colour variable expected");
    }
}

namespace {

std::unique_ptr<Colour> parse_kind(Lexer& lx, ColourKind kind, int& depth) {
    double d[9];
    switch (kind) {
        // col ( rgb )
        case ColourKind::col: {
            expect_token(lx, tok_lparen, "(");
            Rgb rgb = parse_rgb(lx);
            expect_token(lx, tok_rparen, ")");
            return check_alloc(colour_new_col(rgb));
        }
        // col_nomove ( colour )
        case ColourKind::col_nomove:
            return check_alloc(colour_new_nomove(child_in_parentheses(lx, depth)));
        // col_interp0 ( colour ), and so col_interp1 and col_interp2
        case ColourKind::col_interp0: return parse_interpolation(lx, depth, colour_new_interp0);
        case ColourKind::col_interp1: return parse_interpolation(lx, depth, colour_new_interp1);
        case ColourKind::col_interp2: return parse_interpolation(lx, depth, colour_new_interp2);
        // col_field2d ( n , n , string )
        case ColourKind::col_field2d: return parse_field2d(lx);
        // col_field3d ( n , n , n , string )
        case ColourKind::col_field3d: return parse_field3d(lx);
        // col_remap ( xyz , xyz , xyz , xyz , colour )
        case ColourKind::col_remap: return parse_remap(lx, depth);
        // col_cyl ( n , n , n , colour )
        case ColourKind::col_cyl: {
            auto child = divisors_and_child(lx, d, depth);
            return check_alloc(colour_new_cyl(d[0], d[1], d[2], std::move(child)));
        }
        // col_sph ( n , n , n , colour )
        case ColourKind::col_sph: {
            auto child = divisors_and_child(lx, d, depth);
            return check_alloc(colour_new_sph(d[0], d[1], d[2], std::move(child)));
        }
        // col_mat2d ( n , n , n , n , colour )
        case ColourKind::col_mat2d: {
            auto child = matrix_and_child(lx, d, 4, depth);
            return check_alloc(colour_new_mat2d(d[0], d[1], d[2], d[3], std::move(child)));
        }
        // col_mat3d ( n , ... 9 ... , colour )
        case ColourKind::col_mat3d: {
            auto child = matrix_and_child(lx, d, 9, depth);
            return check_alloc(colour_new_mat3d(d, std::move(child)));
        }
    }
    // Not reached while every kind has its case above.
    scene_error(lx, "colour definition or colour variable expected");
}

}  // namespace

std::unique_ptr<Colour> parse_colour(Lexer& lx) {
    // The depth is dropped here, but the limit still holds, since it is tested while the inner
    // call wraps its children.
    int depth;
    return parse_colour(lx, depth);
}

std::shared_ptr<const Surface> parse_surface(Lexer& lx) {
    NestingGuard guard(lx);
    switch (next_token(lx)) {
        case tok_ident: {
            // Shared: nobody changes a surface that others hold.
            return lookup_typed_variable(lx, lx.ident_text, VarType::surface).surface;
        }
        case tok_surf: {
            expect_token(lx, tok_lparen, "(");
            double k[4];
            for (double& coefficient : k) {
                coefficient = parse_value(lx);
                expect_token(lx, tok_comma, ",");
            }
            auto diffuse = parse_colour(lx);
            expect_token(lx, tok_comma, ",");
            auto specular = parse_colour(lx);
            expect_token(lx, tok_comma, ",");
            double phong = parse_value(lx);
            expect_token(lx, tok_comma, ",");
            double rindex = parse_value(lx);
            expect_token(lx, tok_rparen, ")");
            std::shared_ptr<const Surface> surface = check_alloc(surface_new(
                k[0], k[1], k[2], k[3], std::move(diffuse), std::move(specular), phong, rindex));
            return surface;
        }
        default:
            scene_error(lx, "surface definition or surface variable expected");
    }
}
