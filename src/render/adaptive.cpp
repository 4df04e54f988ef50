#include "render/adaptive.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "error.h"
#include "render/big_stack.h"
#include "render/progress.h"
#include "render/trace.h"

// One unit of shared work: corner row 0, or the pixels of one pixel row.
// The rendering thread sets it up while every worker waits, starts it by
// raising generation, takes part in it, and waits until busy falls to 0.
struct AdaptivePass {
    Sample* window[5]{};
    int pixel_row = -1;  // -1: corner row 0
    long items = 0;      // corners or pixels of the pass
    long chunk = 1;      // items taken at a time
    std::atomic<long> next{0};
    Rgb* colours = nullptr;  // by pixel, for the progress line

    std::atomic<unsigned> generation{0};
    std::atomic<int> busy{0};  // workers not yet done with this pass
    std::atomic<bool> stop{false};

    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr error;
};

namespace {

// Thrown out of a wait for a sample whose tracer failed; the failure itself
// is kept in the pass.
struct PassAbandoned {};

bool close_to(Rgb avg, Rgb x, double visdiff) {
    return std::fabs(avg.r - x.r) < visdiff && std::fabs(avg.g - x.g) < visdiff &&
           std::fabs(avg.b - x.b) < visdiff;
}

// True when the caller has claimed s and must trace it; false once s is
// done, if need be after waiting for the thread that claimed it. Waits are
// short: one trace by another thread.
bool claim(Sample& s, const AdaptiveTracer& tracer) {
    int state = s.done.load(std::memory_order_acquire);
    if (state == sample_clear &&
        s.done.compare_exchange_strong(state, sample_tracing, std::memory_order_acquire)) {
        return true;
    }
    while (state != sample_done) {
        if (tracer.pass != nullptr && tracer.pass->failed.load(std::memory_order_relaxed)) {
            throw PassAbandoned{};
        }
        std::this_thread::yield();
        state = s.done.load(std::memory_order_acquire);
    }
    return false;
}

void publish(Sample& s, Xyz dir, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    s.dir = dir;
    s.colour = trace_ray(*job.root, job.eye, dir, job.depth, *tracer.pool, *job.scene);
    s.done.store(sample_done, std::memory_order_release);
}

void make_ready(Sample& s, Xyz dir, AdaptiveTracer& tracer) {
    if (!claim(s, tracer)) return;
    publish(s, dir, tracer);
    ++tracer.extra_rays;
}

// Corner i of corner row y, in a row whose corners are all traced anew:
// every such row is cleared first. The driver counts the corner rays.
void make_corner_ready(Sample& s, int i, int y, AdaptiveTracer& tracer) {
    if (!claim(s, tracer)) return;
    const RenderJob& job = *tracer.job;
    publish(s,
            job.projection(i, y, job.width, job.height, job.h_angle, job.v_angle, job.forward,
                           job.right, job.up),
            tracer);
}

void clear_done(Sample* row, size_t entries) {
    for (size_t k = 0; k < entries; ++k) row[k].done.store(sample_clear, std::memory_order_relaxed);
}

void work_on_item(AdaptivePass& pass, long item, AdaptiveTracer& tracer) {
    int i = static_cast<int>(item);
    size_t col = 4 * static_cast<size_t>(i);
    if (pass.pixel_row < 0) {
        make_corner_ready(pass.window[0][col], i, 0, tracer);
        return;
    }
    int j = pass.pixel_row;
    make_corner_ready(pass.window[4][col], i, j + 1, tracer);
    make_corner_ready(pass.window[4][col + 4], i + 1, j + 1, tracer);
    Rgb c = adaptive_block(pass.window, 4 * i, 4, tracer);
    pass.colours[i] = c;
    PixelBytes px = rgb_to_pixel(c);
    bitmap_set_pixel(tracer.job->bitmap, i, j, px.red, px.green, px.blue);
}

// Takes items until none are left or the pass has failed. A failure is kept
// in the pass; whoever drives the render throws it once the pass is over.
void work_on_pass(AdaptivePass& pass, AdaptiveTracer& tracer) {
    try {
        for (;;) {
            if (pass.failed.load(std::memory_order_relaxed)) return;
            long first = pass.next.fetch_add(pass.chunk, std::memory_order_relaxed);
            if (first >= pass.items) return;
            long last = std::min(first + pass.chunk, pass.items);
            for (long item = first; item < last; ++item) work_on_item(pass, item, tracer);
        }
    } catch (const PassAbandoned&) {
    } catch (...) {
        std::lock_guard lock(pass.error_mutex);
        if (!pass.error) pass.error = std::current_exception();
        pass.failed.store(true);
    }
}

void adaptive_worker(AdaptivePass& pass, AdaptiveTracer& tracer) {
    unsigned seen = 0;
    for (;;) {
        pass.generation.wait(seen, std::memory_order_acquire);
        seen = pass.generation.load(std::memory_order_acquire);
        if (pass.stop.load(std::memory_order_acquire)) return;
        work_on_pass(pass, tracer);
        if (pass.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) pass.busy.notify_all();
    }
}

// The worker threads of one render; they are stopped and joined however
// the render ends.
class AdaptiveCrew {
public:
    AdaptiveCrew(AdaptivePass& pass, std::vector<AdaptiveTracer>& tracers) : pass_(pass) {
        // tracers[0] belongs to the rendering thread.
        threads_ = std::make_unique<BigStackThread[]>(tracers.size());
        for (size_t k = 1; k < tracers.size(); ++k) {
            AdaptiveTracer* tracer = &tracers[k];
            // A thread that cannot be made is not needed: the others share
            // its part.
            if (!threads_[k].start([this, tracer] { adaptive_worker(pass_, *tracer); })) break;
            ++workers_;
        }
    }
    AdaptiveCrew(const AdaptiveCrew&) = delete;
    AdaptiveCrew& operator=(const AdaptiveCrew&) = delete;
    ~AdaptiveCrew() { stop(); }

    // Runs one pass, set up by the caller, on every worker and the calling
    // thread; throws what a tracer threw.
    void run(AdaptiveTracer& own) {
        pass_.next.store(0, std::memory_order_relaxed);
        pass_.busy.store(workers_, std::memory_order_relaxed);
        pass_.generation.fetch_add(1, std::memory_order_release);
        pass_.generation.notify_all();
        work_on_pass(pass_, own);
        for (int busy; (busy = pass_.busy.load(std::memory_order_acquire)) != 0;) {
            pass_.busy.wait(busy, std::memory_order_acquire);
        }
        std::lock_guard lock(pass_.error_mutex);
        if (pass_.error) std::rethrow_exception(pass_.error);
    }

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        pass_.stop.store(true, std::memory_order_release);
        pass_.generation.fetch_add(1, std::memory_order_release);
        pass_.generation.notify_all();
        // Workers catch what their passes throw; join has nothing to throw.
        for (int k = 1; k <= workers_; ++k) threads_[k].join();
    }

    int threads() const { return workers_ + 1; }

private:
    AdaptivePass& pass_;
    std::unique_ptr<BigStackThread[]> threads_;
    int workers_ = 0;
    bool stopped_ = false;
};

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

void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts) {
    // Grid columns are ints; a row too long for them could not be held anyway.
    if (4L * job.width + 1 > INT_MAX) fatal_error("out of memory");
    size_t entries = 4 * static_cast<size_t>(job.width) + 1;
    std::unique_ptr<Sample[]> rows[5];
    for (auto& row : rows) {
        row.reset(new (std::nothrow) Sample[entries]);
        if (!row) fatal_error("out of memory");
        clear_done(row.get(), entries);
    }
    std::unique_ptr<Rgb[]> colours(new (std::nothrow) Rgb[static_cast<size_t>(job.width)]);
    if (!colours) fatal_error("out of memory");

    AdaptivePass pass;
    for (int r = 0; r < 5; ++r) pass.window[r] = rows[r].get();
    pass.colours = colours.get();
    std::vector<AdaptiveTracer> tracers;
    tracers.reserve(pools.size());
    for (IsectPool& pool : pools) {
        tracers.push_back(AdaptiveTracer{&job, &pool, 0, pools.size() > 1 ? &pass : nullptr});
    }
    AdaptiveCrew crew(pass, tracers);
    // A few items at a time, and enough of them to even out the slow ones.
    pass.chunk = std::clamp(static_cast<long>(job.width) / (8L * crew.threads()), 1L, 8L);

    Progress progress;
    progress.out = job.out;
    progress_start(progress, *job.file_spec);
    pass.pixel_row = -1;
    pass.items = static_cast<long>(job.width) + 1;
    crew.run(tracers[0]);
    counts.normal_rays += static_cast<long>(job.width) + 1;
    long corner_rows = static_cast<long>(job.height) + 1;
    progress_update(progress, 1, corner_rows);

    pass.items = job.width;
    for (int j = 0; j < job.height; ++j) {
        // Each pixel makes its two upper corners ready, traced anew: the
        // row was cleared after the last pass.
        pass.pixel_row = j;
        crew.run(tracers[0]);
        counts.normal_rays += static_cast<long>(job.width) + 1;
        for (int i = 0; i < job.width; ++i) note_intensity(progress, colours[i]);
        // The row just traced, with the samples its blocks added on it,
        // becomes the bottom of the next pass.
        std::swap(pass.window[0], pass.window[4]);
        for (int r = 1; r < 5; ++r) clear_done(pass.window[r], entries);
        progress_update(progress, static_cast<long>(j) + 2, corner_rows);
    }
    crew.stop();
    for (const AdaptiveTracer& tracer : tracers) counts.extra_rays += tracer.extra_rays;
    progress_done(progress);
    std::fprintf(job.out, "%ld normal rays, %ld extra rays\n", counts.normal_rays,
                 counts.extra_rays);
    std::fflush(job.out);
}
