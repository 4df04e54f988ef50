// What a render refuses, checked without rendering: kessa stops on these
// before or after tracing, and kessa-check reports the same lines at once.
#pragma once

#include <string>

#include "render/camera.h"
#include "render/image_spec.h"

// Stops with kessa's message for an image smaller than 1x1 or a depth beyond
// max_render_depth.
void render_check_size(const ImageSpec& image);

// The projection that render_type names; stops with "unknown projection" or
// "unknown render type" (the projection is decoded first, so 25 is an
// unknown projection).
Projection render_projection(int render_type);

// Every check a render makes that does not need the image, in the order a
// render makes them, each stopping with the line kessa would give: size and
// depth, the bitmap's size, the render type, and whether the output can be
// written under its file_spec (named without its options, as a failed
// write is).
void render_check(const ImageSpec& image);
