// One render statement: camera frame, output bitmap, intersection pools,
// projection and pixel loop, the file written. Every failure is fatal.
#pragma once

#include <cstdio>
#include <string>

#include "geometry/shape.h"
#include "render/scene.h"

struct RenderOutput {
    std::FILE* out = stdout;  // "Require" line, progress line, ray counts
    int threads = 0;          // 0: one per hardware thread
};

// file_spec is the output name, optionally followed by a comma and options;
// it is cut at the comma when the file is written.
void render_scene(const Scene& scene, RayCounts& counts, Shape& root, Xyz eye, Xyz forward,
                  Xyz up, double h_angle, double v_angle, int width, int height, int depth,
                  int render_type, std::string& file_spec, const RenderOutput& output = {});
