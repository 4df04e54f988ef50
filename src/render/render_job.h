// What a pixel loop is handed for one render, and how it reports a row as
// finished: the job borrows the scene, the tree, the image's spec and the
// bitmap from the render that made it.
#pragma once

#include <cstdio>

#include "colour/bitmap.h"
#include "geometry/shape.h"
#include "pixo/row_gate.h"
#include "render/camera.h"
#include "render/image_spec.h"
#include "render/scene.h"

// All but the frame is borrowed.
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
