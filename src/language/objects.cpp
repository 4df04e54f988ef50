#include "language/objects.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "error.h"
#include "io/file_names.h"
#include "language/colour_expr.h"
#include "language/expr.h"
#include "language/program.h"
#include "language/shape_expr.h"
#include "language/tree_budget.h"
#include "language/variables.h"
#include "render/camera.h"
#include "render/image_spec.h"
#include "render/render.h"
#include "render/render_check.h"

namespace {

// Truncation toward zero; values beyond the int range are held at its ends
// and not-a-number gives 0, so no number written in a scene is undefined.
int truncate_to_int(double v) {
    if (std::isnan(v)) return 0;
    // The ends are tested before the cast, because converting a double outside the int range is
    // undefined: 1e12 gives INT_MAX, -2.9 gives -2.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

void statement_set_col(Lexer& lx) {
    define_statement(lx, VarType::colour, [&](Variable& v) {
        v.colour = parse_colour(lx, v.depth);
        v.nodes = v.depth;
        keep_tree_nodes(lx.state, v.nodes);
    });
}

void statement_set_surf(Lexer& lx) {
    define_statement(lx, VarType::surface, [&](Variable& v) {
        v.surface = parse_surface(lx);
        // Uses share the surface. One taken from another variable is
        // counted there.
        v.nodes = v.surface.use_count() == 1 ? surface_nodes(*v.surface) : 0;
        keep_tree_nodes(lx.state, v.nodes);
    });
}

void statement_set_shape(Lexer& lx) {
    define_statement(lx, VarType::shape, [&](Variable& v) {
        v.shape = parse_shape(lx, v.depth);
        ShapeCount count = shape_count(*v.shape);
        v.nodes = count.nodes;
        v.copy_nodes = count.shape_nodes;
        keep_tree_nodes(lx.state, v.nodes);
    });
}

void statement_render(Lexer& lx) {
    // The keyword's line: white space is skipped before a token, never after.
    const unsigned long line = lx.line;
    std::unique_ptr<Shape> made;
    const Shape& shape = parse_shape_to_render(lx, made);
    // A braced list is evaluated left to right: the fields in the order
    // they are written.
    Camera camera{.eye = parse_xyz(lx),
                  .forward = parse_xyz(lx),
                  .up = parse_xyz(lx),
                  .h_angle = parse_value(lx),
                  .v_angle = parse_value(lx)};
    ImageSpec image{.width = truncate_to_int(parse_value(lx)),
                    .height = truncate_to_int(parse_value(lx)),
                    .depth = truncate_to_int(parse_value(lx)),
                    .render_type = truncate_to_int(parse_value(lx)),
                    .file_spec = {}};
    if (next_token(lx) != tok_string) scene_error(lx, "expected output filename");
    ProgramState& state = lx.state;
    const SceneSandbox& sandbox = state.sandbox;
    if (sandbox.max_image_side > 0) {
        image.width = std::min(image.width, sandbox.max_image_side);
        image.height = std::min(image.height, sandbox.max_image_side);
    }
    if (sandbox.max_render_depth >= 0 && image.depth <= max_render_depth)
        image.depth = std::min(image.depth, sandbox.max_render_depth);
    image.file_spec = sandboxed_file_name(state, lx.string_text, FileUse::image);
    if (state.render_mode == RenderMode::check) {
        render_check(image);
        state.checked_images.push_back(resolved_file_name(split_file_spec(image.file_spec).name));
        if (state.observer != nullptr)
            state.observer->render_checked(lx, line, state.scene, camera, image);
    } else {
        // The render only rewrites the overlap flags, which every render
        // sets afresh, so a variable's tree serves as it stands.
        render_scene(state.scene, state.counts, const_cast<Shape&>(shape), camera, image,
                     sandbox.render_output);
    }
}
