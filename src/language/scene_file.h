// Reading and executing one whole scene file; include statements nest it.
#pragma once

#include <string>

// The name is used exactly as written, relative to the working directory.
void process_scene_file(const std::string& name);

// kessa-check's run of one scene file: from a fresh start, reading every
// included file, bitmap and texture map, each render statement checked
// instead of traced, nothing written. The error line kessa would print for
// the file, without its newline, or empty when it passes.
std::string check_scene_file(const std::string& name);
