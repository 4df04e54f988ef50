// Colours, surfaces and shapes are copied whole whenever a variable is used,
// so a few lines that combine a shape with itself double it again and again. The trees that
// variables hold and the copies made by the statement being read are counted
// in nodes (shape, surface and colour nodes); a copy that would take the total
// beyond the budget stops the run with "out of memory" while the machine
// still has memory to say so.
#pragma once

#include "colour/surface.h"
#include "geometry/shape.h"
#include "language/lexer.h"
#include "scene_limits.h"

struct ShapeCount {
    long nodes;   // shape, surface and colour nodes
    long leaves;
};

ShapeCount shape_count(const Shape& shape);
long surface_nodes(const Surface& surface);

// Accounts for nodes about to be made by the statement being read.
void reserve_tree_nodes(long nodes);

// A new statement begins: its earlier copies are either stored or gone.
void start_statement_nodes();

// A variable now holds a tree of this many nodes for good.
void keep_tree_nodes(long nodes);
