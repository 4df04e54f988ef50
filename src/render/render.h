// One render statement: camera frame, output bitmap, intersection pools,
// projection and pixel loop, the file written. Every failure is fatal.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "colour/bitmap.h"
#include "pixo/row_gate.h"
#include "geometry/extent.h"
#include "geometry/isect.h"
#include "geometry/shape.h"
#include "render/scene.h"

struct RenderOutput {
    std::FILE* out = stdout;  // "Require" line, progress line, ray counts
    int threads = 0;          // 0: one per hardware thread
};

// file_spec is the output name, optionally followed by a comma and options;
// a failed write names the file alone.
void render_scene(const Scene& scene, RayCounts& counts, Shape& root, Xyz eye, Xyz forward,
                  Xyz up, double h_angle, double v_angle, int width, int height, int depth,
                  int render_type, const std::string& file_spec, const RenderOutput& output = {});

// A ray recurses once per generation of reflected and refracted rays; deeper
// renders are refused before anything is allocated.
inline constexpr int max_render_depth = 256;

// The pools of all render workers together stay within this; a tree whose
// pool alone is larger renders on one thread.
inline constexpr double worker_pool_budget_bytes = 1024.0 * 1024.0 * 1024.0;

// How many render workers (plain or adaptive) to give pools of these sizes:
// wanted (at least 1), fewer when their pools together would pass the budget.
int plain_worker_count(int wanted, IsectSizes sizes);

// Everything render_scene does but writing the file: the checks, the
// "Require" line, the pixel loop and its output. file_spec is only shown.
BitmapHandle render_image(const Scene& scene, RayCounts& counts, Shape& root, Xyz eye, Xyz forward,
                          Xyz up, double h_angle, double v_angle, int width, int height, int depth,
                          int render_type, const std::string& file_spec,
                          const RenderOutput& output = {});

// A primary ray's direction (not normalised) for the pixel position (x, y);
// the pixel (width / 2, height / 2) looks along forward.
using Projection = Xyz (*)(int x, int y, int width, int height, double h_angle, double v_angle,
                           Xyz forward, Xyz right, Xyz up);
Xyz project_planar(int x, int y, int width, int height, double h_angle, double v_angle, Xyz forward,
                   Xyz right, Xyz up);
Xyz project_cylindrical(int x, int y, int width, int height, double h_angle, double v_angle,
                        Xyz forward, Xyz right, Xyz up);

struct PixelBytes {
    unsigned char red, green, blue;
};
// Truncated, not rounded: below 0 gives 0; above 1, or not a number, 255.
PixelBytes rgb_to_pixel(Rgb c);

// What a pixel loop needs of its render; everything is borrowed.
struct RenderJob {
    const Scene* scene;
    const Shape* root;
    Xyz eye, forward, right, up;
    int width, height;
    double h_angle, v_angle;
    Projection projection;
    int depth;
    Bitmap* bitmap;
    const std::string* file_spec;  // for the progress line
    std::FILE* out;
    // The file's writer, told of every finished row; null when the file is
    // written after the render.
    PixoRowGate* rows = nullptr;
};

// Pixel loops call this once every pixel of row y of the bitmap is set.
inline void row_finished(const RenderJob& job, int y) {
    bitmap_pad_row(job.bitmap, y);
    if (job.rows != nullptr) job.rows->finish(y);
}

// One ray per pixel, rows shared out among one worker per pool; the image
// does not depend on how many there are. Reports progress per row.
void render_plain(const RenderJob& job, std::vector<IsectPool>& pools);
