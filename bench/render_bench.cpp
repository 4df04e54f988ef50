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

#include "render/render.h"
#include "support/scene_builders.h"

namespace {

constexpr int width = 640;
constexpr int height = 480;
constexpr int depth = 3;

Scene reference_lights() {
    Scene scene;
    scene.background = {0.1, 0.1, 0.3};
    scene.ambient = {0.2, 0.2, 0.2};
    scene.lights[0] = Light{{-5, 8, -2}, {1, 0.9, 0.8}};
    scene.lights[1] = Light{{6, 4, -6}, {0.4, 0.4, 0.6}};
    scene.light_count = 2;
    return scene;
}

std::unique_ptr<Shape> reference_scene() {
    Finish matt{.ka = 0.3, .kd = 0.7, .diffuse = {0.8, 0.3, 0.2}};
    Finish shiny{.ka = 0.1, .kd = 0.3, .ks = 0.6, .diffuse = {0.2, 0.5, 0.9}, .phong = 20};
    Finish glass{.kd = 0.1, .ks = 0.2, .kt = 0.8, .phong = 50, .rindex = 1.5};
    auto floor = leaf(solid_new_y_lt(-1), Finish{.ka = 0.2, .kd = 0.8, .ks = 0.3});
    auto cut = combine(ShapeKind::diff, sphere_at({-1.5, 0, 6}, 1, matt),
                       sphere_at({-1.2, 0.3, 5.2}, 0.6, shiny));
    auto lens = combine(ShapeKind::isect, sphere_at({0.8, 0, 4.5}, 1, glass),
                        leaf(solid_new_z_in(4.2, 4.8), glass));
    auto mirror_ball = sphere_at({2.5, 0.5, 8}, 1.2, shiny);
    auto pair = combine(ShapeKind::sdiff, sphere_at({0, 2, 9}, 1, matt),
                        sphere_at({0.5, 2.3, 9}, 1, shiny));
    auto bounded = combine(ShapeKind::extent, std::move(pair), sphere_at({0.2, 2.1, 9}, 2, matt));
    auto pillar = combine(ShapeKind::isect, leaf(solid_new_y_cyl(0.4), shiny),
                          leaf(solid_new_y_in(-1, 3), shiny));
    shape_trans(*pillar, {-3, 0, 10});
    return combine(ShapeKind::union_,
                   combine(ShapeKind::union_, std::move(floor),
                           combine(ShapeKind::union_, std::move(cut), std::move(pillar))),
                   combine(ShapeKind::union_,
                           combine(ShapeKind::union_, std::move(lens), std::move(mirror_ball)),
                           std::move(bounded)));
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
    Scene scene = reference_lights();
    auto root = reference_scene();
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
