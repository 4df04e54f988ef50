#include "render/render.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "error.h"
#include "geometry/accel/accel.h"
#include "geometry/extent.h"
#include "render/adaptive.h"
#include "render/big_stack.h"
#include "render/cpu_count.h"
#include "render/following_writer.h"
#include "render/progress.h"
#include "render/render_check.h"
#include "render/trace.h"
#include "render/worker_group.h"

namespace {

// With a width or height of 1 the half size is 0: that axis has no spread.
double pixel_offset(int position, int size) {
    int half = size / 2;
    if (half == 0) return 0.0;
    return static_cast<double>(position - half) / static_cast<double>(half);
}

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
    std::atomic<long> next_row{0};  // wide enough to pass the last row
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> finished;    // rows in order of completion
    std::vector<double> row_max;  // by row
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
        // work for the row (filtering, for PNG) runs on this worker.
        row_finished(job, y);
        std::lock_guard lock(rows.mutex);
        rows.row_max[static_cast<size_t>(y)] = row_max;
        rows.finished.push_back(y);
        rows.changed.notify_one();
    }
}

void render_plain_threads(const RenderJob& job, std::vector<IsectPool>& pools,
                          Progress& progress) {
    RowQueue rows;
    rows.finished.reserve(static_cast<size_t>(job.height()));
    rows.row_max.assign(static_cast<size_t>(job.height()), 0.0);
    WorkerGroup workers(rows.mutex, rows.changed);
    workers.start(static_cast<int>(pools.size()), [&job, &pools, &rows, &workers](int k) {
        plain_worker(job, pools[static_cast<size_t>(k)], rows, workers);
    });

    int reported = 0;
    std::unique_lock lock(rows.mutex);
    while (reported < job.height()) {
        rows.changed.wait(lock, [&] {
            return static_cast<int>(rows.finished.size()) > reported || workers.all_ended();
        });
        if (workers.failed() || static_cast<int>(rows.finished.size()) == reported) break;
        int y = rows.finished[static_cast<size_t>(reported)];
        double row_max = rows.row_max[static_cast<size_t>(y)];
        ++reported;
        lock.unlock();
        note_intensity(progress, Rgb{row_max, row_max, row_max});
        progress_update(progress, reported, job.height());
        lock.lock();
    }
    lock.unlock();
    workers.finish();
}

}  // namespace

Xyz project_planar(int x, int y, int width, int height, const CameraFrame& camera) {
    double u = pixel_offset(x, width);
    double v = pixel_offset(y, height);
    return xyz_add(xyz_add(camera.forward, xyz_scale(camera.up, v * camera.tan_v)),
                   xyz_scale(camera.right, u * camera.tan_h));
}

Xyz project_cylindrical(int x, int y, int width, int height, const CameraFrame& camera) {
    double u = pixel_offset(x, width);
    double v = pixel_offset(y, height);
    double phi = v * camera.v_angle;
    return xyz_add(
        xyz_add(xyz_scale(camera.forward, std::cos(phi)), xyz_scale(camera.up, std::sin(phi))),
        xyz_scale(camera.right, u * camera.tan_h));
}

PixelBytes rgb_to_pixel(Rgb c) {
    auto byte = [](double v) -> unsigned char {
        if (v > 1.0 || std::isnan(v)) return 255;
        if (v < 0.0) return 0;
        return static_cast<unsigned char>(static_cast<int>(v * 255.0) & 0xff);
    };
    return PixelBytes{byte(c.r), byte(c.g), byte(c.b)};
}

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

namespace {

int hardware_threads() { return usable_cpu_count(); }

// A pool for one render worker, as the tree's index asks; false when memory
// runs out (what was made so far is freed with the pool).
bool make_pool(IsectPool& pool, const ShapeAccel& accel) { return accel_pool_init(accel, pool); }

void free_pool(IsectPool& pool) {
    for (auto& list : pool.lists) free_isect_list(std::move(list));
    pool.lists.clear();
    pool.scratch.clear();
}

// Pools for further render workers, up to count in all. Stops quietly
// when memory runs out: the render then uses fewer threads.
void add_worker_pools(std::vector<IsectPool>& pools, int count, const ShapeAccel& accel) {
    try {
        pools.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return;
    }
    while (static_cast<int>(pools.size()) < count) {
        IsectPool pool;
        if (!make_pool(pool, accel)) {
            free_pool(pool);
            return;
        }
        pools.push_back(std::move(pool));
    }
}

CameraFrame camera_frame(const Camera& camera) {
    Xyz forward = xyz_normalise(camera.forward);
    Xyz up = xyz_normalise(camera.up);
    // Right-handed by design, and neither normalised nor squared up.
    Xyz right = xyz_cross(forward, up);
    return CameraFrame{camera.eye, forward, right, up, camera.h_angle, camera.v_angle,
                       std::tan(camera.h_angle), std::tan(camera.v_angle)};
}

// Called with the bitmap just before the pixel loop starts; returns the
// gate of a writer that follows the loop, or null.
using StartWriter = std::function<PixoRowGate*(const BitmapHandle&)>;

BitmapHandle render_here(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                         const ImageSpec& image, const RenderOutput& output,
                         const StartWriter& start_writer) {
    const int width = image.width, height = image.height;
    // The pixel loop sets every pixel and, through row_finished, the rest
    // of every row.
    BitmapHandle bitmap(bitmap_new_unfilled(width, height));
    if (!bitmap) fatal_error("out of memory for bitmap %dx%d", width, height);

    IsectSizes sizes = size_isect_lists(root);
    std::fprintf(output.out, "Require %d intersection lists, each of %d intersections\n",
                 sizes.lists, sizes.capacity);
    std::fflush(output.out);

    // The index folds chains instead of recursing through them, so its pools
    // are far smaller than the sizes above: a tree whose recursion would not
    // fit in memory still renders.
    ShapeAccelPtr accel;
    try {
        accel = accel_build(root);
    } catch (const std::bad_alloc&) {
        fatal_error("out of memory");
    }
    std::vector<IsectPool> pools(1);
    if (!make_pool(pools[0], *accel)) fatal_error("out of memory");

    Projection projection = render_projection(image.render_type);
    int loop = image.render_type % 10;

    RenderJob job{
        &scene, &root, camera_frame(camera), &image, projection, bitmap.get(), output.out};
    // The plain loop shares out rows, the adaptive one strips of columns.
    int wanted = output.threads > 0 ? output.threads : hardware_threads();
    int units = loop == 0 ? height : width;
    if (wanted > units) wanted = units;
    AccelSizes need = accel_sizes(*accel);
    add_worker_pools(pools, plain_worker_count(wanted, {need.lists, need.capacity}), *accel);
    if (start_writer) job.rows = start_writer(bitmap);
    if (loop == 0) {
        render_plain(job, pools);
    } else {
        render_adaptive(job, pools, counts);
    }
    for (auto& pool : pools) free_pool(pool);
    return bitmap;
}

}  // namespace

int plain_worker_count(int wanted, IsectSizes sizes) {
    double pool_bytes =
        static_cast<double>(sizes.lists) *
        (static_cast<double>(sizes.capacity) * sizeof(Isect) + sizeof(IsectList) +
         sizeof(std::unique_ptr<IsectList>));
    double fit = std::floor(worker_pool_budget_bytes / pool_bytes);
    int count = fit < wanted ? static_cast<int>(fit) : wanted;
    return count < 1 ? 1 : count;
}

namespace {

BitmapHandle render_checked(const Scene& scene, RayCounts& counts, Shape& root,
                            const Camera& camera, const ImageSpec& image,
                            const RenderOutput& output, const StartWriter& start_writer) {
    render_check_size(image);
    BitmapHandle bitmap;
    // Building the index recurses once per level of nesting (it walks
    // chains in a loop): all of it runs on a big stack, the one-thread
    // render included.
    run_on_big_stack(
        [&] { bitmap = render_here(scene, counts, root, camera, image, output, start_writer); });
    return bitmap;
}

}  // namespace

BitmapHandle render_image(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                          const ImageSpec& image, const RenderOutput& output) {
    return render_checked(scene, counts, root, camera, image, output, nullptr);
}

void render_scene(const Scene& scene, RayCounts& counts, Shape& root, const Camera& camera,
                  const ImageSpec& image, const RenderOutput& output) {
    FollowingWriter writer(image.file_spec);
    BitmapHandle bitmap =
        render_checked(scene, counts, root, camera, image, output,
                       [&writer](const BitmapHandle& b) { return writer.start(b); });
    if (!writer.finish(bitmap.get())) fatal_error("unable to write %s", writer.name().c_str());
}
