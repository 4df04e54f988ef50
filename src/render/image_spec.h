// What picture a render statement makes and where it goes: checked by
// render_check before anything is traced, read by the pixel loops.
#pragma once

#include <string>

// render_type's tens digit picks the projection and its units digit the
// pixel loop. file_spec is the output name, optionally followed by a comma
// and options; a failed write names the file alone.
struct ImageSpec {
    int width, height, depth, render_type;
    std::string file_spec;
};
