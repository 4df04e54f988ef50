// Colour and surface expressions. Every call returns a new tree owned by the
// caller; a variable reference yields a deep copy.
#pragma once

#include <memory>

#include "colour/colour.h"
#include "colour/surface.h"
#include "language/lexer.h"
#include "scene_limits.h"

// colour -> ident | col ( rgb ) | col_nomove ( colour ) | ...: a variable,
//         or the keyword of a kind of colour_kinds and what follows it, as
//         each kind's case in colour_expr.cpp gives its rule.
// depth receives the levels of the tree.
std::unique_ptr<Colour> parse_colour(Lexer& lx, int& depth);
std::unique_ptr<Colour> parse_colour(Lexer& lx);

// surface -> ident | surf ( n , n , n , n , colour , colour , n , n )
std::shared_ptr<const Surface> parse_surface(Lexer& lx);
