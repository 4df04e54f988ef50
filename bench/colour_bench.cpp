// colour_eval on the trees a scene typically gives its surfaces: a constant,
// a bitmap smoothed along both axes, and a chain of frames over a bitmap.
// Points are spread over several repeats of the image so that look-ups do
// not all fall on one cache line.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "colour/colour_eval.h"

namespace {

constexpr int image_size = 256;
constexpr int point_count = 4096;

BitmapHandle noisy_bitmap() {
    BitmapHandle b = bitmap_new(image_size, image_size);
    uint32_t state = 12345;
    for (int y = 0; y < image_size; ++y)
        for (int x = 0; x < image_size; ++x) {
            state = state * 1664525u + 1013904223u;
            bitmap_set_pixel(b.get(), x, y, static_cast<unsigned char>(state >> 24),
                             static_cast<unsigned char>(state >> 16),
                             static_cast<unsigned char>(state >> 8));
        }
    return b;
}

std::vector<Xyz> points() {
    std::vector<Xyz> ps(point_count);
    uint32_t state = 987654321;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state) / 4294967296.0 - 0.5) * 4.0 * image_size;
    };
    for (Xyz& p : ps) p = {next(), next(), next()};
    return ps;
}

void run(benchmark::State& state, const Colour& c) {
    const std::vector<Xyz> ps = points();
    size_t i = 0;
    for (auto _ : state) {
        Rgb rgb = colour_eval(c, ps[i]);
        benchmark::DoNotOptimize(rgb);
        i = (i + 1) % ps.size();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Constant(benchmark::State& state) {
    auto c = colour_new_col({0.2, 0.4, 0.6});
    run(state, *c);
}
BENCHMARK(BM_Constant);

void BM_BilinearBitmap(benchmark::State& state) {
    auto c = colour_new_interp0(colour_new_interp1(colour_new_field2d(3, -7, noisy_bitmap())));
    run(state, *c);
}
BENCHMARK(BM_BilinearBitmap);

// state.range(0) frames, each turned and stretched a little, over a bitmap.
void BM_RemapChain(benchmark::State& state) {
    std::unique_ptr<Colour> c = colour_new_field2d(0, 0, noisy_bitmap());
    for (int64_t i = 0; i < state.range(0); ++i)
        c = colour_new_remap({1.5, -2.0, 0.25}, {1.1, 0.2, 0}, {-0.2, 0.9, 0.1}, {0, 0.1, 1.2},
                             std::move(c));
    run(state, *c);
}
BENCHMARK(BM_RemapChain)->Arg(1)->Arg(4)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
