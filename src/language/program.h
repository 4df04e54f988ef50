// Everything that lives for the whole run: the variable table, the scene
// settings with their lights, the adaptive ray counters and the include
// nesting. Tests reset it between cases.
#pragma once

#include <vector>

#include "language/variables.h"
#include "render/scene.h"

struct ProgramState {
    std::vector<Variable> variables;
    Scene scene;
    RayCounts counts;
    int include_depth = 0;
};

ProgramState& program_state();
void program_reset();
