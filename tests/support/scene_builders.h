// Small hand-built scenes for the tests and benchmarks: surfaces described
// by a few numbers, leaves and combinations, a pool sized for a tree the way
// the renderer sizes them, and one busy scene. No test framework here, so that the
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
#include "render/scene.h"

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
    if (!plain_pool_init(pool, sizes.lists, sizes.capacity)) throw std::bad_alloc();
    return pool;
}

// Several solids of every kind of combination, two lights, a mirror and a
// lens, so that rays of all kinds are cast; scene gets the lights. A shape
// given as beside_cut is joined to the cut sphere, at the same place in the
// tree whatever it is.
inline std::unique_ptr<Shape> busy_scene(Scene& scene,
                                         std::unique_ptr<Shape> beside_cut = nullptr) {
    scene = Scene{};
    scene.background = {0.1, 0.1, 0.3};
    scene.ambient = {0.2, 0.2, 0.2};
    scene.lights[0] = Light{{-5, 8, -2}, {1, 0.9, 0.8}};
    scene.lights[1] = Light{{6, 4, -6}, {0.4, 0.4, 0.6}};
    scene.light_count = 2;
    Finish matt{.ka = 0.3, .kd = 0.7, .diffuse = {0.8, 0.3, 0.2}};
    Finish shiny{.ka = 0.1, .kd = 0.3, .ks = 0.6, .diffuse = {0.2, 0.5, 0.9}, .phong = 20};
    Finish glass{.ka = 0, .kd = 0.1, .ks = 0.2, .kt = 0.8, .phong = 50, .rindex = 1.5};
    auto floor = leaf(solid_new_y_lt(-1), Finish{.ka = 0.2, .kd = 0.8, .ks = 0.3});
    auto cut = combine(ShapeKind::diff, sphere_at({-1.5, 0, 6}, 1, matt),
                       sphere_at({-1.2, 0.3, 5.2}, 0.6, shiny));
    if (beside_cut) cut = combine(ShapeKind::union_, std::move(cut), std::move(beside_cut));
    auto lens = combine(ShapeKind::isect, sphere_at({0.8, 0, 4.5}, 1, glass),
                        leaf(solid_new_z_in(4.2, 4.8), glass));
    auto ball = sphere_at({2.5, 0.5, 8}, 1.2, shiny);
    auto odd = combine(ShapeKind::sdiff, sphere_at({0, 2, 9}, 1, matt),
                       sphere_at({0.5, 2.3, 9}, 1, shiny));
    auto bound = combine(ShapeKind::extent, std::move(odd), sphere_at({0.2, 2.1, 9}, 2, matt));
    return combine(
        ShapeKind::union_, combine(ShapeKind::union_, std::move(floor), std::move(cut)),
        combine(ShapeKind::union_, combine(ShapeKind::union_, std::move(lens), std::move(ball)),
                std::move(bound)));
}
