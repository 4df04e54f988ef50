// The adaptive pixel loop: rays through the pixel corners, and where the
// corners of a block differ from their mean by visdiff or more, through the
// block's midpoints, down to a quarter pixel. Five rows of samples form a
// window over one pixel row, so every grid point is traced at most once.
//
// On several threads the image is cut into vertical strips, each with a
// window of its own, which threads take in turns a few rows at a time. A
// sample's direction depends only on its place in the grid and its colour
// only on its direction, so a strip computes exactly what one window over
// the whole row would. Only the grid column on the edge between two strips
// is traced by both; the ray counts leave out the second trace.
#pragma once

#include <vector>

#include "geometry/isect.h"
#include "render/render_job.h"
#include "render/scene.h"

// One point of the quarter-pixel grid.
struct Sample {
    Xyz dir;
    Rgb colour;
    int done;  // traced
};

// What a block needs to trace the points it adds; one per thread.
// On a cache line of its own: each thread counts its rays here.
struct alignas(64) AdaptiveTracer {
    const RenderJob* job;
    IsectPool* pool;
    long extra_rays = 0;  // samples added by subdivision
};

// The colour of the block of size (4, 2 or 1 grid cells) whose lower left
// corner is entry col of window row 0; window[r] is row r of the window
// (a later start row gives the upper blocks). The four corners are traced.
Rgb adaptive_block(Sample* const* window, int col, int size, AdaptiveTracer& tracer);

// Renders on one thread per pool (pools is not empty) and adds its rays to
// counts; the image and every output line are the same for any number.
void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts);
