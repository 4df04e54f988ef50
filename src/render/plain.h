// The plain pixel loop: one ray per pixel, rows shared out among one worker
// per pool. The image does not depend on how many workers there are; the
// progress line counts rows in the order they finish.
#pragma once

#include <vector>

#include "geometry/isect.h"
#include "render/render_job.h"

// Renders on one thread per pool (pools is not empty).
void render_plain(const RenderJob& job, std::vector<IsectPool>& pools);
