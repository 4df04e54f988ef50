// The Lexer turns one open scene file into tokens. One character of
// look-ahead and no pushback: every grammar rule decides by the token it has
// just scanned. It also keeps the line number that scene_error prints, and
// carries the state of the program that runs the scene to the parsers.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "scene_limits.h"

// The keyword codes follow keyword_names below; the statement keywords
// (tok_set_value to tok_include) are the last thirteen.
enum Token : int {
    tok_eof = 0,
    tok_ident,
    tok_number,
    tok_string,
    tok_comma,
    tok_lparen,
    tok_rparen,
    tok_rad,  // 7, the first keyword
    tok_xyz,
    tok_rgb,
    tok_col,
    tok_col_nomove,
    tok_col_interp0,
    tok_col_interp1,
    tok_col_interp2,
    tok_col_field2d,
    tok_col_field3d,
    tok_col_remap,
    tok_col_cyl,
    tok_col_sph,
    tok_col_mat2d,
    tok_col_mat3d,
    tok_surf,  // 22
    tok_resurf,
    tok_plane,
    tok_x_lt,
    tok_x_gt,
    tok_y_lt,
    tok_y_gt,
    tok_z_lt,
    tok_z_gt,
    tok_biplane,  // 31
    tok_x_in,
    tok_y_in,
    tok_z_in,
    tok_quad,
    tok_ellipsoid,
    tok_sphere,
    tok_x_ell_cyl,
    tok_y_ell_cyl,
    tok_z_ell_cyl,
    tok_x_cyl,  // 41
    tok_y_cyl,
    tok_z_cyl,
    tok_x_ell_cone,
    tok_y_ell_cone,
    tok_z_ell_cone,
    tok_x_cone,
    tok_y_cone,
    tok_z_cone,
    tok_trans,  // 50
    tok_trans_x,
    tok_trans_y,
    tok_trans_z,
    tok_scale,
    tok_scale_x,
    tok_scale_y,
    tok_scale_z,
    tok_rot_x,
    tok_rot_y,
    tok_rot_z,  // 60
    tok_union,
    tok_isect,
    tok_diff,
    tok_sdiff,
    tok_extent,     // 65
    tok_set_value,  // 66
    tok_set_xyz,
    tok_set_rgb,
    tok_set_col,
    tok_set_surf,
    tok_set_shape,
    tok_set_background,
    tok_set_ambient,
    tok_set_attenuation,
    tok_add_light,
    tok_render,
    tok_visdiff,
    tok_include,  // 78, the last keyword
};

inline constexpr int first_keyword = tok_rad;
inline constexpr int keyword_count = 72;
static_assert(tok_include == first_keyword + keyword_count - 1,
              "one Token per keyword_names entry");

// The keywords in code order: keyword_names[k - first_keyword] is the text of Token k.
extern const char* const keyword_names[keyword_count];

inline constexpr int lexer_eof = -1;  // lookahead at the end of the file

struct ProgramState;

struct Lexer {
    explicit Lexer(ProgramState& program) : state(program) {}
    // Borrowed from whoever runs the scene; an include's Lexer carries the same.
    ProgramState& state;
    std::FILE* file = nullptr;
    std::string name;  // as handed to process_scene_file, for messages
    unsigned long line = 1;
    int lookahead = lexer_eof;
    std::string string_text;
    std::string ident_text;
    double number_value = 0;
    bool at_end = false;  // a Ctrl-Z or the file's end has been read
    int nesting = 0;      // expression levels open now; see NestingGuard
};

// Reads the first character. The Lexer owns neither the file nor the state.
std::unique_ptr<Lexer> lexer_open(std::FILE* file, const std::string& name, ProgramState& state);
std::FILE* lexer_close(std::unique_ptr<Lexer> lx);

Token next_token(Lexer& lx);

// Scans a token and stops with "expected %s" and what when it is of another kind.
void expect_token(Lexer& lx, Token kind, const char* what);
