#include "render/adaptive.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "error.h"
#include "render/pixel_bytes.h"
#include "render/progress.h"
#include "render/trace.h"
#include "render/worker_group.h"

namespace {

// One point of the quarter-pixel grid, once traced.
struct Sample {
    Xyz dir;
    Rgb colour;
};

// A sample's state, beside the samples so that a row is cleared cheaply.
// On an edge row, a thread claims a free sample before tracing it.
enum : unsigned char { sample_free = 0, sample_claimed = 1, sample_done = 2 };

// What a row pass needs to trace the points it adds; one per thread.
// On a cache line of its own: each thread counts its rays here.
struct alignas(64) AdaptiveTracer {
    const RenderJob* job;
    IsectPool* pool;
    const WorkerGroup* workers = nullptr;  // null on one thread, where no one else traces
    long extra_rays = 0;                   // samples added by subdivision
};

// Thrown by a thread waiting for a sample that another thread will never
// finish, because that one threw and the group is stopping: it ends the
// waiting thread, and the group keeps the first thread's error.
struct Stopped {};

// One row of the grid as the blocks of a pixel row see it. An edge row is
// whole and shared with the pixel row on its other side; it keeps its
// corners (every fourth entry, all traced) apart from the points between
// (mostly never traced), so that the memory it touches is little more than
// the corners'. The three rows between two edges are the thread's own and
// hold only the columns of one block and its left edge: entry col is
// samples[col & mask].
struct GridRow {
    Sample* samples;  // an edge row's corners
    Sample* between;  // an edge row's other points, three after each corner; null for own rows
    unsigned char* state;
    unsigned mask;  // all ones for an edge row
    bool shared;
    Sample& at(int col) const {
        const unsigned c = static_cast<unsigned>(col);
        if (between == nullptr) return samples[c & mask];
        return (c & 3) == 0 ? samples[c >> 2] : between[(c >> 2) * 3 + (c & 3) - 1];
    }
    unsigned char& state_at(int col) const { return state[static_cast<unsigned>(col) & mask]; }
};

// The thread's own rows: eight columns each, the five of the block at hand
// and three left over from the one before.
constexpr unsigned own_columns = 8;
struct OwnRows {
    Sample samples[3][own_columns];
    unsigned char state[3][own_columns];
};

bool close_to(Rgb avg, Rgb x, double visdiff) {
    return std::fabs(avg.r - x.r) < visdiff && std::fabs(avg.g - x.g) < visdiff &&
           std::fabs(avg.b - x.b) < visdiff;
}

Rgb trace_dir(Xyz dir, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    return trace_ray(*job.root, job.camera.eye, dir, job.image->depth, *tracer.pool, *job.scene);
}

inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until another thread has traced the sample.
void wait_traced(std::atomic_ref<unsigned char> state, const AdaptiveTracer& tracer) {
    for (int tries = 0; state.load(std::memory_order_acquire) != sample_done; ++tries) {
        if (tracer.workers != nullptr && tracer.workers->stopping()) throw Stopped{};
        // A ray takes microseconds: look again for about as long before
        // giving the processor away.
        if (tries < 256)
            spin_pause();
        else
            std::this_thread::yield();
    }
}

// Claims a free sample on an edge row for this thread; false when another
// thread has it.
bool claim(std::atomic_ref<unsigned char> state) {
    unsigned char seen = sample_free;
    return state.load(std::memory_order_relaxed) == sample_free &&
           state.compare_exchange_strong(seen, sample_claimed, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

void make_ready(const GridRow& row, int col, Xyz dir, AdaptiveTracer& tracer) {
    unsigned char& st = row.state_at(col);
    if (!row.shared) {
        if (st == sample_done) return;
    } else {
        std::atomic_ref<unsigned char> state(st);
        if (state.load(std::memory_order_acquire) == sample_done) return;
        if (!claim(state)) {
            wait_traced(state, tracer);
            return;
        }
    }
    Sample& s = row.at(col);
    s.dir = dir;
    s.colour = trace_dir(dir, tracer);
    ++tracer.extra_rays;
    if (row.shared) {
        std::atomic_ref<unsigned char>(st).store(sample_done, std::memory_order_release);
    } else {
        st = sample_done;
    }
}

// The colour of the block of size (4, 2 or 1 grid cells) whose lower left
// corner is entry col of window row 0; window[r] is row r of the window
// (a later start row gives the upper blocks). The four corners are traced.
Rgb adaptive_block(const GridRow* window, int col, int size, AdaptiveTracer& tracer) {
    const Sample& a = window[0].at(col);
    const Sample& b = window[0].at(col + size);
    const Sample& c = window[size].at(col);
    const Sample& d = window[size].at(col + size);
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
    make_ready(window[0], col + half, xyz_scale(xyz_add(a.dir, b.dir), 0.5), tracer);
    make_ready(window[size], col + half, xyz_scale(xyz_add(c.dir, d.dir), 0.5), tracer);
    make_ready(window[half], col, xyz_scale(xyz_add(a.dir, c.dir), 0.5), tracer);
    make_ready(window[half], col + size, xyz_scale(xyz_add(b.dir, d.dir), 0.5), tracer);
    make_ready(window[half], col + half,
               xyz_scale(xyz_add(xyz_add(xyz_add(a.dir, b.dir), c.dir), d.dir), 0.25), tracer);

    Rgb upper_right = adaptive_block(window + half, col + half, half, tracer);
    Rgb lower_right = adaptive_block(window, col + half, half, tracer);
    Rgb upper_left = adaptive_block(window + half, col, half, tracer);
    Rgb lower_left = adaptive_block(window, col, half, tracer);
    return rgb_scale(rgb_add(rgb_add(rgb_add(lower_left, upper_left), lower_right), upper_right),
                     0.25);
}

// The corners of edge row corner_y that no thread has claimed yet. The
// caller counts corners as normal rays, once for the whole row.
void trace_corners(const GridRow& row, int corner_y, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    for (int i = 0; i <= job.width(); ++i) {
        const int col = 4 * i;
        std::atomic_ref<unsigned char> state(row.state_at(col));
        if (!claim(state)) continue;
        Sample& c = row.at(col);
        c.dir = job.projection(i, corner_y, job.width(), job.height(), job.camera);
        c.colour = trace_dir(c.dir, tracer);
        state.store(sample_done, std::memory_order_release);
    }
}

void wait_corner(const GridRow& row, int col, const AdaptiveTracer& tracer) {
    std::atomic_ref<unsigned char> state(row.state_at(col));
    if (state.load(std::memory_order_acquire) != sample_done) wait_traced(state, tracer);
}

// The edge rows of a pixel row, in pixel order: below is grid row 4 y.
struct Edges {
    GridRow below, above;
};

// Pixel row y into the bitmap; returns the largest component of its
// pixels, for the progress line. The edge met later in the order rows are
// taken has its corners traced first: the row before this one, taken
// earlier, is busy with the other.
double row_pass(int y, Edges edges, bool later_is_below, OwnRows& own, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    trace_corners(later_is_below ? edges.below : edges.above, later_is_below ? y : y + 1, tracer);
    trace_corners(later_is_below ? edges.above : edges.below, later_is_below ? y + 1 : y, tracer);
    GridRow window[5] = {edges.below, {}, {}, {}, edges.above};
    for (int r = 0; r < 3; ++r) {
        window[r + 1] = GridRow{own.samples[r], nullptr, own.state[r], own_columns - 1, false};
    }
    double row_max = 0.0;
    for (int i = 0; i < job.width(); ++i) {
        const int col = 4 * i;
        // The block's own columns; its left edge is the last block's right.
        for (int r = 1; r < 4; ++r) {
            for (int k = i == 0 ? 0 : 1; k <= 4; ++k) window[r].state_at(col + k) = sample_free;
        }
        wait_corner(edges.below, col, tracer);
        wait_corner(edges.below, col + 4, tracer);
        wait_corner(edges.above, col, tracer);
        wait_corner(edges.above, col + 4, tracer);
        Rgb c = adaptive_block(window, col, 4, tracer);
        row_max = max_intensity_with(row_max, c);
        PixelBytes px = rgb_to_pixel(c);
        bitmap_set_pixel(job.bitmap, i, y, px.red, px.green, px.blue);
    }
    return row_max;
}

// The edge rows in use, in a ring of slots. Rows are taken in a fixed order
// (the file's); counted in that order, row k lies between edges k and
// k + 1, and edge e is held by slot e % slots until rows e - 1 and e (those
// that exist) are done with it, when it is cleared for edge e + slots.
// holds and users are read and written under the caller's lock.
class EdgeRing {
public:
    // False when the memory cannot be had.
    bool make(const RenderJob& job, int slots, bool top_down) {
        entries_ = 4 * static_cast<size_t>(job.width()) + 1;
        corners_ = static_cast<size_t>(job.width()) + 1;
        // Slots start on cache lines of their own, so that two threads
        // tracing neighbouring edges never share one.
        sample_stride_ = (entries_ + 3) / 4 * 4;
        state_stride_ = (entries_ + 63) / 64 * 64;
        height_ = job.height();
        top_down_ = top_down;
        const size_t count = static_cast<size_t>(slots);
        // The samples are left as they come: a sample is read only once
        // its state says it is traced, and the pages are touched by the
        // threads that trace them rather than all here first.
        samples_.reset(static_cast<Sample*>(::operator new(
            sample_stride_ * count * sizeof(Sample), std::align_val_t(64), std::nothrow)));
        state_.reset(static_cast<unsigned char*>(
            ::operator new(state_stride_ * count, std::align_val_t(64), std::nothrow)));
        if (!samples_ || !state_) return false;
        try {
            holds_.resize(count);
            users_.assign(count, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memset(state_.get(), sample_free, state_stride_ * count);
        for (int s = 0; s < slots; ++s) holds_[static_cast<size_t>(s)] = s;
        slots_ = slots;
        return true;
    }

    static size_t slot_bytes(int width) {
        const size_t entries = 4 * static_cast<size_t>(width) + 1;
        return entries * (sizeof(Sample) + 1);
    }

    int slots() const { return slots_; }
    // The pixel row taken k-th.
    int row_of(long k) const { return top_down_ ? height_ - 1 - static_cast<int>(k) : static_cast<int>(k); }
    // Whether row k's two edges are in their slots.
    bool ready(long k) const { return holds(k) == k && holds(k + 1) == k + 1; }
    Edges edges(long k) {
        GridRow first = row(k), second = row(k + 1);
        return top_down_ ? Edges{second, first} : Edges{first, second};
    }
    // Row k is done with its edges: an edge no row needs any more is
    // cleared for the one its slot holds next.
    void release(long k) {
        for (long e : {k, k + 1}) {
            const size_t s = slot(e);
            const int users = (e > 0 ? 1 : 0) + (e < height_ ? 1 : 0);
            if (++users_[s] < users) continue;
            users_[s] = 0;
            if (e + slots_ > height_) continue;
            std::memset(state_.get() + s * state_stride_, sample_free, entries_);
            holds_[s] = e + slots_;
        }
    }

private:
    size_t slot(long e) const { return static_cast<size_t>(e % slots_); }
    long holds(long e) const { return holds_[slot(e)]; }
    GridRow row(long e) {
        const size_t s = slot(e);
        Sample* corners = samples_.get() + s * sample_stride_;
        return GridRow{corners, corners + corners_, state_.get() + s * state_stride_, ~0u, true};
    }

    size_t entries_ = 0, corners_ = 0, sample_stride_ = 0, state_stride_ = 0;
    int height_ = 0;
    bool top_down_ = false;
    int slots_ = 0;
    struct AlignedDelete {
        void operator()(void* p) const { ::operator delete(p, std::align_val_t(64)); }
    };
    std::unique_ptr<Sample, AlignedDelete> samples_;
    std::unique_ptr<unsigned char, AlignedDelete> state_;
    std::vector<long> holds_;  // the edge each slot holds, counted as rows are taken
    std::vector<int> users_;   // rows done with it
};

// The rows of an adaptive render shared out among workers: each takes the
// next row in the file's order once its edges have slots; the rendering
// thread reports the rows in the order they finish.
struct RowShare {
    EdgeRing& ring;
    std::mutex mutex;
    std::condition_variable changed;
    long next_row = 0;
    std::vector<int> finished;    // rows in order of completion
    std::vector<double> row_max;  // by row
};

void row_worker(RowShare& share, AdaptiveTracer& tracer, const WorkerGroup& workers) {
    const RenderJob& job = *tracer.job;
    const bool later_is_below = job.rows != nullptr && job.rows->top_down();
    OwnRows own;
    std::unique_lock lock(share.mutex);
    while (!workers.stopping() && share.next_row < job.height()) {
        const long k = share.next_row++;
        share.changed.wait(lock, [&] { return workers.stopping() || share.ring.ready(k); });
        if (workers.stopping()) break;
        const Edges edges = share.ring.edges(k);
        lock.unlock();
        const int y = share.ring.row_of(k);
        double row_max;
        try {
            row_max = row_pass(y, edges, later_is_below, own, tracer);
        } catch (const Stopped&) {
            return;
        }
        lock.lock();
        share.ring.release(k);
        share.row_max[static_cast<size_t>(y)] = row_max;
        share.finished.push_back(y);
        share.changed.notify_all();
        // Here rather than on the reporting thread, so that the writer's
        // work for the row (filtering and compressing, for PNG) runs on
        // this worker, after its edges are free for the rows behind it.
        lock.unlock();
        row_finished(job, y);
        lock.lock();
    }
}

// The rendering thread reports corner row 0 with the first row done, then
// each row as it finishes.
void render_rows_threads(const RenderJob& job, std::vector<AdaptiveTracer>& tracers,
                         EdgeRing& ring, int threads, Progress& progress, long units) {
    RowShare share{ring, {}, {}, 0, {}, {}};
    share.finished.reserve(static_cast<size_t>(job.height()));
    share.row_max.assign(static_cast<size_t>(job.height()), 0.0);
    WorkerGroup workers(share.mutex, share.changed);
    for (AdaptiveTracer& tracer : tracers) tracer.workers = &workers;
    workers.start(threads, [&share, &tracers, &workers](int k) {
        row_worker(share, tracers[static_cast<size_t>(k)], workers);
    });

    int reported = 0;
    std::unique_lock lock(share.mutex);
    while (reported < job.height()) {
        share.changed.wait(lock, [&] {
            return static_cast<int>(share.finished.size()) > reported || workers.all_ended();
        });
        if (workers.failed() || static_cast<int>(share.finished.size()) == reported) break;
        int y = share.finished[static_cast<size_t>(reported)];
        double row_max = share.row_max[static_cast<size_t>(y)];
        ++reported;
        lock.unlock();
        if (reported == 1) progress_update(progress, 1, units);
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, reported + 1, units);
        lock.lock();
    }
    lock.unlock();
    workers.finish();
}

void render_rows_here(const RenderJob& job, AdaptiveTracer& tracer, EdgeRing& ring,
                      Progress& progress, long units) {
    const bool later_is_below = job.rows != nullptr && job.rows->top_down();
    OwnRows own;
    for (long k = 0; k < job.height(); ++k) {
        const int y = ring.row_of(k);
        double row_max = row_pass(y, ring.edges(k), later_is_below, own, tracer);
        ring.release(k);
        row_finished(job, y);
        if (k == 0) progress_update(progress, 1, units);
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, k + 2, units);
    }
}

// Edge slots: eight for each thread, so that the others go on for a good
// while past a row that is held up (its thread descheduled, on a busy
// machine), within a modest share of memory; past that, one for each
// thread and two more, and fewer where even those would take a large
// share, so that very wide images take fewer threads rather than all the
// memory. Fewer still when the memory cannot be had; two is the least, for
// one thread.
constexpr double ring_budget_bytes = 64.0 * 1024 * 1024;
constexpr double ring_limit_bytes = 1024.0 * 1024 * 1024;

int make_ring(const RenderJob& job, int threads, bool top_down, EdgeRing& ring) {
    const double slot = static_cast<double>(EdgeRing::slot_bytes(job.width()));
    const int most = job.height() + 1;
    double want = std::max(8.0 * threads, 2.0);
    if (want * slot > ring_budget_bytes) want = std::max(threads + 2.0, std::floor(ring_budget_bytes / slot));
    if (want * slot > ring_limit_bytes) want = std::floor(ring_limit_bytes / slot);
    int slots = static_cast<int>(std::clamp(want, 2.0, static_cast<double>(most)));
    for (;; slots /= 2) {
        slots = std::max(slots, 2);
        if (ring.make(job, slots, top_down)) return slots;
        if (slots == 2) fatal_error("out of memory");
    }
}

}  // namespace

void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts) {
    // Grid columns are ints; a row too long for them could not be held anyway.
    if (4L * job.width() + 1 > INT_MAX) fatal_error("out of memory");
    const bool top_down = job.rows != nullptr && job.rows->top_down();
    EdgeRing ring;
    const int slots = make_ring(job, static_cast<int>(pools.size()), top_down, ring);
    // A slot for each row in flight and one for the edge above the last.
    const int threads = std::min({static_cast<int>(pools.size()), slots - 1, job.height()});
    std::vector<AdaptiveTracer> tracers;
    for (IsectPool& pool : pools) tracers.push_back(AdaptiveTracer{&job, &pool});

    Progress progress;
    progress.out = job.out;
    progress_start(progress, job.image->file_spec);
    long units = static_cast<long>(job.height()) + 1;
    if (threads == 1)
        render_rows_here(job, tracers[0], ring, progress, units);
    else
        render_rows_threads(job, tracers, ring, threads, progress, units);
    counts.normal_rays += units * (static_cast<long>(job.width()) + 1);
    for (const AdaptiveTracer& tracer : tracers) counts.extra_rays += tracer.extra_rays;
    progress_done(progress);
    std::fprintf(job.out, "%ld normal rays, %ld extra rays\n", counts.normal_rays,
                 counts.extra_rays);
    std::fflush(job.out);
}
