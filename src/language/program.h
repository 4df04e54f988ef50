// Everything that lives for the whole run: the variable table, the scene
// settings with their lights, the adaptive ray counters, the include
// nesting and the count of tree nodes held. Tests reset it between cases.
#pragma once

#include <vector>

#include "language/tree_budget.h"
#include "language/variables.h"
#include "render/scene.h"

struct ProgramState {
    std::vector<Variable> variables;
    Scene scene;
    RayCounts counts;
    int include_depth = 0;
    long tree_node_budget = default_tree_node_budget;
    long live_tree_nodes = 0;     // held by colour, surface and shape variables
    long pending_tree_nodes = 0;  // copied by the statement being read
};

ProgramState& program_state();
void program_reset();
