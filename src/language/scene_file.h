// Reading and executing one whole scene file; include statements nest it.
#pragma once

#include <string>

// The name is used exactly as written, relative to the working directory.
void process_scene_file(const std::string& name);
