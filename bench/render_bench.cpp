// Whole renders of a reference scene at 640 x 480, depth 3: CSG solids of
// every combination kind, two lights, mirrors and a glass lens. The plain
// and adaptive loops, each on one thread and on every hardware thread.
// "rays/s" counts primary rays: pixels for the plain loop, corner and
// subdivision samples for the adaptive one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "render/camera.h"
#include "render/image_spec.h"
#include "render/render.h"
#include "support/scene_builders.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr int depth = 3;

// The busy scene of the tests with a pillar beside its cut sphere.
std::unique_ptr<Shape> reference_scene(Scene& scene) {
    Finish shiny{.ka = 0.1, .kd = 0.3, .ks = 0.6, .diffuse = {0.2, 0.5, 0.9}, .phong = 20};
    auto pillar = combine(ShapeKind::isect, leaf(solid_new_y_cyl(0.4), shiny),
                          leaf(solid_new_y_in(-1, 3), shiny));
    shape_trans(*pillar, {-3, 0, 10});
    return busy_scene(scene, std::move(pillar));
}

// The image goes to a file in a fresh folder under /tmp, the progress line
// to /dev/null.
struct Sink {
    std::string dir;
    std::FILE* out;
    Sink() {
        char pattern[] = "/tmp/kessa-bench-XXXXXX";
        dir = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        out = std::fopen("/dev/null", "w");
    }
    ~Sink() {
        std::remove((dir + "/bench.ppm").c_str());
        if (dir != "/tmp") rmdir(dir.c_str());
        std::fclose(out);
    }
};

void run_render(benchmark::State& state, int type, int threads) {
    Scene scene;
    auto root = reference_scene(scene);
    Sink sink;
    RayCounts counts;
    const Camera camera{{0, 0.5, -2}, {0, -0.05, 1}, {0, 1, 0}, 0.6, 0.45};
    for (auto _ : state) {
        std::string spec = sink.dir + "/bench.ppm";
        ImageSpec image{width, height, depth, type, spec};
        render_scene(scene, counts, *root, camera, image, {sink.out, threads});
    }
    double rays = type % 10 == 0 ? static_cast<double>(width) * height * state.iterations()
                                 : static_cast<double>(counts.normal_rays + counts.extra_rays);
    state.counters["rays/s"] = benchmark::Counter(rays, benchmark::Counter::kIsRate);
    state.counters["threads"] = threads > 0 ? threads : std::thread::hardware_concurrency();
}

void BM_PlainOneThread(benchmark::State& state) { run_render(state, 0, 1); }
void BM_PlainAllThreads(benchmark::State& state) { run_render(state, 0, 0); }
void BM_AdaptiveOneThread(benchmark::State& state) { run_render(state, 1, 1); }
void BM_AdaptiveAllThreads(benchmark::State& state) { run_render(state, 1, 0); }

}  // namespace

BENCHMARK(BM_PlainOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdaptiveOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AdaptiveAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
