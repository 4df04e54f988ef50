// The plain expressions: numbers, xyz vectors and rgb triples. Each parser
// scans the expression's first token itself and consumes exactly its
// tokens; arguments are parsed left to right, so the first wrong token is
// the one reported.
#pragma once

#include "error.h"
#include "geometry/xyz.h"
#include "language/lexer.h"
#include "scene_limits.h"

// The decimal constant, not the full-precision value of pi.
inline constexpr double degree_pi = 3.14159265359;

class NestingGuard {
public:
    explicit NestingGuard(Lexer& lx) : lx_(lx) {
        if (lx_.nesting >= max_expression_nesting) scene_error(lx_, "expression nested too deep");
        ++lx_.nesting;
    }
    ~NestingGuard() { --lx_.nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    Lexer& lx_;
};

// number -> ident | number | rad ( number )
double parse_value(Lexer& lx);

// xyz -> ident | xyz ( n , n , n ) | trans ( p , q ) | trans_x ( p , n ) | ...
//      | scale ( p , q ) | scale_x ( p , n ) | ... | rot_x ( p , a ) | ...
Xyz parse_xyz(Lexer& lx);

// rgb -> ident | rgb ( n , n , n )
Rgb parse_rgb(Lexer& lx);
