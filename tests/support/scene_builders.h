// Small hand-built scenes for the tests and benchmarks: surfaces described
// by a few numbers, leaves and combinations, and a pool sized for a tree the
// way the renderer sizes them. No test framework here, so that the
// benchmarks and the programs built apart from the tests can use it.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "colour/colour.h"
#include "colour/surface.h"
#include "geometry/extent.h"
#include "geometry/isect.h"
#include "geometry/shape.h"

// A surface of plain colours, as surf(...) writes one; the defaults give
// nothing but black.
struct Finish {
    double ka = 0, kd = 0, ks = 0, kt = 0;
    Rgb diffuse{1, 1, 1};
    Rgb specular{1, 1, 1};
    double phong = 1;
    double rindex = 1;
};

// A dull grey, for leaves whose surface does not matter.
inline const Finish grey_finish{.ka = 0.8,
                                .kd = 0.8,
                                .ks = 0.8,
                                .kt = 0,
                                .diffuse = {0.5, 0.5, 0.5},
                                .specular = {0.5, 0.5, 0.5},
                                .phong = 100,
                                .rindex = 1};

inline std::unique_ptr<Surface> surface_of(const Finish& f) {
    return surface_new(f.ka, f.kd, f.ks, f.kt, colour_new_col(f.diffuse),
                       colour_new_col(f.specular), f.phong, f.rindex);
}

// A grey surface whose diffuse colour carries a frame at the origin, so that
// moving the surface shows in that frame.
inline std::unique_ptr<Surface> framed_surface() {
    return surface_new(
        0.8, 0.8, 0.8, 0,
        colour_new_remap({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, colour_new_col({1, 0, 0})),
        colour_new_col({0.5, 0.5, 0.5}), 100, 1);
}

inline const Frame& diffuse_frame(const Shape& leaf) { return leaf.surface->diffuse->frame; }

inline std::unique_ptr<Shape> leaf(Primitive p, std::unique_ptr<Surface> surface) {
    return shape_new_leaf(p.kind, p.solid, std::move(surface));
}

inline std::unique_ptr<Shape> leaf(Primitive p, const Finish& f = grey_finish) {
    return leaf(p, surface_of(f));
}

inline std::unique_ptr<Shape> sphere_at(Xyz centre, double r, const Finish& f = grey_finish) {
    auto s = leaf(solid_new_sphere(r), f);
    shape_trans(*s, centre);
    return s;
}

inline std::unique_ptr<Shape> combine(ShapeKind kind, std::unique_ptr<Shape> a,
                                      std::unique_ptr<Shape> b) {
    return shape_new_combination(kind, std::move(a), std::move(b));
}

// Runs the sizing pass and allocates the pool it asks for; root must not
// change afterwards. Throws std::bad_alloc when a list cannot be made.
inline IsectPool pool_for(Shape& root, IsectSizes* sizes_out = nullptr) {
    IsectSizes sizes = size_isect_lists(root);
    if (sizes_out != nullptr) *sizes_out = sizes;
    IsectPool pool;
    for (int k = 0; k < sizes.lists; ++k) {
        pool.lists.push_back(new_isect_list(sizes.capacity));
        if (!pool.lists.back()) throw std::bad_alloc();
    }
    return pool;
}
