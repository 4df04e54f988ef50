// Every crossing of a ray with a whole shape tree, in increasing t, each with
// the leaf crossed and whether that leaf's normal must be negated. Lists live
// in an IsectPool sized before the render (extent.h), so intersecting
// allocates nothing; a pool belongs to one caller at a time, so each thread
// owns its own.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "geometry/shape.h"
#include "geometry/span.h"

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

// Frees an array allocated in whole cache lines.
struct CacheLineDelete {
    void operator()(void* p) const { ::operator delete(p, std::align_val_t(cache_line_bytes)); }
};

// Adding an entry never checks the capacity: the sizing guarantees room.
// The entries are in whole lines too (new_isect_list).
struct alignas(cache_line_bytes) IsectList {
    int count = 0;
    int capacity = 0;
    std::unique_ptr<Isect[], CacheLineDelete> isects;
};

struct ShapeAccel;

// One pending step of intersect_shape's walk: a node, the list its result
// goes to and how far the node has got.
struct IsectStep {
    const Shape* shape;
    int list;
    int stage;
};

// What an index worked out from a start it was given: every camera ray
// starts at the eye, and a point's shadow rays and its mirror ray start at
// the point. Per axis, the start moved by the margin either way (plus, then
// minus), and the same relative to the hierarchies' origin in single
// precision.
struct StartMemo {
    const ShapeAccel* accel = nullptr;
    double x = 0, y = 0, z = 0;
    double margin = 0, far = 0;
    double moved[3][2] = {};
    float moved_single[3][2] = {};
    unsigned used = 0;  // when it was last asked for, for the replacement
};

// A few starts, so that the eye survives the shadow rays and mirror rays
// cast between two camera rays: the one asked for longest ago makes room.
struct StartMemos {
    static constexpr int count = 3;
    StartMemo slot[count];
    unsigned clock = 0;
};

// count_lists lists, each of capacity count_isects, for one tree; or, when
// accel is set, what that tree's index asks for (accel.h), with scratch for
// the indices of the operands a ray meets. On cache lines of its own: each
// render thread writes its pool's start memo for every shadow ray, and a
// neighbouring pool on the same line would stall the thread reading it.
struct alignas(cache_line_bytes) IsectPool {
    std::vector<std::unique_ptr<IsectList>, CacheLineAllocator<std::unique_ptr<IsectList>>> lists;
    std::vector<int, CacheLineAllocator<int>> scratch;
    std::vector<int, CacheLineAllocator<int>> hints;  // the index's memory of recent answers, by chain
    const ShapeAccel* accel = nullptr;  // borrowed
    StartMemos start_memos;
    std::vector<IsectStep> walk;        // intersect_shape's stack, grown once to the tree's need
    std::vector<int> directions;        // the index's scratch for filling its table of directions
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

// How a merge sweeps two lists: one rule for each combination but extent,
// in the same order (checked below), so that a combination's rule is its
// kind counted from union_.
enum class MergeRule : int { union_, isect, diff, sdiff };
void merge_lists(MergeRule rule, const IsectList& a, const IsectList& b, IsectList& out);
void concat_lists(const IsectList& a, const IsectList& b, IsectList& out);
void copy_list(IsectList& out, const IsectList& source);
void clear_list(IsectList& list);

// One entry at -infinity, entering, and nothing or one leaving at +infinity.
inline bool list_is_whole_line(const IsectList& list) {
    if (list.count < 1 || list.count > 2) return false;
    if (list.isects[0].t != -span_infinity) return false;
    return list.count == 1 || list.isects[1].t == span_infinity;
}

// ---- What a combination does with its operands' lists ----
// One row per rule, read by the plain recursion (intersect_shape), by the
// index's folds (accel/fold.cpp, accel/difference.cpp), by the sizing of
// the lists (count_isects) and by the chains the index folds as one node
// (shape_same_chain, the index's builder), so that none of them says it
// again. An extent is no rule: its bound is a guard that decides whether
// its shape is intersected at all, handled before any combining, and it
// has no row.

// The result: the left list or the right one as it is, no crossing at
// all, the two merged by the rule, or the two one after the other
// (concat_lists).
enum class Take : int { left, right, nothing, merged, concatenated };

// What combining reads of the right operand's list: empty, filling the
// whole line (list_is_whole_line), or anything else, which includes a list
// not intersected yet.
enum class RightList : int { empty, whole_line, other };
inline constexpr std::size_t right_list_kinds = static_cast<std::size_t>(RightList::other) + 1;

// The chains the index folds as one node, each combination of one group
// nested in another of it: unions and symmetric differences mixed, on
// either side; intersections, on either side; differences along their
// left operands (shape_same_chain).
enum class ChainGroup : int { any_of, all_of, minus };

struct CombineRow {
    MergeRule rule;
    // Without overlap (shape_box found the operands' boxes apart) the
    // operands' spans lie apart along every line: the lists are not read,
    // and need not have been intersected.
    Take apart;
    // With overlap, by the right operand's list, which the recursion
    // intersects first; a take that is not merged is exactly what the merge
    // would give for a left list whose entries are finite.
    Take overlapping[right_list_kinds];
    ChainGroup chain;
};

// clang-format off
inline constexpr CombineRow combine_rows[] = {
    //                  apart               right empty    whole line     other
    {MergeRule::union_, Take::concatenated, {Take::left,    Take::right,   Take::merged}, ChainGroup::any_of},
    {MergeRule::isect,  Take::nothing,      {Take::nothing, Take::left,    Take::merged}, ChainGroup::all_of},
    {MergeRule::diff,   Take::left,         {Take::left,    Take::nothing, Take::merged}, ChainGroup::minus},
    {MergeRule::sdiff,  Take::concatenated, {Take::left,    Take::merged,  Take::merged}, ChainGroup::any_of},
};
// clang-format on

// The combinations from union_ to just before extent are the rules, in
// order; extent, the guard, comes after them.
inline constexpr std::size_t merge_rule_count =
    static_cast<std::size_t>(Combination::extent) - static_cast<std::size_t>(Combination::union_);
static_assert(std::size(combine_rows) == merge_rule_count, "one row per combination but extent");
static_assert(static_cast<int>(MergeRule::sdiff) + 1 == static_cast<int>(merge_rule_count),
              "one rule per combination but extent");
static_assert(static_cast<int>(MergeRule::isect) ==
              static_cast<int>(Combination::isect) - static_cast<int>(Combination::union_));
static_assert(static_cast<int>(MergeRule::diff) ==
              static_cast<int>(Combination::diff) - static_cast<int>(Combination::union_));
static_assert(static_cast<int>(MergeRule::sdiff) ==
              static_cast<int>(Combination::sdiff) - static_cast<int>(Combination::union_));
constexpr bool combine_rows_in_rule_order() {
    for (std::size_t i = 0; i < std::size(combine_rows); ++i)
        if (static_cast<std::size_t>(combine_rows[i].rule) != i) return false;
    return true;
}
static_assert(combine_rows_in_rule_order(), "combine_rows[r] is the row of rule r");

constexpr const CombineRow& combine_row(MergeRule rule) {
    return combine_rows[static_cast<std::size_t>(rule)];
}

// What combining gives for a rule, whether the operands overlap and the
// right operand's list (read only with overlap).
constexpr Take combining(MergeRule rule, bool overlap, RightList right) {
    const CombineRow& row = combine_row(rule);
    return overlap ? row.overlapping[static_cast<std::size_t>(right)] : row.apart;
}

inline RightList right_list_of(const IsectList& list) {
    return list_is_empty(list)        ? RightList::empty
           : list_is_whole_line(list) ? RightList::whole_line
                                      : RightList::other;
}

// Only for a combination that is not an extent.
inline MergeRule merge_rule_of(const Shape& node) {
    return static_cast<MergeRule>(static_cast<int>(node.kind) - static_cast<int>(ShapeKind::union_));
}
