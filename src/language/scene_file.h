// Reading and executing one whole scene file; include statements nest it.
#pragma once

#include <string>

struct ProgramState;

// The name is used exactly as written, relative to the working directory.
// The scene runs on the state given, which its includes share.
void process_scene_file(ProgramState& state, const std::string& name);
