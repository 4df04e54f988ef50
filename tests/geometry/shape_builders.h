// Small shape trees for the geometry tests: leaves with plain surfaces,
// combinations, and pools sized for a tree the way the renderer sizes them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "colour/colour.h"
#include "colour/surface.h"
#include "geometry/extent.h"
#include "geometry/isect.h"
#include "geometry/shape.h"

inline std::unique_ptr<Surface> plain_surface(Rgb rgb = {0.5, 0.5, 0.5}) {
    return surface_new(0.8, 0.8, 0.8, 0, colour_new_col(rgb), colour_new_col(rgb), 100, 1);
}

// A surface whose diffuse colour carries a frame at the origin, so that
// moving the surface shows in that frame.
inline std::unique_ptr<Surface> framed_surface() {
    return surface_new(0.8, 0.8, 0.8, 0,
                       colour_new_remap({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                        colour_new_col({1, 0, 0})),
                       colour_new_col({0.5, 0.5, 0.5}), 100, 1);
}

inline const Frame& diffuse_frame(const Shape& leaf) { return leaf.surface->diffuse->frame; }

inline std::unique_ptr<Shape> leaf(Primitive p, std::unique_ptr<Surface> s = plain_surface()) {
    return shape_new_leaf(p.kind, p.solid, std::move(s));
}

inline std::unique_ptr<Shape> sphere_at(double r, Xyz centre) {
    auto s = leaf(solid_new_sphere(r));
    shape_trans(*s, centre);
    return s;
}

inline std::unique_ptr<Shape> combine(ShapeKind kind, std::unique_ptr<Shape> l,
                                      std::unique_ptr<Shape> r) {
    return shape_new_combination(kind, std::move(l), std::move(r));
}

// Runs the sizing pass and allocates the pool it asks for.
inline IsectPool pool_for(Shape& shape, IsectSizes* sizes_out = nullptr) {
    IsectSizes sizes = size_isect_lists(shape);
    if (sizes_out) *sizes_out = sizes;
    IsectPool pool;
    for (int k = 0; k < sizes.lists; ++k) {
        pool.lists.push_back(new_isect_list(sizes.capacity));
        EXPECT_TRUE(pool.lists.back());
    }
    return pool;
}

struct Crossing {
    double t;
    const Shape* shape;
    int entering;
    int reversed;
};

inline void expect_list(const IsectList& got, std::initializer_list<Crossing> want) {
    ASSERT_EQ(got.count, static_cast<int>(want.size()));
    int i = 0;
    for (const Crossing& w : want) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(got.isects[i].t, w.t);
        if (w.shape) {
            EXPECT_EQ(got.isects[i].shape, w.shape);
        }
        EXPECT_EQ(got.isects[i].entering, w.entering);
        EXPECT_EQ(got.isects[i].reversed, w.reversed);
        ++i;
    }
}
