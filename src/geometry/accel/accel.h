// A render's index over a sized shape tree, so that a ray costs what it
// meets rather than what the tree holds. Chains of like combinations are
// read as folds over their operands in their written order, operands whose
// list is provably empty for the ray's line are skipped (found through a
// hierarchy of culling boxes), and the nearest hit and shadow tests can
// stop early where the tree allows. Every answer is exactly the one that
// intersect_shape and clip_list give: the same entries, to the bit.
//
// Built once per render after size_isect_lists, from a tree that must not
// change while the index lives; read-only afterwards (but for its table of
// cones' directions, whose blocks are filled once each as rays first look
// them up, under atomics, to the same lists whoever fills them), so all
// render threads share one. Each thread brings its own IsectPool, sized by
// accel_sizes.
#pragma once

#include <memory>

#include "geometry/isect.h"

struct ShapeAccel;

struct AccelDeleter {
    void operator()(ShapeAccel* accel) const;
};
using ShapeAccelPtr = std::unique_ptr<ShapeAccel, AccelDeleter>;

// Reads the overlap flags, so it follows size_isect_lists. Throws
// std::bad_alloc when memory runs out. Recurses over the tree: deep trees
// need a big stack. eye, where given, is where the render's camera rays
// start: the boxes of turned quadrics are then made to hold for rays from
// there too, however far it lies (any ray from elsewhere is still answered
// exactly, culled or not).
ShapeAccelPtr accel_build(const Shape& root, const Xyz* eye = nullptr);

// What one thread's pool must hold for accel_* queries: far fewer lists
// than size_isect_lists asks for, since a chain is folded, not recursed.
struct AccelSizes {
    int lists;
    int capacity;
    int scratch;  // ints of index scratch
};
AccelSizes accel_sizes(const ShapeAccel& accel);
const Shape& accel_root(const ShapeAccel& accel);
// Every leaf's kt is exactly 0: a shadow ray then only asks whether
// anything lies before the light.
bool accel_all_opaque(const ShapeAccel& accel);

// Gives pool the lists and scratch the index asks for, and ties it to the
// index; false when memory runs out.
bool accel_pool_init(const ShapeAccel& accel, IsectPool& pool);

// The list intersect_shape leaves in list 0, for the same ray.
void accel_intersect(const ShapeAccel& accel, Xyz start, Xyz dir, IsectPool& pool);

enum class HitAnswer { none, hit, unknown };

// Entry 0 of list 0 after accel_intersect and clip_list(tmin), when the
// tree lets it be found without building the list: none (the clipped list
// is empty), hit (entry 0 in *hit), or unknown (build the list instead).
HitAnswer accel_first_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin,
                          IsectPool& pool, Isect& hit);

// Shadow rays towards one light meet the same solids again and again: each
// light, numbered from 0, has its own memory in the pool of what blocked
// it last, tried first. Lights from this number on go without.
inline constexpr int accel_remembered_lights = 16;

// For an all-opaque tree: whether the clipped list (tmin) begins before d.
// hit means it does, none that it does not, unknown that the list must be
// built. light chooses the memory; the answer never depends on it.
HitAnswer accel_any_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin, double d,
                        IsectPool& pool, int light = -1);
