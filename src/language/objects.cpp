#include "language/objects.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "error.h"
#include "language/colour_expr.h"
#include "language/expr.h"
#include "language/program.h"
#include "language/shape_expr.h"
#include "language/tree_budget.h"
#include "language/variables.h"
#include "render/render.h"
#include "render/render_check.h"

namespace {

// Truncation toward zero; values beyond the int range are held at its ends
// and not-a-number gives 0, so no number written in a scene is undefined.
int truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

void statement_set_col(Lexer& lx) {
    define_statement(lx, VarType::colour, [&](Variable& v) {
        v.colour = parse_colour(lx, v.depth);
        v.nodes = v.depth;
        keep_tree_nodes(v.nodes);
    });
}

void statement_set_surf(Lexer& lx) {
    define_statement(lx, VarType::surface, [&](Variable& v) {
        v.surface = parse_surface(lx);
        v.nodes = surface_nodes(*v.surface);
        keep_tree_nodes(v.nodes);
    });
}

void statement_set_shape(Lexer& lx) {
    define_statement(lx, VarType::shape, [&](Variable& v) {
        v.shape = parse_shape(lx, v.depth);
        v.nodes = shape_count(*v.shape).nodes;
        keep_tree_nodes(v.nodes);
    });
}

void statement_render(Lexer& lx) {
    auto shape = parse_shape(lx);
    Xyz eye = parse_xyz(lx);
    Xyz forward = parse_xyz(lx);
    Xyz up = parse_xyz(lx);
    double h_angle = parse_value(lx);
    double v_angle = parse_value(lx);
    int width = truncate_to_int(parse_value(lx));
    int height = truncate_to_int(parse_value(lx));
    int depth = truncate_to_int(parse_value(lx));
    int render_type = truncate_to_int(parse_value(lx));
    if (next_token(lx) != tok_string) scene_error(lx, "expected output filename");
    ProgramState& state = program_state();
    const SceneSandbox& sandbox = state.sandbox;
    if (sandbox.max_image_side > 0) {
        width = std::min(width, sandbox.max_image_side);
        height = std::min(height, sandbox.max_image_side);
    }
    if (sandbox.max_render_depth >= 0 && depth <= max_render_depth)
        depth = std::min(depth, sandbox.max_render_depth);
    std::string file_spec = sandboxed_file_name(lx.string_text, FileUse::image);
    if (state.render_mode == RenderMode::check) {
        render_check(width, height, depth, render_type, file_spec);
    } else {
        render_scene(state.scene, state.counts, *shape, eye, forward, up, h_angle, v_angle, width,
                     height, depth, render_type, file_spec, sandbox.render_output);
    }
    shape_free(std::move(shape));
}
