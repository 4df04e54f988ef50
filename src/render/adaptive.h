// The adaptive pixel loop: rays through the pixel corners, and where the
// corners of a block differ from their mean by visdiff or more, through the
// block's midpoints, down to a quarter pixel. Five rows of samples form a
// window over one pixel row, so every grid point is traced at most once.
// It runs on one thread with one pool and counts its rays in RayCounts.
#pragma once

#include "render/render.h"

// One point of the quarter-pixel grid.
struct Sample {
    Xyz dir;
    Rgb colour;
    int done;  // traced
};

// What a block needs to trace the points it adds.
struct AdaptiveTracer {
    const RenderJob* job;
    IsectPool* pool;
    RayCounts* counts;
};

// The colour of the block of size (4, 2 or 1 grid cells) whose lower left
// corner is entry col of window row 0; window[r] is row r of the window
// (a later start row gives the upper blocks). The four corners are traced.
Rgb adaptive_block(Sample* const* window, int col, int size, AdaptiveTracer& tracer);

void render_adaptive(const RenderJob& job, IsectPool& pool, RayCounts& counts);
