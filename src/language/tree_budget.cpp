/*
 * Counts the nodes of trees and checks them against the program's budget. Live nodes belong to
 * variables and only grow, while pending nodes are reserved by the current statement and cleared
 * when the next one starts.
 */
#include "language/tree_budget.h"

#include "error.h"
#include "language/program.h"

namespace {

// A leaf adds itself and its surface, if it has one; other shapes must have both children.
void count_into(const Shape& shape, ShapeCount& count) {
    ++count.nodes;
    if (shape_kind_is_leaf(shape.kind)) {
        ++count.leaves;
        if (shape.surface) count.nodes += surface_nodes(*shape.surface);
        return;
    }
    count_into(*shape.left, count);
    count_into(*shape.right, count);
}

}  // namespace

long surface_nodes(const Surface& surface) {
    // Every colour node has at most one child, so a tree's depth is its size.
    return 1 + colour_depth(*surface.diffuse) + colour_depth(*surface.specular);
}

ShapeCount shape_count(const Shape& shape) {
    ShapeCount count{0, 0};
    count_into(shape, count);
    return count;
}

void reserve_tree_nodes(long nodes) {
    ProgramState& state = program_state();
    // The totals are subtracted from the budget rather than added to nodes, so a huge request
    // cannot overflow the sum.
    if (nodes > state.tree_node_budget - state.live_tree_nodes - state.pending_tree_nodes)
        fatal_error("out of memory");
    state.pending_tree_nodes += nodes;
}

void start_statement_nodes() { program_state().pending_tree_nodes = 0; }

void keep_tree_nodes(long nodes) { program_state().live_tree_nodes += nodes; }
