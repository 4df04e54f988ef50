#include "render/render.h"

#include <cstdio>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "error.h"
#include "geometry/accel/accel.h"
#include "geometry/extent.h"
#include "render/adaptive.h"
#include "render/big_stack.h"
#include "render/cpu_count.h"
#include "render/following_writer.h"
#include "render/plain.h"
#include "render/render_check.h"
#include "render/render_job.h"
#include "render/worker_count.h"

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
        accel = accel_build(root, &camera.eye);
    } catch (const std::bad_alloc&) {
        fatal_error("out of memory");
    }
    std::vector<IsectPool> pools(1);
    if (!make_pool(pools[0], *accel)) fatal_error("out of memory");

    Projection projection = render_projection(image.render_type);
    int loop = image.render_type % 10;

    RenderJob job{
        &scene, &root, camera_frame(camera), &image, projection, bitmap.get(), output.out};
    // Both loops share out rows.
    int wanted = output.threads > 0 ? output.threads : hardware_threads();
    if (wanted > height) wanted = height;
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
