#include "render/adaptive.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// One row of the grid as the blocks of a pixel row see it. An edge row (a
// row of pixel corners) is whole, and shared when another thread renders
// the pixel row on its other side; it keeps its corners (every fourth
// entry, all traced) apart from the points between (mostly never traced),
// so that the memory it touches is little more than the corners'. The
// three rows between two edges hold only the columns of one block and its
// left edge: entry col is samples[col & mask].
struct GridRow {
    Sample* samples;  // an edge row's corners
    Sample* between;  // an edge row's other points, three after each corner; null between edges
    unsigned char* state;
    unsigned mask;  // all ones for an edge row
    bool shared;    // claimed before tracing
    Sample& at(int col) const {
        const unsigned c = static_cast<unsigned>(col);
        if (between == nullptr) return samples[c & mask];
        return (c & 3) == 0 ? samples[c >> 2] : between[(c >> 2) * 3 + (c & 3) - 1];
    }
    unsigned char& state_at(int col) const { return state[static_cast<unsigned>(col) & mask]; }
};

// The rows between two edges, the thread's own: eight columns each, the
// five of the block at hand and three left over from the one before.
constexpr unsigned block_columns = 8;
struct BlockRows {
    Sample samples[3][block_columns];
    unsigned char state[3][block_columns];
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
    int pauses = 0;
    while (state.load(std::memory_order_acquire) != sample_done) {
        if (tracer.workers != nullptr && tracer.workers->stopping()) throw Stopped{};
        // A ray takes microseconds: look again for about as long before
        // giving the processor away.
        if (pauses < 256) {
            ++pauses;
            spin_pause();
        } else {
            std::this_thread::yield();
        }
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

// The corners of an edge row, corner_y in the image's numbering: on a shared
// row those that no thread has claimed yet, on the thread's own row those
// not traced yet. The caller counts corners as normal rays, once for the
// whole row.
void trace_corners(const GridRow& row, int corner_y, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    for (int i = 0; i <= job.width(); ++i) {
        const int col = 4 * i;
        unsigned char& st = row.state_at(col);
        if (row.shared ? !claim(std::atomic_ref<unsigned char>(st)) : st == sample_done) continue;
        Sample& c = row.at(col);
        c.dir = job.projection(i, corner_y, job.width(), job.height(), job.camera);
        c.colour = trace_dir(c.dir, tracer);
        if (row.shared) {
            std::atomic_ref<unsigned char>(st).store(sample_done, std::memory_order_release);
        } else {
            st = sample_done;
        }
    }
}

void wait_corner(const GridRow& row, int col, const AdaptiveTracer& tracer) {
    if (!row.shared) return;
    std::atomic_ref<unsigned char> state(row.state_at(col));
    if (state.load(std::memory_order_acquire) != sample_done) wait_traced(state, tracer);
}

// Rows are taken in the order the file stores them, and counted in that
// order here: row j lies between edges j and j + 1.
struct RowOrder {
    int height;
    bool top_down;
    int pixel_row(int j) const { return top_down ? height - 1 - j : j; }
    // The pixel corners' row of edge e (0 the bottom).
    int pixel_edge(int e) const { return top_down ? height - e : e; }
};

// Row j of the order into the bitmap, between its edges earlier (edge j)
// and later (edge j + 1); returns the largest component of its pixels, for
// the progress line. The later edge has its corners traced first: the row
// before this one, taken earlier by another thread, may be busy with the
// other.
double row_pass(int j, const RowOrder& order, const GridRow& earlier, const GridRow& later,
                BlockRows& own, AdaptiveTracer& tracer) {
    const RenderJob& job = *tracer.job;
    trace_corners(later, order.pixel_edge(j + 1), tracer);
    trace_corners(earlier, order.pixel_edge(j), tracer);
    const GridRow& below = order.top_down ? later : earlier;
    const GridRow& above = order.top_down ? earlier : later;
    GridRow window[5] = {below, {}, {}, {}, above};
    for (int r = 0; r < 3; ++r) {
        window[r + 1] = GridRow{own.samples[r], nullptr, own.state[r], block_columns - 1, false};
    }
    const int y = order.pixel_row(j);
    double row_max = 0.0;
    for (int i = 0; i < job.width(); ++i) {
        const int col = 4 * i;
        // The block's own columns; its left edge is the last block's right.
        for (int r = 1; r < 4; ++r) {
            for (int k = i == 0 ? 0 : 1; k <= 4; ++k) window[r].state_at(col + k) = sample_free;
        }
        wait_corner(below, col, tracer);
        wait_corner(below, col + 4, tracer);
        wait_corner(above, col, tracer);
        wait_corner(above, col + 4, tracer);
        Rgb c = adaptive_block(window, col, 4, tracer);
        row_max = max_intensity_with(row_max, c);
        PixelBytes px = rgb_to_pixel(c);
        bitmap_set_pixel(job.bitmap, i, y, px.red, px.green, px.blue);
    }
    return row_max;
}

// A run of rows one thread renders in turn: rows first to first + count - 1
// of the order. Its first edge is shared with the band before it, its last
// with the band after; the edges between are the thread's own, so that
// only one edge a band passes from one thread's cache to another's.
struct Band {
    long take;  // bands taken before it
    int first;
    int count;
};

// Edge rows in one block of memory, each starting on a cache line of its
// own, so that two threads tracing neighbouring edges never share one.
class EdgeRows {
public:
    // Bytes a row may take, for a row of width pixels.
    static size_t row_bytes(int width) {
        const size_t entries = 4 * static_cast<size_t>(width) + 1;
        return entries * (sizeof(Sample) + 1);
    }

    // False when the memory cannot be had.
    bool make(int width, int rows) {
        entries_ = 4 * static_cast<size_t>(width) + 1;
        corners_ = static_cast<size_t>(width) + 1;
        sample_stride_ = (entries_ + 3) / 4 * 4;
        state_stride_ = (entries_ + 63) / 64 * 64;
        const size_t count = static_cast<size_t>(rows);
        // The samples are left as they come: a sample is read only once
        // its state says it is traced, and the pages are touched by the
        // threads that trace them rather than all here first.
        samples_.reset(static_cast<Sample*>(::operator new(
            sample_stride_ * count * sizeof(Sample), std::align_val_t(64), std::nothrow)));
        // The states start free, as zeros: a large block comes from the
        // system already zero, and its pages too are first touched by the
        // threads that use them.
        static_assert(sample_free == 0);
        state_block_.reset(static_cast<unsigned char*>(std::calloc(state_stride_ * count + 63, 1)));
        if (!samples_ || !state_block_) return false;
        const auto at = reinterpret_cast<std::uintptr_t>(state_block_.get());
        state_ = state_block_.get() + ((64 - at % 64) % 64);
        return true;
    }

    GridRow row(size_t k, bool shared) const {
        Sample* corners = samples_.get() + k * sample_stride_;
        return GridRow{corners, corners + corners_, state_ + k * state_stride_, ~0u, shared};
    }
    // Every sample of row k free again.
    void clear(size_t k) const { std::memset(state_ + k * state_stride_, sample_free, entries_); }

private:
    struct AlignedDelete {
        void operator()(void* p) const { ::operator delete(p, std::align_val_t(64)); }
    };
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    size_t entries_ = 0, corners_ = 0, sample_stride_ = 0, state_stride_ = 0;
    std::unique_ptr<Sample, AlignedDelete> samples_;
    std::unique_ptr<unsigned char, Free> state_block_;
    unsigned char* state_ = nullptr;  // in state_block_, on a line boundary
};

// The edges bands share, numbered by band (edge b is band b's first, band
// b - 1's last), in a ring of slots: edge b is held by slot b % slots until
// bands b - 1 and b (those that exist) are done with it, when it is cleared
// for edge b + slots. holds and users are read and written under the
// caller's lock.
class EdgeRing {
public:
    // False when the memory cannot be had.
    bool make(int width, int slots) {
        if (!rows_.make(width, slots)) return false;
        try {
            holds_.resize(static_cast<size_t>(slots));
            users_.assign(static_cast<size_t>(slots), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int s = 0; s < slots; ++s) holds_[static_cast<size_t>(s)] = s;
        slots_ = slots;
        return true;
    }

    // Whether band b's two shared edges are in their slots.
    bool ready(long b) const { return holds(b) == b && holds(b + 1) == b + 1; }
    GridRow shared(long e) const { return rows_.row(slot(e), true); }
    // A band is done with shared edge e: an edge no band needs any more is
    // cleared for the one its slot holds next.
    void release(long e) {
        const size_t s = slot(e);
        if (++users_[s] < (e > 0 ? 2 : 1)) return;
        users_[s] = 0;
        rows_.clear(s);
        holds_[s] = e + slots_;
    }

private:
    size_t slot(long e) const { return static_cast<size_t>(e % slots_); }
    long holds(long e) const { return holds_[slot(e)]; }

    EdgeRows rows_;
    int slots_ = 0;
    std::vector<long> holds_;  // the shared edge each slot holds
    std::vector<int> users_;   // bands done with it
};

// The two rows a thread keeps for the edges inside its bands, made by the
// thread itself and freed when it is done, beside the others' work.
struct OwnEdges {
    explicit OwnEdges(int width) {
        if (!rows.make(width, 2)) throw std::bad_alloc();
    }
    // The row for edge e, cleared for it.
    GridRow cleared(int e) const {
        const size_t k = static_cast<size_t>(e & 1);
        rows.clear(k);
        return rows.row(k, false);
    }
    EdgeRows rows;
};

// Renders band; after each row, done(n, y, row_max)
// with n the row's place in the band and y its pixel row.
template <class Done>
void band_pass(const Band& band, const RowOrder& order, const EdgeRing& ring,
               const OwnEdges& own_edges, AdaptiveTracer& tracer, Done&& done) {
    BlockRows own;
    GridRow earlier = ring.shared(band.take);
    for (int n = 0; n < band.count; ++n) {
        const int j = band.first + n;
        const GridRow later =
            n + 1 == band.count ? ring.shared(band.take + 1) : own_edges.cleared(j + 1);
        const double row_max = row_pass(j, order, earlier, later, own, tracer);
        done(n, order.pixel_row(j), row_max);
        earlier = later;
    }
}

// Rows a band takes: many while many are left, so that few edges pass
// between threads, and down to one at the end, so that the threads finish
// together.
constexpr int most_band_rows = 8;
int band_rows(int left, int threads) { return std::clamp(left / (2 * threads), 1, most_band_rows); }

// The bands of an adaptive render shared out among workers: each takes the
// next rows in the file's order once its shared edges have slots; the
// rendering thread reports the rows in the order they finish. The bands
// are taken under the finished rows' mutex.
struct BandShare {
    BandShare(const RowOrder& o, EdgeRing& r, int t)
        : order(o), ring(r), threads(t), done(o.height) {}
    const RowOrder order;
    EdgeRing& ring;
    const int threads;
    FinishedRows done;
    long bands = 0;  // taken so far
    int next_row = 0;
};

void band_worker(BandShare& share, AdaptiveTracer& tracer, const WorkerGroup& workers) {
    const RenderJob& job = *tracer.job;
    const OwnEdges own_edges(job.width());
    std::unique_lock lock(share.done.mutex);
    while (!workers.stopping() && share.next_row < job.height()) {
        const Band band{share.bands++, share.next_row,
                        band_rows(job.height() - share.next_row, share.threads)};
        share.next_row += band.count;
        share.done.changed.wait(lock,
                                [&] { return workers.stopping() || share.ring.ready(band.take); });
        if (workers.stopping()) break;
        lock.unlock();
        try {
            band_pass(band, share.order, share.ring, own_edges, tracer,
                      [&](int n, int y, double row_max) {
                          // Here rather than on the reporting thread, so
                          // that the writer's work for the row (filtering
                          // and compressing, for PNG) runs on this worker.
                          row_done(job, y);
                          lock.lock();
                          if (n == 0) share.ring.release(band.take);
                          if (n + 1 == band.count) share.ring.release(band.take + 1);
                          share.done.add(y, row_max);
                          lock.unlock();
                          share.done.changed.notify_all();
                          writer_catch_up(job);
                      });
        } catch (const Stopped&) {
            return;
        }
        lock.lock();
    }
    lock.unlock();
    help_writer_finish(job, share.done, workers);
}

// The rendering thread reports corner row 0 with the first row done, then
// each row as it finishes.
void render_bands(const RenderJob& job, const RowOrder& order, std::vector<AdaptiveTracer>& tracers,
                  EdgeRing& ring, int threads, Progress& progress, long units) {
    BandShare share(order, ring, threads);
    WorkerGroup workers(share.done.mutex, share.done.changed);
    for (AdaptiveTracer& tracer : tracers) tracer.workers = &workers;
    workers.start(threads, [&share, &tracers, &workers](int k) {
        band_worker(share, tracers[static_cast<size_t>(k)], workers);
    });
    report_finished_rows(job, share.done, workers, [&](int reported, double row_max) {
        if (reported == 1) progress_update(progress, 1, units);
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, reported + 1, units);
    });
    workers.finish();
}

// One thread: the whole image is one band.
void render_band_here(const RenderJob& job, const RowOrder& order, AdaptiveTracer& tracer,
                      const EdgeRing& ring, Progress& progress, long units) {
    const OwnEdges own_edges(job.width());
    band_pass(Band{0, 0, job.height()}, order, ring, own_edges, tracer,
              [&](int n, int y, double row_max) {
        row_finished(job, y);
        if (n == 0) progress_update(progress, 1, units);
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, n + 2, units);
    });
}

// Shared edge slots: two for each thread and two more, so that the others
// go on for a while past a band that is held up (its thread descheduled,
// on a busy machine), within a modest share of memory; past that, one for
// each thread and two more, and fewer where even those would take a large
// share, so that very wide images take fewer threads rather than all the
// memory. Fewer still when the memory cannot be had; two is the least, for
// one thread. Returns the threads the slots allow.
constexpr double ring_budget_bytes = 64.0 * 1024 * 1024;
constexpr double ring_limit_bytes = 1024.0 * 1024 * 1024;

int make_ring(const RenderJob& job, int threads, EdgeRing& ring) {
    const double row = static_cast<double>(EdgeRows::row_bytes(job.width()));
    threads = std::min(threads, job.height());
    // Each thread's own two rows count as well.
    auto bytes = [&](double slots) { return (slots + 2.0 * threads) * row; };
    double want = 2.0 * threads + 2.0;
    if (bytes(want) > ring_budget_bytes)
        want = std::max(threads + 2.0, std::floor(ring_budget_bytes / row) - 2.0 * threads);
    if (bytes(want) > ring_limit_bytes) {
        threads = std::max(1, static_cast<int>(ring_limit_bytes / row / 3.0));
        want = threads + 1.0;
    }
    int slots = static_cast<int>(std::clamp(want, 2.0, job.height() + 1.0));
    for (;;) {
        // A slot for each band in flight and one for the edge above the last.
        threads = std::clamp(slots - 1, 1, threads);
        if (ring.make(job.width(), slots)) return threads;
        if (slots == 2) fatal_error("out of memory");
        slots = std::max(2, slots / 2);
    }
}

}  // namespace

void render_adaptive(const RenderJob& job, std::vector<IsectPool>& pools, RayCounts& counts) {
    // Grid columns are ints; a row too long for them could not be held anyway.
    if (4L * job.width() + 1 > INT_MAX) fatal_error("out of memory");
    const RowOrder order{job.height(), job.rows != nullptr && job.rows->top_down()};
    EdgeRing ring;
    const int threads = make_ring(job, static_cast<int>(pools.size()), ring);
    std::vector<AdaptiveTracer> tracers;
    for (IsectPool& pool : pools) tracers.push_back(AdaptiveTracer{&job, &pool});

    Progress progress;
    progress.out = job.out;
    progress_start(progress, job.image->file_spec);
    long units = static_cast<long>(job.height()) + 1;
    if (threads == 1)
        render_band_here(job, order, tracers[0], ring, progress, units);
    else
        render_bands(job, order, tracers, ring, threads, progress, units);
    counts.normal_rays += units * (static_cast<long>(job.width()) + 1);
    for (const AdaptiveTracer& tracer : tracers) counts.extra_rays += tracer.extra_rays;
    progress_done(progress);
    std::fprintf(job.out, "%ld normal rays, %ld extra rays\n", counts.normal_rays,
                 counts.extra_rays);
    std::fflush(job.out);
}
