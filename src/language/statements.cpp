/*
 * Runs the statements of one scene file in order. The loop reads one token, and the case it
 * selects reads the rest of that statement from the same lexer and acts on the program state at
 * once, so later statements build on earlier ones. Settings go straight into the scene, while
 * definitions go through the variable table. An include passes the same state on to the named
 * file.
 */
#include "language/statements.h"

#include "error.h"
#include "language/expr.h"
#include "language/objects.h"
#include "language/program.h"
#include "language/scene_file.h"
#include "language/variables.h"
#include "scene_limits.h"

namespace {

void statement_add_light(Lexer& lx) {
    Scene& scene = lx.state.scene;
    // Tested before either argument is read.
    if (scene.light_count == max_lights) scene_error(lx, "maximum of %d lights exceeded", max_lights);
    // The slot is filled in place but counted only after both arguments are read, so light_count
    // never covers a half-read light.
    Light& light = scene.lights[scene.light_count];
    light.position = parse_xyz(lx);
    light.colour = parse_rgb(lx);
    ++scene.light_count;
}

void statement_set_attenuation(Lexer& lx) {
    Scene& scene = lx.state.scene;
    scene.atten_factor = parse_value(lx);
    scene.atten_base = parse_value(lx);
}

void statement_include(Lexer& lx) {
    if (next_token(lx) != tok_string) scene_error(lx, "expected filename");
    // Checked before the name is resolved, so an include that is too deep is not reported to the
    // observer.
    if (lx.state.include_depth >= max_include_nesting)
        scene_error(lx, "include nesting too deep");
    process_scene_file(lx.state, sandboxed_file_name(lx.state, lx.string_text, FileUse::include));
}

}  // namespace

void run_statements(Lexer& lx) {
    for (;;) {
        // Clears the copies reserved by the previous statement; otherwise they would keep using up
        // the node budget.
        start_statement_nodes(lx.state);
        switch (next_token(lx)) {
            case tok_eof: return;
            case tok_set_value:
                define_statement(lx, VarType::value, [&](Variable& v) { v.value = parse_value(lx); });
                break;
            case tok_set_xyz:
                define_statement(lx, VarType::xyz_vector, [&](Variable& v) { v.xyz = parse_xyz(lx); });
                break;
            case tok_set_rgb:
                define_statement(lx, VarType::rgb_vector, [&](Variable& v) { v.rgb = parse_rgb(lx); });
                break;
            case tok_set_col: statement_set_col(lx); break;
            case tok_set_surf: statement_set_surf(lx); break;
            case tok_set_shape: statement_set_shape(lx); break;
            case tok_set_background: lx.state.scene.background = parse_rgb(lx); break;
            case tok_set_ambient: lx.state.scene.ambient = parse_rgb(lx); break;
            case tok_set_attenuation: statement_set_attenuation(lx); break;
            case tok_add_light: statement_add_light(lx); break;
            case tok_render: statement_render(lx); break;
            case tok_visdiff: lx.state.scene.visdiff = parse_value(lx); break;
            case tok_include: statement_include(lx); break;
            default:
                scene_error(lx, "expected assignment, set_ambient, set_attenuation, add_light, "
                                "render or include statement");
        }
    }
}
