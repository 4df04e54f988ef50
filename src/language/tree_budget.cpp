#include "language/tree_budget.h"

#include <unordered_map>
#include <vector>

#include "error.h"
#include "language/program.h"

long surface_nodes(const Surface& surface) {
    // Every colour node has at most one child (max_colour_children), so a
    // tree's depth is its size.
    return 1 + colour_depth(*surface.diffuse) + colour_depth(*surface.specular);
}

ShapeCount shape_count(const Shape& shape) {
    ShapeCount count{0, 0, 0};
    // Each surface, how many of the tree's leaves hold it, and how many
    // holders it has in all; neighbours mostly share one, so the last is
    // asked first.
    struct Held {
        long leaves;
        long holders;
    };
    std::unordered_map<const Surface*, Held> held;
    const Surface* last = nullptr;
    Held* last_held = nullptr;
    std::vector<const Shape*> stack{&shape};
    while (!stack.empty()) {
        const Shape* s = stack.back();
        stack.pop_back();
        ++count.shape_nodes;
        if (!shape_kind_is_leaf(s->kind)) {
            if (s->right) stack.push_back(s->right.get());
            if (s->left) stack.push_back(s->left.get());
            continue;
        }
        ++count.leaves;
        const Surface* surface = s->surface.get();
        if (surface == nullptr) continue;
        if (surface != last) {
            last = surface;
            last_held = &held.try_emplace(surface, Held{0, s->surface.use_count()}).first->second;
        }
        ++last_held->leaves;
    }
    count.nodes = count.shape_nodes;
    // A surface counts where this tree alone holds it; one that a variable
    // or another tree also holds is counted there.
    for (const auto& [surface, h] : held)
        if (h.holders <= h.leaves) count.nodes += surface_nodes(*surface);
    return count;
}

void reserve_tree_nodes(ProgramState& state, long nodes) {
    if (nodes > state.tree_node_budget - state.live_tree_nodes - state.pending_tree_nodes)
        fatal_error("out of memory");
    state.pending_tree_nodes += nodes;
}

void start_statement_nodes(ProgramState& state) { state.pending_tree_nodes = 0; }

void keep_tree_nodes(ProgramState& state, long nodes) { state.live_tree_nodes += nodes; }
