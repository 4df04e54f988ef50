// The adaptive pixel loop: rays through the pixel corners, and where the
// corners of a block differ from their mean by visdiff or more, through the
// block's midpoints, down to a quarter pixel. Every point of the quarter-pixel
// grid is traced at most once per image.
//
// Threads take bands of whole pixel rows, in the order the image's file
// stores them. The grid row on the edge between two bands is shared by
// both: a sample there is traced by whichever of the two threads wants it
// first, and the other waits for it if it is still being traced. A
// sample's direction depends only on its place in the grid and its colour
// only on its direction, so the image and the ray counts are those of one
// thread.
#pragma once

#include <vector>

#include "geometry/isect.h"
#include "render/render_job.h"
#include "render/scene.h"

// Renders on one thread per pool (pools is not empty) and adds its rays to
// counts; the image and every output line as it ends are the same for any
// number (the largest component shown along the way follows the order rows
// finish in, as in the plain loop).
void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts);
