#include "render/adaptive.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "error.h"
#include "render/pixel_bytes.h"
#include "render/progress.h"
#include "render/trace.h"
#include "render/worker_group.h"

namespace {

bool close_to(Rgb avg, Rgb x, double visdiff) {
    return std::fabs(avg.r - x.r) < visdiff && std::fabs(avg.g - x.g) < visdiff &&
           std::fabs(avg.b - x.b) < visdiff;
}

void make_ready(Sample& s, Xyz dir, AdaptiveTracer& tracer) {
    if (s.done) return;
    const RenderJob& job = *tracer.job;
    s.dir = dir;
    s.colour =
        trace_ray(*job.root, job.camera.eye, dir, job.image->depth, *tracer.pool, *job.scene);
    s.done = 1;
    ++tracer.extra_rays;
}

void clear_done(Sample* row, size_t entries) {
    for (size_t k = 0; k < entries; ++k) row[k].done = 0;
}

// The pixel columns first to first + count - 1 of every row, with the window
// over them: entry 0 of a window row lies on the strip's left edge.
struct Strip {
    int first = 0;
    int count = 0;
    size_t entries = 0;  // 4 count + 1
    std::unique_ptr<Sample[]> rows[5];
    Sample* window[5]{};
    int next_row = -1;  // -1: corner row 0 comes first
    bool busy = false;  // a thread is working on it
    // By pixel row, the samples of the edge rows 1 to 3 traced on the left
    // (bit r - 1 of [2j]) and right ([2j + 1]) edge; null for one strip.
    unsigned char* edge_traced = nullptr;
};

bool make_strip(Strip& s, int first, int count) {
    s.first = first;
    s.count = count;
    s.entries = 4 * static_cast<size_t>(count) + 1;
    for (int r = 0; r < 5; ++r) {
        s.rows[r].reset(new (std::nothrow) Sample[s.entries]);
        if (!s.rows[r]) return false;
        clear_done(s.rows[r].get(), s.entries);
        s.window[r] = s.rows[r].get();
    }
    return true;
}

// Corners are traced anew whatever their done flag says. The caller counts
// them as normal rays, once for the whole row.
void trace_corners(const Strip& s, Sample* row, int corner_y, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    for (int i = 0; i <= s.count; ++i) {
        Sample& c = row[4 * static_cast<size_t>(i)];
        c.dir = job.projection(s.first + i, corner_y, job.width(), job.height(), job.camera);
        c.colour =
            trace_ray(*job.root, job.camera.eye, c.dir, job.image->depth, *tracer.pool, *job.scene);
        c.done = 1;
    }
}

// Pixel row j of the strip into the bitmap; returns the largest component
// of its pixels, for the progress line.
double strip_pass(Strip& s, int j, AdaptiveTracer& tracer) {
    trace_corners(s, s.window[4], j + 1, tracer);
    double row_max = 0.0;
    for (int i = 0; i < s.count; ++i) {
        Rgb c = adaptive_block(s.window, 4 * i, 4, tracer);
        row_max = max_intensity_with(row_max, c);
        PixelBytes px = rgb_to_pixel(c);
        bitmap_set_pixel(tracer.job->bitmap, s.first + i, j, px.red, px.green, px.blue);
    }
    if (s.edge_traced != nullptr) {
        unsigned char left = 0, right = 0;
        for (int r = 1; r < 4; ++r) {
            if (s.window[r][0].done) left |= static_cast<unsigned char>(1 << (r - 1));
            if (s.window[r][s.entries - 1].done) right |= static_cast<unsigned char>(1 << (r - 1));
        }
        s.edge_traced[2 * static_cast<size_t>(j)] = left;
        s.edge_traced[2 * static_cast<size_t>(j) + 1] = right;
    }
    // The row just traced, with the samples its blocks added on it,
    // becomes the bottom of the next pass.
    std::swap(s.window[0], s.window[4]);
    for (int r = 1; r < 5; ++r) clear_done(s.window[r], s.entries);
    return row_max;
}

// Rows a thread renders of a strip before it takes the strip furthest behind.
constexpr int rows_per_turn = 4;

// The strips shared out among the workers, and what the rendering thread
// reports: corner row 0 is unit 0 of the progress, pixel row j unit j + 1.
struct StripQueue {
    std::vector<Strip>& strips;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> strips_done;  // by unit
    std::vector<double> row_max;   // by pixel row
};

// The idle strip furthest behind, or null when none has rows left.
Strip* take_strip(StripQueue& q, int height) {
    Strip* best = nullptr;
    for (Strip& s : q.strips) {
        if (s.busy || s.next_row >= height) continue;
        if (best == nullptr || s.next_row < best->next_row) best = &s;
    }
    if (best != nullptr) best->busy = true;
    return best;
}

void strip_worker(StripQueue& q, AdaptiveTracer& tracer, const WorkerGroup& workers) {
    const int height = tracer.job->height();
    double turn_max[rows_per_turn];
    std::unique_lock lock(q.mutex);
    for (;;) {
        Strip* s = workers.stopping() ? nullptr : take_strip(q, height);
        if (s == nullptr) break;
        int from = s->next_row;
        lock.unlock();
        if (from < 0) {
            trace_corners(*s, s->window[0], 0, tracer);
        }
        int start = std::max(from, 0);
        int end = std::min(start + rows_per_turn, height);
        for (int j = start; j < end; ++j) turn_max[j - start] = strip_pass(*s, j, tracer);
        lock.lock();
        if (from < 0) ++q.strips_done[0];
        for (int j = start; j < end; ++j) {
            size_t row = static_cast<size_t>(j);
            q.row_max[row] = std::max(q.row_max[row], turn_max[j - start]);
            ++q.strips_done[row + 1];
        }
        s->next_row = end;
        s->busy = false;
        q.changed.notify_all();
    }
}

// The rendering thread reports each unit once every strip has done it, in
// order, so the progress line reads as on one thread.
void render_strips(const RenderJob& job, std::vector<IsectPool>& pools,
                   std::vector<AdaptiveTracer>& tracers, std::vector<Strip>& strips,
                   Progress& progress, long units) {
    StripQueue q{strips, {}, {}, {}, {}};
    q.strips_done.assign(static_cast<size_t>(units), 0);
    q.row_max.assign(static_cast<size_t>(job.height()), 0.0);
    WorkerGroup workers(q.mutex, q.changed);
    workers.start(static_cast<int>(std::min(pools.size(), strips.size())),
                  [&q, &tracers, &workers](int k) {
                      strip_worker(q, tracers[static_cast<size_t>(k)], workers);
                  });

    const int all = static_cast<int>(strips.size());
    std::unique_lock lock(q.mutex);
    for (long unit = 0; unit < units; ++unit) {
        size_t at = static_cast<size_t>(unit);
        q.changed.wait(lock, [&] {
            return q.strips_done[at] == all || workers.failed() || workers.all_ended();
        });
        if (q.strips_done[at] != all) break;
        double row_max = unit == 0 ? 0.0 : q.row_max[at - 1];
        lock.unlock();
        if (unit > 0) row_finished(job, static_cast<int>(unit - 1));
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, unit + 1, units);
        lock.lock();
    }
    lock.unlock();
    workers.finish();
}

// A strip is rendered by one thread at a time, so the slowest strip bounds
// the whole render: many narrow strips, several per thread, even out where
// the subdivision gathers. Narrower than 8 pixels, the corners traced twice
// on their edges would begin to cost more than the balance gains.
int strip_count(int width, int threads) {
    int count = std::clamp(width / 8, threads, 8 * threads);
    return std::min(count, width);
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

    // Between corners the directions are interpolated, not projected anew;
    // a point on an edge is always made from that edge's two ends in the
    // same order, whichever block makes it.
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

namespace {

// The strips of one render and the flags of their edge columns.
struct StripSet {
    std::unique_ptr<unsigned char[]> edge_traced;  // 2 per row and strip
    std::vector<Strip> strips;
};

// count strips as wide as they can be made alike, or one strip when there
// is no room to note the edges.
void make_strips(const RenderJob& job, int count, StripSet& set) {
    size_t per_strip = 2 * static_cast<size_t>(job.height());
    if (count > 1) {
        set.edge_traced.reset(
            new (std::nothrow) unsigned char[per_strip * static_cast<size_t>(count)]);
        // Without room to note the edges, one thread does it all.
        if (!set.edge_traced) count = 1;
    }
    try {
        set.strips.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        fatal_error("out of memory");
    }
    if (count > 1) {
        for (size_t k = 0; k < set.strips.size(); ++k) {
            set.strips[k].edge_traced = set.edge_traced.get() + k * per_strip;
        }
    }
    for (int k = 0; k < count; ++k) {
        // Widths differ by at most one pixel.
        int first = static_cast<int>(static_cast<long>(job.width()) * k / count);
        int end = static_cast<int>(static_cast<long>(job.width()) * (k + 1) / count);
        if (!make_strip(set.strips[static_cast<size_t>(k)], first, end - first)) {
            fatal_error("out of memory");
        }
    }
}

void render_one_strip(const RenderJob& job, Strip& s, AdaptiveTracer& tracer, Progress& progress,
                      long units) {
    trace_corners(s, s.window[0], 0, tracer);
    progress_update(progress, 1, units);
    for (int j = 0; j < job.height(); ++j) {
        double row_max = strip_pass(s, j, tracer);
        row_finished(job, j);
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, static_cast<long>(j) + 2, units);
    }
}

// The rays of this render added to counts.
void count_rays(const RenderJob& job, const std::vector<AdaptiveTracer>& tracers,
                const std::vector<Strip>& strips, long units, RayCounts& counts) {
    counts.normal_rays += units * (static_cast<long>(job.width()) + 1);
    for (const AdaptiveTracer& tracer : tracers) counts.extra_rays += tracer.extra_rays;
    // A sample on the edge between two strips that both traced it counts once.
    for (size_t k = 1; k < strips.size(); ++k) {
        for (size_t j = 0; j < static_cast<size_t>(job.height()); ++j) {
            unsigned both = strips[k - 1].edge_traced[2 * j + 1] & strips[k].edge_traced[2 * j];
            counts.extra_rays -= std::popcount(both);
        }
    }
}

}  // namespace

void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts) {
    // Grid columns are ints; a row too long for them could not be held anyway.
    if (4L * job.width() + 1 > INT_MAX) fatal_error("out of memory");
    int threads = static_cast<int>(pools.size());
    StripSet set;
    make_strips(job, threads > 1 ? strip_count(job.width(), threads) : 1, set);
    std::vector<AdaptiveTracer> tracers;
    for (IsectPool& pool : pools) tracers.push_back(AdaptiveTracer{&job, &pool, 0});

    Progress progress;
    progress.out = job.out;
    progress_start(progress, job.image->file_spec);
    long units = static_cast<long>(job.height()) + 1;
    if (set.strips.size() == 1)
        render_one_strip(job, set.strips[0], tracers[0], progress, units);
    else
        render_strips(job, pools, tracers, set.strips, progress, units);
    count_rays(job, tracers, set.strips, units, counts);
    progress_done(progress);
    std::fprintf(job.out, "%ld normal rays, %ld extra rays\n", counts.normal_rays,
                 counts.extra_rays);
    std::fflush(job.out);
}
