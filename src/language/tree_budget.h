// A shape variable's nodes are copied whenever it is used, so a few lines
// that combine a shape with itself double it again and again; a colour
// variable's nodes are copied too. Surfaces are shared, not copied: the
// leaves of a copy hold their original's surfaces, and a use of a surface
// variable holds the variable's own, until a transformation must change one
// (a surface whose colours move with the shape), which then gets a copy. What
// variables hold and what the statement being read has copied are counted in
// nodes (shape, surface and colour nodes), a surface and its colours once,
// by the variable that holds it first, however many leaves share it; a copy
// that would take the total beyond the budget stops the run with "out of
// memory" while the machine still has memory to say so.
#pragma once

#include "colour/surface.h"
#include "geometry/shape.h"
#include "language/lexer.h"
#include "scene_limits.h"

struct ShapeCount {
    long nodes;        // shape nodes, and the surface and colour nodes of each surface once
    long shape_nodes;  // shape nodes only: what a copy of the tree takes
    long leaves;
};

ShapeCount shape_count(const Shape& shape);
long surface_nodes(const Surface& surface);

struct ProgramState;

// Accounts for nodes about to be made by the statement being read.
void reserve_tree_nodes(ProgramState& state, long nodes);

// A new statement begins: its earlier copies are either stored or gone.
void start_statement_nodes(ProgramState& state);

// A variable now holds a tree of this many nodes for good.
void keep_tree_nodes(ProgramState& state, long nodes);
