// What a pixel loop is handed for one render, and how it reports a row as
// finished: the job borrows the scene, the tree, the image's spec and the
// bitmap from the render that made it.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "colour/bitmap.h"
#include "geometry/shape.h"
#include "pixo/row_gate.h"
#include "render/camera.h"
#include "render/image_spec.h"
#include "render/scene.h"
#include "render/worker_group.h"

// All but the frame is borrowed.
struct RenderJob {
    const Scene* scene;
    const Shape* root;
    CameraFrame camera;
    const ImageSpec* image;  // its file_spec for the progress line
    Projection projection;
    Bitmap* bitmap;
    std::FILE* out;
    // The file's writer, told of every finished row; null when the file is
    // written after the render.
    PixoRowGate* rows = nullptr;
    int width() const { return image->width; }
    int height() const { return image->height; }
};

// Pixel loops call row_done once every pixel of row y of the bitmap is set,
// and then, on the same thread, writer_catch_up: the writer's work on runs
// of rows that the row completed (compressing, for PNG). A thread with no
// rows left calls writer_catch_up too, once every row is done, so that the
// last runs are shared out rather than left to one thread.
inline void row_done(const RenderJob& job, int y) {
    bitmap_pad_row(job.bitmap, y);
    if (job.rows != nullptr) job.rows->finish_row(y);
}

inline void writer_catch_up(const RenderJob& job) {
    if (job.rows != nullptr) job.rows->run_batches();
}

inline void row_finished(const RenderJob& job, int y) {
    row_done(job, y);
    writer_catch_up(job);
}

// The rows a pixel loop's workers have finished, for the rendering thread
// to report in the order they finish: guarded by mutex, with changed
// notified as rows come (and, by the workers' group, as workers end).
struct FinishedRows {
    explicit FinishedRows(int height) {
        order.reserve(static_cast<size_t>(height));
        row_max.assign(static_cast<size_t>(height), 0.0);
    }
    // With the mutex held: row y is done, its largest component m.
    void add(int y, double m) {
        row_max[static_cast<size_t>(y)] = m;
        order.push_back(y);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;       // rows in order of completion
    std::vector<double> row_max;  // by row
};

// A worker with no rows left waits until every row is done and then helps
// with the writer's last runs of rows, which the last rows make ready all
// at once. A render that stops leaves them to the writer.
inline void help_writer_finish(const RenderJob& job, FinishedRows& rows,
                               const WorkerGroup& workers) {
    if (job.rows == nullptr) return;
    const size_t all = static_cast<size_t>(job.height());
    {
        std::unique_lock lock(rows.mutex);
        rows.changed.wait(lock, [&] { return rows.order.size() == all || workers.stopping(); });
        if (rows.order.size() != all) return;
    }
    writer_catch_up(job);
}

// The rendering thread's part: report(n, m) for each row as it finishes, n
// the rows finished so far and m the row's largest component, until every
// row is reported or the workers have failed or all ended; called without
// the mutex held.
template <class Report>
void report_finished_rows(const RenderJob& job, FinishedRows& rows, const WorkerGroup& workers,
                          Report&& report) {
    int reported = 0;
    std::unique_lock lock(rows.mutex);
    while (reported < job.height()) {
        rows.changed.wait(lock, [&] {
            return static_cast<int>(rows.order.size()) > reported || workers.all_ended();
        });
        if (workers.failed() || static_cast<int>(rows.order.size()) == reported) break;
        const int y = rows.order[static_cast<size_t>(reported)];
        const double row_max = rows.row_max[static_cast<size_t>(y)];
        ++reported;
        lock.unlock();
        report(reported, row_max);
        lock.lock();
    }
}
