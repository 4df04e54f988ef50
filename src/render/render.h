// The entry points of one render statement: camera frame, output bitmap,
// intersection pools, projection and pixel loop, the file written. Every
// failure is fatal.
#pragma once

#include <cstdio>

#include "colour/bitmap.h"
#include "geometry/shape.h"
#include "render/camera.h"
#include "render/image_spec.h"
#include "render/scene.h"

struct RenderOutput {
    std::FILE* out = stdout;  // "Require" line, progress line, ray counts
    int threads = 0;          // 0: one per hardware thread
};

void render_scene(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                  const ImageSpec& image, const RenderOutput& output = {});

// Everything render_scene does but writing the file: the checks, the
// "Require" line, the pixel loop and its output. file_spec is only shown.
BitmapHandle render_image(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                          const ImageSpec& image, const RenderOutput& output = {});
