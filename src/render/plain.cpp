#include "render/plain.h"

#include <atomic>
#include <mutex>

#include "render/pixel_bytes.h"
#include "render/progress.h"
#include "render/trace.h"
#include "render/worker_group.h"

namespace {

// Traces row y into the bitmap; the largest component met is returned for
// the progress line.
double trace_row(const RenderJob& job, IsectPool& pool, int y) {
    double row_max = 0.0;
    const int width = job.width(), height = job.height(), depth = job.image->depth;
    for (int x = 0; x < width; ++x) {
        Xyz dir = job.projection(x, y, width, height, job.camera);
        Rgb c = trace_ray(*job.root, job.camera.eye, dir, depth, pool, *job.scene);
        row_max = max_intensity_with(row_max, c);
        PixelBytes px = rgb_to_pixel(c);
        bitmap_set_pixel(job.bitmap, x, y, px.red, px.green, px.blue);
    }
    return row_max;
}

// The rows of a plain render shared out among workers. Each worker takes
// the next row not yet taken; the rendering thread reports the rows in the
// order they finish.
struct RowQueue {
    explicit RowQueue(int height) : done(height) {}
    std::atomic<long> next_row{0};  // wide enough to pass the last row
    FinishedRows done;
};

void plain_worker(const RenderJob& job, IsectPool& pool, RowQueue& rows,
                  const WorkerGroup& workers) {
    while (!workers.stopping()) {
        long next = rows.next_row.fetch_add(1);
        if (next >= job.height()) break;
        // Rows are taken in the order the file stores them, so that the
        // writer can follow close behind.
        int y = static_cast<int>(next);
        if (job.rows != nullptr && job.rows->top_down()) y = job.height() - 1 - y;
        double row_max = trace_row(job, pool, y);
        // Here rather than on the reporting thread, so that the writer's
        // work for the row (filtering and compressing, for PNG) runs on
        // this worker.
        row_done(job, y);
        {
            std::lock_guard lock(rows.done.mutex);
            rows.done.add(y, row_max);
        }
        rows.done.changed.notify_all();
        writer_catch_up(job);
    }
    help_writer_finish(job, rows.done, workers);
}

void render_plain_threads(const RenderJob& job, std::vector<IsectPool>& pools,
                          Progress& progress) {
    RowQueue rows(job.height());
    WorkerGroup workers(rows.done.mutex, rows.done.changed);
    workers.start(static_cast<int>(pools.size()), [&job, &pools, &rows, &workers](int k) {
        plain_worker(job, pools[static_cast<size_t>(k)], rows, workers);
    });
    report_finished_rows(job, rows.done, workers, [&](int reported, double row_max) {
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, reported, job.height());
    });
    workers.finish();
}

}  // namespace

void render_plain(const RenderJob& job, std::vector<IsectPool>& pools) {
    Progress progress;
    progress.out = job.out;
    progress_start(progress, job.image->file_spec);
    if (pools.size() > 1) {
        render_plain_threads(job, pools, progress);
    } else {
        for (int y = 0; y < job.height(); ++y) {
            double row_max = trace_row(job, pools[0], y);
            row_finished(job, y);
            note_intensity(progress, Rgb{row_max, row_max, row_max});
            progress_update(progress, y + 1, job.height());
        }
    }
    progress_done(progress);
}

