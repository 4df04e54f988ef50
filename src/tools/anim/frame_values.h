// The values of one frame and the small scene that hands them to kessa:
// for frame k of n, t = k / n, each NAME=EXPR is worked out and written as
// "set_value NAME value", and the scene is included after them.
#pragma once

#include <string>
#include <vector>

#include "tools/anim/frame_expr.h"

struct Assignment {
    std::string name;  // a word kessa takes for a new variable
    std::string text;  // the expression as given
    FrameExpr expr;
};

// Reads "NAME=EXPR"; throws AnimError when the name is no name kessa could
// define or the expression does not parse.
Assignment parse_assignment(const std::string& arg);

// The values of every assignment in frame k of frames, in their order;
// throws AnimError for a value that is infinite or not a number, which no
// scene could be given.
std::vector<double> frame_values(const std::vector<Assignment>& assignments, int k, int frames);

// The shortest text that kessa reads back as exactly this double.
std::string number_text(double value);

// The scene that renders frame k: the values, then include of scene_name
// (a name relative to the folder kessa runs in).
std::string frame_wrapper(const std::vector<Assignment>& assignments, const std::vector<double>& values,
                          int k, int frames, const std::string& scene_name);
