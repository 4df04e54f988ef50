// The adaptive pixel loop: rays through the pixel corners, and where the
// corners of a block differ from their mean by visdiff or more, through the
// block's midpoints, down to a quarter pixel. Five rows of samples form a
// window over one pixel row, so every grid point is traced at most once.
//
// The pixels of a row are shared out among one thread per pool. A sample's
// direction depends only on its place in the grid and its colour only on
// its direction, so which thread traces it, and in what order, changes
// neither the image nor the ray counts; a sample on an edge that two pixels
// share is claimed by whichever thread gets there first, and the other one
// waits for it.
#pragma once

#include <atomic>
#include <vector>

#include "render/render.h"

// What a sample's done flag says.
enum SampleState : int {
    sample_clear = 0,    // not traced
    sample_tracing = 1,  // claimed: a thread is tracing it
    sample_done = 2,     // dir and colour are final
};

// One point of the quarter-pixel grid.
struct Sample {
    Xyz dir;
    Rgb colour;
    std::atomic<int> done;  // a SampleState
};

struct AdaptivePass;

// What a block needs to trace the points it adds; one per thread.
struct AdaptiveTracer {
    const RenderJob* job;
    IsectPool* pool;
    long extra_rays = 0;  // samples this thread added by subdivision
    // The pass being worked on, whose failure ends a wait for another
    // thread's sample; null when one thread does everything.
    const AdaptivePass* pass = nullptr;
};

// The colour of the block of size (4, 2 or 1 grid cells) whose lower left
// corner is entry col of window row 0; window[r] is row r of the window
// (a later start row gives the upper blocks). The four corners are traced.
Rgb adaptive_block(Sample* const* window, int col, int size, AdaptiveTracer& tracer);

// Renders on one thread per pool (pools is not empty) and adds its rays to
// counts; the image and every output line are the same for any number.
void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts);
