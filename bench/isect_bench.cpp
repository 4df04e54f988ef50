// intersect_shape on a few trees, for a fixed fan of rays from a camera in
// front of each: one item is one ray.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "geometry/isect.h"
#include "geometry/shape.h"
#include "support/scene_builders.h"

namespace {

// Left-leaning, as the scene language builds a union of many operands.
std::unique_ptr<Shape> sphere_grid(int n) {
    // The smallest square grid with room for n spheres: n = 10 gives side 4, with rows of 4, 4 and
    // 2, and n = 100 gives side 10, all full.
    int side = 1;
    while (side * side < n) ++side;
    std::unique_ptr<Shape> tree;
    for (int k = 0; k < n; ++k) {
        // Centred on the origin: with side 4, x runs from -2.25 to 2.25. In y, k / side is an
        // integer division that yields the row.
        double x = (k % side - (side - 1) / 2.0) * 1.5;
        double y = (k / side - (side - 1) / 2.0) * 1.5;
        auto s = sphere_at({x, y, (k % 3) * 0.5}, 0.8);
        // The first sphere becomes the tree itself. With n below 1 the result stays null, which
        // prepare would dereference, so n must be at least 1.
        tree = tree ? combine(ShapeKind::union_, std::move(tree), std::move(s)) : std::move(s);
    }
    return tree;
}

// A cube drilled through along all three axes, four times over.
std::unique_ptr<Shape> drilled_cubes() {
    std::unique_ptr<Shape> tree;
    const Xyz places[] = {{-2.5, -2.5, 0}, {2.5, -2.5, 0}, {-2.5, 2.5, 0}, {2.5, 2.5, 0}};
    for (Xyz at : places) {
        auto cube = combine(ShapeKind::isect,
                            combine(ShapeKind::isect, leaf(solid_new_x_in(-1, 1)),
                                    leaf(solid_new_y_in(-1, 1))),
                            leaf(solid_new_z_in(-1, 1)));
        auto drills = combine(ShapeKind::union_,
                              combine(ShapeKind::union_, leaf(solid_new_x_cyl(0.5)),
                                      leaf(solid_new_y_cyl(0.5))),
                              leaf(solid_new_z_cyl(0.5)));
        auto piece = combine(ShapeKind::diff, std::move(cube), std::move(drills));
        // Turned while still centred on the origin, then moved into place; the other order would
        // swing the piece away from its spot.
        shape_rotate(*piece, Axis::y, 0.4);
        shape_rotate(*piece, Axis::x, 0.3);
        shape_trans(*piece, at);
        tree = tree ? combine(ShapeKind::union_, std::move(tree), std::move(piece))
                    : std::move(piece);
    }
    return tree;
}

struct Setup {
    std::unique_ptr<Shape> shape;
    IsectPool pool;
    std::vector<Xyz> dirs;
    // Every direction has z = 20, so a ray from here meets the plane z = 0 at parameter 1, with x
    // and y within 7.875 of 0.
    Xyz eye{0, 0, -20};
};

Setup prepare(std::unique_ptr<Shape> shape) {
    Setup s;
    s.shape = std::move(shape);
    try {
        // Sized for this one tree and reused by every ray, which keeps this allocation out of the
        // timed loop.
        s.pool = pool_for(*s.shape);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
        std::exit(1);
    }
    // 64 x 64 rays over a square of side 16 about the origin, which every
    // tree here nearly fills.
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i)
            s.dirs.push_back({(i - 31.5) * 8 / 32, (j - 31.5) * 8 / 32, 20});
    return s;
}

void run(benchmark::State& state, Setup& s) {
    size_t n = 0;
    long hits = 0;
    for (auto _ : state) {
        intersect_shape(*s.shape, s.eye, s.dirs[n], s.pool);
        // The result for the whole tree is read from entry 0, before the next ray reuses the pool.
        hits += s.pool[0].count;
        benchmark::DoNotOptimize(s.pool[0].count);
        if (++n == s.dirs.size()) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // kAvgIterations divides the total by the iterations, one ray each: 8192 crossings over 4096
    // rays show as 2.
    state.counters["crossings/ray"] =
        benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

void BM_Sphere(benchmark::State& state) {
    Setup s = prepare(sphere_at({0, 0, 0}, 5));
    run(state, s);
}

void BM_UnionOfSpheres(benchmark::State& state) {
    Setup s = prepare(sphere_grid(static_cast<int>(state.range(0))));
    run(state, s);
}

void BM_DrilledCubes(benchmark::State& state) {
    Setup s = prepare(drilled_cubes());
    run(state, s);
}

}  // namespace

BENCHMARK(BM_Sphere);
// Each Arg reaches the benchmark as state.range(0), the number of spheres.
BENCHMARK(BM_UnionOfSpheres)->Arg(10)->Arg(100);
BENCHMARK(BM_DrilledCubes);

BENCHMARK_MAIN();
