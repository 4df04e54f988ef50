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

// About 1.4 GiB of trees at the largest node size (a colour node, some 350
// bytes with the allocator's share), so that even a scene made of deep
// colours stops well short of 3 GB.
inline constexpr long default_tree_node_budget = 1L << 22;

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
