// Every crossing of a ray with a whole shape tree, in increasing t, each with
// the leaf crossed and whether that leaf's normal must be negated. Lists live
// in an IsectPool sized before the render (extent.h), so intersecting
// allocates nothing; a pool belongs to one caller at a time, so each thread
// owns its own.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "geometry/shape.h"

struct Isect {
    double t;            // +-1e20 for the infinities
    const Shape* shape;  // the leaf crossed; borrowed
    int entering;        // 1 where the combined solid begins along the ray
    int reversed;        // 1 where the leaf's outward normal points into the solid
};

// Each render thread writes its own pool on every ray; memory of two pools
// sharing a cache line would make their threads wait on each other. So
// lists start on lines of their own, and a pool's arrays are allocated in
// whole lines.
inline constexpr std::size_t cache_line_bytes = 64;

template <class T>
struct CacheLineAllocator {
    using value_type = T;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(std::size_t n) {
        std::size_t bytes = (n * sizeof(T) + cache_line_bytes - 1) / cache_line_bytes * cache_line_bytes;
        return static_cast<T*>(::operator new(bytes, std::align_val_t(cache_line_bytes)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(cache_line_bytes)); }
    friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

// Adding an entry never checks the capacity: the sizing guarantees room.
struct alignas(cache_line_bytes) IsectList {
    int count = 0;
    int capacity = 0;
    std::unique_ptr<Isect[]> isects;
};

struct ShapeAccel;

// One pending step of intersect_shape's walk: a node, the list its result
// goes to and how far the node has got.
struct IsectStep {
    const Shape* shape;
    int list;
    int stage;
};

// What an index worked out from the last start it was given: every camera
// ray starts at the eye.
struct StartMemo {
    const ShapeAccel* accel = nullptr;
    double x = 0, y = 0, z = 0;
    double margin = 0, far = 0;
};

// count_lists lists, each of capacity count_isects, for one tree; or, when
// accel is set, what that tree's index asks for (accel.h), with scratch for
// the indices of the operands a ray meets.
struct IsectPool {
    std::vector<std::unique_ptr<IsectList>, CacheLineAllocator<std::unique_ptr<IsectList>>> lists;
    std::vector<int, CacheLineAllocator<int>> scratch;
    std::vector<int, CacheLineAllocator<int>> hints;  // the index's memory of recent answers, by chain
    const ShapeAccel* accel = nullptr;  // borrowed
    StartMemo start_memo;
    std::vector<IsectStep> walk;        // intersect_shape's stack, grown once to the tree's need
    IsectList& operator[](int k) { return *lists[static_cast<size_t>(k)]; }
};

// Null when memory runs out. A capacity of 0 is legal.
std::unique_ptr<IsectList> new_isect_list(int capacity);

// Gives pool what intersect_shape needs for a tree that size_isect_lists
// sized at lists lists of capacity entries: the lists, and room for its
// walk, so that intersecting allocates nothing. False when memory runs out.
bool plain_pool_init(IsectPool& pool, int lists, int capacity);
void free_isect_list(std::unique_ptr<IsectList> list);

// All crossings of start + t dir, for every real t, in pool list 0. Walks
// the tree by an explicit stack in the pool, so a tree of any depth is safe
// on any thread's stack.
void intersect_shape(const Shape& shape, Xyz start, Xyz dir, IsectPool& pool);

// Drops the crossings before tmin, keeping the inside state: a ray that
// starts inside gets an entering crossing at tmin.
void clip_list(IsectList& list, double tmin);
inline bool list_is_empty(const IsectList& list) { return list.count == 0; }

// The leaf's outward normal at p (not normalised, not negated); (0, 0, 0)
// for a combination.
Xyz shape_normal(const Shape& leaf, Xyz p);

enum class MergeRule : int { union_, isect, diff, sdiff };
void merge_lists(MergeRule rule, const IsectList& a, const IsectList& b, IsectList& out);
void concat_lists(const IsectList& a, const IsectList& b, IsectList& out);
void copy_list(IsectList& out, const IsectList& source);
void clear_list(IsectList& list);
bool list_is_whole_line(const IsectList& list);
