// Colour and surface expressions. Every call returns a new tree owned by the
// caller; a variable reference yields a deep copy.
#pragma once

#include <memory>

#include "colour/colour.h"
#include "colour/surface.h"
#include "language/lexer.h"
#include "scene_limits.h"

// colour -> ident | col ( rgb ) | col_nomove ( colour ) | col_interp0 ( colour )
//         | col_interp1 ( colour ) | col_interp2 ( colour )
//         | col_field2d ( n , n , string ) | col_field3d ( n , n , n , string )
//         | col_remap ( xyz , xyz , xyz , xyz , colour )
//         | col_cyl ( n , n , n , colour ) | col_sph ( n , n , n , colour )
//         | col_mat2d ( n , n , n , n , colour ) | col_mat3d ( n , ... 9 ... , colour )
// depth receives the levels of the tree.
std::unique_ptr<Colour> parse_colour(Lexer& lx, int& depth);
std::unique_ptr<Colour> parse_colour(Lexer& lx);

// surface -> ident | surf ( n , n , n , n , colour , colour , n , n )
std::shared_ptr<const Surface> parse_surface(Lexer& lx);
