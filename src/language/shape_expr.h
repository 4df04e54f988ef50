// Shape expressions: primitives with their surfaces, transformations,
// combinations and resurf. Every call returns a new tree owned by the
// caller; a variable reference yields a deep copy.
#pragma once

#include <memory>

#include "colour/surface.h"
#include "geometry/shape.h"
#include "language/lexer.h"

struct ProgramState;

// shape -> ident | primitive ( n { , n } [ , surface ] )
//        | trans ( shape , xyz ) | trans_x ( shape , n ) | ... | rot_z ( shape , n )
//        | scale ( shape , xyz ) | scale_x ( shape , n ) | ...
//        | union ( shape { , shape } ) | isect ... | diff ... | sdiff ... | extent ...
//        | resurf ( shape [ , surface ] )
// depth receives the levels of the tree.
std::unique_ptr<Shape> parse_shape(Lexer& lx, int& depth);
std::unique_ptr<Shape> parse_shape(Lexer& lx);
// The same, for a render: a shape variable alone is rendered as it stands,
// without a copy; any other shape is made into made.
const Shape& parse_shape_to_render(Lexer& lx, std::unique_ptr<Shape>& made);

// After a primitive's last number and after resurf's shape: ", surface )"
// gives that surface, ")" the default one (shared: surfaces never change once made).
std::shared_ptr<const Surface> parse_surface_tail(Lexer& lx);

// ka, kd, ks 0.8, kt 0, two separate grey colours, phong 100, rindex 1; one
// for the whole run, kept in its state.
std::shared_ptr<const Surface> default_surface(ProgramState& state);
