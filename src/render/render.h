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
#include "scene_limits.h"

struct RenderOutput {
    std::FILE* out = stdout;  // "Require" line, progress line, ray counts
    int threads = 0;          // 0: one per hardware thread
};

// Where the picture is taken from: forward and up need be neither of unit
// length nor at right angles; h_angle and v_angle are half the field of view
// across and up, in radians.
struct Camera {
    Xyz eye, forward, up;
    double h_angle, v_angle;
};

// What picture is made and where it goes. render_type's tens digit picks the
// projection and its units digit the pixel loop. file_spec is the output
// name, optionally followed by a comma and options; a failed write names
// the file alone.
struct ImageSpec {
    int width, height, depth, render_type;
    std::string file_spec;
};

void render_scene(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                  const ImageSpec& image, const RenderOutput& output = {});

// The pools of all render workers together stay within this; a tree whose
// pool alone is larger renders on one thread.
inline constexpr double worker_pool_budget_bytes = 1024.0 * 1024.0 * 1024.0;

// How many render workers (plain or adaptive) to give pools of these sizes:
// wanted (at least 1), fewer when their pools together would pass the budget.
int plain_worker_count(int wanted, IsectSizes sizes);

// Everything render_scene does but writing the file: the checks, the
// "Require" line, the pixel loop and its output. file_spec is only shown.
BitmapHandle render_image(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                          const ImageSpec& image, const RenderOutput& output = {});

// The camera as the pixel loops use it: forward and up of unit length, and
// right = forward x up (right-handed by design, and neither normalised nor
// squared up).
struct CameraFrame {
    Xyz eye, forward, right, up;
    double h_angle, v_angle;
    double tan_h, tan_v;  // of the angles, once for every pixel
};

// A primary ray's direction (not normalised) for the pixel position (x, y);
// the pixel (width / 2, height / 2) looks along forward.
using Projection = Xyz (*)(int x, int y, int width, int height, const CameraFrame& camera);
Xyz project_planar(int x, int y, int width, int height, const CameraFrame& camera);
Xyz project_cylindrical(int x, int y, int width, int height, const CameraFrame& camera);

struct PixelBytes {
    unsigned char red, green, blue;
};
// Truncated, not rounded: below 0 gives 0; above 1, or not a number, 255.
PixelBytes rgb_to_pixel(Rgb c);

// What a pixel loop needs of its render; all but the frame is borrowed.
struct RenderJob {
    const Scene* scene;
    const Shape* root;
    CameraFrame camera;
    const ImageSpec* image;  // its file_spec for the progress line
    Projection projection;
    Bitmap* bitmap;
    std::FILE* out;
    // The file's writer, told of every finished row; null when the file is
    // written after the render.
    PixoRowGate* rows = nullptr;
    int width() const { return image->width; }
    int height() const { return image->height; }
};

// Pixel loops call this once every pixel of row y of the bitmap is set.
inline void row_finished(const RenderJob& job, int y) {
    bitmap_pad_row(job.bitmap, y);
    if (job.rows != nullptr) job.rows->finish(y);
}

// One ray per pixel, rows shared out among one worker per pool; the image
// does not depend on how many there are. Reports progress per row.
void render_plain(const RenderJob& job, std::vector<IsectPool>& pools);
