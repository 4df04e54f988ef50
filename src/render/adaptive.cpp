#include "render/adaptive.h"

#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "error.h"
#include "render/progress.h"
#include "render/trace.h"

namespace {

bool close_to(Rgb avg, Rgb x, double visdiff) {
    return std::fabs(avg.r - x.r) < visdiff && std::fabs(avg.g - x.g) < visdiff &&
           std::fabs(avg.b - x.b) < visdiff;
}

void make_ready(Sample& s, Xyz dir, AdaptiveTracer& tracer) {
    if (s.done) return;
    const RenderJob& job = *tracer.job;
    s.dir = dir;
    s.colour = trace_ray(*job.root, job.eye, dir, job.depth, *tracer.pool, *job.scene);
    s.done = 1;
    ++tracer.counts->extra_rays;
}

void trace_corner_row(Sample* row, int corner_y, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    for (int i = 0; i <= job.width; ++i) {
        Sample& s = row[4 * static_cast<size_t>(i)];
        s.dir = job.projection(i, corner_y, job.width, job.height, job.h_angle, job.v_angle,
                               job.forward, job.right, job.up);
        s.colour = trace_ray(*job.root, job.eye, s.dir, job.depth, *tracer.pool, *job.scene);
        s.done = 1;
        ++tracer.counts->normal_rays;
    }
}

void clear_done(Sample* row, size_t entries) {
    for (size_t k = 0; k < entries; ++k) row[k].done = 0;
}

}  // namespace

Rgb adaptive_block(Sample* const* window, int col, int size, AdaptiveTracer& tracer) {
    const Sample& a = window[0][col];
    const Sample& b = window[0][col + size];
    const Sample& c = window[size][col];
    const Sample& d = window[size][col + size];
    Rgb avg = rgb_scale(rgb_add(rgb_add(rgb_add(a.colour, b.colour), c.colour), d.colour), 0.25);
    if (size == 1) return avg;
    double visdiff = tracer.job->scene->visdiff;
    if (close_to(avg, a.colour, visdiff) && close_to(avg, b.colour, visdiff) &&
        close_to(avg, c.colour, visdiff) && close_to(avg, d.colour, visdiff)) {
        return avg;
    }

    // Between corners the directions are interpolated, not projected anew.
    int half = size / 2;
    make_ready(window[0][col + half], xyz_scale(xyz_add(a.dir, b.dir), 0.5), tracer);
    make_ready(window[size][col + half], xyz_scale(xyz_add(c.dir, d.dir), 0.5), tracer);
    make_ready(window[half][col], xyz_scale(xyz_add(a.dir, c.dir), 0.5), tracer);
    make_ready(window[half][col + size], xyz_scale(xyz_add(b.dir, d.dir), 0.5), tracer);
    make_ready(window[half][col + half],
               xyz_scale(xyz_add(xyz_add(xyz_add(a.dir, b.dir), c.dir), d.dir), 0.25), tracer);

    Rgb upper_right = adaptive_block(window + half, col + half, half, tracer);
    Rgb lower_right = adaptive_block(window, col + half, half, tracer);
    Rgb upper_left = adaptive_block(window + half, col, half, tracer);
    Rgb lower_left = adaptive_block(window, col, half, tracer);
    return rgb_scale(rgb_add(rgb_add(rgb_add(lower_left, upper_left), lower_right), upper_right),
                     0.25);
}

void render_adaptive(const RenderJob& job, IsectPool& pool, RayCounts& counts) {
    // Grid columns are ints; a row too long for them could not be held anyway.
    if (4L * job.width + 1 > INT_MAX) fatal_error("out of memory");
    size_t entries = 4 * static_cast<size_t>(job.width) + 1;
    std::unique_ptr<Sample[]> rows[5];
    for (auto& row : rows) {
        row.reset(new (std::nothrow) Sample[entries]);
        if (!row) fatal_error("out of memory");
        clear_done(row.get(), entries);
    }
    Sample* window[5];
    for (int r = 0; r < 5; ++r) window[r] = rows[r].get();

    AdaptiveTracer tracer{&job, &pool, &counts};
    Progress progress;
    progress.out = job.out;
    progress_start(progress, *job.file_spec);
    trace_corner_row(window[0], 0, tracer);
    long corner_rows = static_cast<long>(job.height) + 1;
    progress_update(progress, 1, corner_rows);

    for (int j = 0; j < job.height; ++j) {
        // Corners are traced anew whatever their done flag says.
        trace_corner_row(window[4], j + 1, tracer);
        for (int i = 0; i < job.width; ++i) {
            Rgb c = adaptive_block(window, 4 * i, 4, tracer);
            note_intensity(progress, c);
            PixelBytes px = rgb_to_pixel(c);
            bitmap_set_pixel(job.bitmap, i, j, px.red, px.green, px.blue);
        }
        // The row just traced, with the samples its blocks added on it,
        // becomes the bottom of the next pass.
        std::swap(window[0], window[4]);
        for (int r = 1; r < 5; ++r) clear_done(window[r], entries);
        progress_update(progress, static_cast<long>(j) + 2, corner_rows);
    }
    progress_done(progress);
    std::fprintf(job.out, "%ld normal rays, %ld extra rays\n", counts.normal_rays,
                 counts.extra_rays);
    std::fflush(job.out);
}
