#include "geometry/isect.h"

#include <new>

#include "geometry/span.h"

namespace {

// What stays the same for a whole intersection: passed down by reference so
// that each level of a deep tree costs only a small frame.
struct RayPool {
    Xyz start;
    Xyz dir;
    const std::unique_ptr<IsectList>* lists;
};

IsectList& list_at(const RayPool& rp, int k) { return *rp.lists[k]; }

void append(IsectList& out, const Isect& entry) { out.isects[out.count++] = entry; }

// Kept out of line so that only leaves, not every level of the recursion,
// carry the span buffer.
[[gnu::noinline]] void intersect_leaf(const Shape& leaf, const RayPool& rp, IsectList& out) {
    SpanList spans;
    ray_spans(solid_kind_of(leaf), leaf.solid, rp.start, rp.dir, spans);
    out.count = spans.count;
    for (int i = 0; i < spans.count; ++i)
        out.isects[i] = Isect{spans.spans[i].t, &leaf, spans.spans[i].entering, 0};
}

void intersect_at(const Shape& shape, const RayPool& rp, int k);

// Without overlap the operands' solids lie apart: a union is their two
// lists one after the other, an intersection is empty and a difference is
// its left operand. Both helpers of intersect_combination are inlined into
// it, so that a level of the recursion still costs one frame.
[[gnu::always_inline]] inline void intersect_apart(const Shape& shape, const RayPool& rp, int k) {
    IsectList& out = list_at(rp, k);
    switch (combination_of(shape)) {
        case Combination::union_:
        case Combination::sdiff:
            intersect_at(*shape.left, rp, k + 1);
            intersect_at(*shape.right, rp, k + 2);
            concat_lists(list_at(rp, k + 1), list_at(rp, k + 2), out);
            return;
        case Combination::isect: clear_list(out); return;
        case Combination::diff: intersect_at(*shape.left, rp, k); return;
        case Combination::extent: return;
    }
}

// Where the right operand's list b decides the result alone, writes it to
// list k and returns true; otherwise gives the rule that merges the left
// operand's list with b.
[[gnu::always_inline]] inline bool settled_by_right(const Shape& shape, const RayPool& rp, int k, const IsectList& b,
                      MergeRule& rule) {
    const Shape& left = *shape.left;
    IsectList& out = list_at(rp, k);
    switch (combination_of(shape)) {
        case Combination::union_:
            if (list_is_empty(b)) {
                intersect_at(left, rp, k);
                return true;
            }
            if (list_is_whole_line(b)) {
                copy_list(out, b);
                return true;
            }
            rule = MergeRule::union_;
            return false;
        case Combination::isect:
            if (list_is_empty(b)) {
                clear_list(out);
                return true;
            }
            if (list_is_whole_line(b)) {
                intersect_at(left, rp, k);
                return true;
            }
            rule = MergeRule::isect;
            return false;
        case Combination::diff:
            if (list_is_empty(b)) {
                intersect_at(left, rp, k);
                return true;
            }
            if (list_is_whole_line(b)) {
                clear_list(out);
                return true;
            }
            rule = MergeRule::diff;
            return false;
        case Combination::sdiff:
            if (list_is_empty(b)) {
                intersect_at(left, rp, k);
                return true;
            }
            rule = MergeRule::sdiff;
            return false;
        case Combination::extent: return true;
    }
    return true;
}

// Right operand first: when it is empty or fills the whole line, the left
// one is often never intersected.
void intersect_combination(const Shape& shape, const RayPool& rp, int k) {
    if (shape.kind == ShapeKind::extent) {
        // The bound's crossings only decide whether to look further; they
        // never reach the result.
        intersect_at(*shape.right, rp, k);
        if (list_is_empty(list_at(rp, k))) return;
        intersect_at(*shape.left, rp, k);
        return;
    }
    if (!shape.overlap) {
        intersect_apart(shape, rp, k);
        return;
    }
    intersect_at(*shape.right, rp, k + 1);
    IsectList& b = list_at(rp, k + 1);
    MergeRule rule = MergeRule::union_;
    if (settled_by_right(shape, rp, k, b, rule)) return;
    intersect_at(*shape.left, rp, k + 2);
    merge_lists(rule, list_at(rp, k + 2), b, list_at(rp, k));
}

void intersect_at(const Shape& shape, const RayPool& rp, int k) {
    if (shape_kind_is_leaf(shape.kind))
        intersect_leaf(shape, rp, list_at(rp, k));
    else
        intersect_combination(shape, rp, k);
}

int apply_rule(MergeRule rule, int in_a, int in_b) {
    switch (rule) {
        case MergeRule::union_: return in_a || in_b;
        case MergeRule::isect: return in_a && in_b;
        case MergeRule::diff: return in_a && !in_b;
        case MergeRule::sdiff: return (in_a != 0) != (in_b != 0);
    }
    return 0;
}

void copy_entries(const IsectList& from, IsectList& out) {
    for (int i = 0; i < from.count; ++i) append(out, from.isects[i]);
}

}  // namespace

std::unique_ptr<IsectList> new_isect_list(int capacity) {
    if (capacity < 0) return nullptr;
    std::unique_ptr<IsectList> list(new (std::nothrow) IsectList);
    if (!list) return nullptr;
    list->capacity = capacity;
    // An empty list owns no array; that is not a failure.
    if (capacity == 0) return list;
    list->isects.reset(new (std::nothrow) Isect[static_cast<size_t>(capacity)]);
    if (!list->isects) return nullptr;
    return list;
}

void free_isect_list(std::unique_ptr<IsectList> list) { list.reset(); }

void intersect_shape(const Shape& shape, Xyz start, Xyz dir, IsectPool& pool) {
    RayPool rp{start, dir, pool.lists.data()};
    intersect_at(shape, rp, 0);
}

void clip_list(IsectList& list, double tmin) {
    int i = 0;
    while (i < list.count && !(list.isects[i].t >= tmin)) ++i;
    if (i == list.count) {
        list.count = 0;
        return;
    }
    if (i == 0) return;
    int kept = 0;
    if (!list.isects[i].entering) {
        // A leaving entry first means the ray starts inside the solid, so
        // it re-enters at tmin with the crossing it entered by.
        Isect entry = list.isects[i - 1];
        entry.t = tmin;
        list.isects[kept++] = entry;
    }
    for (int j = i; j < list.count; ++j) list.isects[kept++] = list.isects[j];
    list.count = kept;
}

Xyz shape_normal(const Shape& leaf, Xyz p) {
    if (!shape_kind_is_leaf(leaf.kind)) return {0, 0, 0};
    return solid_normal(solid_kind_of(leaf), leaf.solid, p);
}

namespace {

// The sweep for one rule, so that the rule is known at compile time in its
// inner loop.
template <MergeRule rule>
void merge_with(const IsectList& a, const IsectList& b, IsectList& out) {
    int in_a = 0, in_b = 0, prev = 0, i = 0, j = 0;
    out.count = 0;
    auto take = [&](const Isect& candidate, int s) {
        int now = apply_rule(rule, in_a, in_b);
        if (now != prev) {
            Isect entry = candidate;
            entry.entering = now;
            // The result changes the opposite way to the operand crossed, so
            // that operand's outward normal points into the result.
            if (now != s) entry.reversed = !entry.reversed;
            append(out, entry);
        }
        prev = now;
    };
    while (i < a.count && j < b.count) {
        if (a.isects[i].t < b.isects[j].t) {
            in_a = !in_a;
            take(a.isects[i++], in_a);
        } else if (a.isects[i].t > b.isects[j].t) {
            in_b = !in_b;
            take(b.isects[j++], in_b);
        } else {
            // Both change here; B's crossing stands for the pair.
            in_a = !in_a;
            ++i;
            in_b = !in_b;
            take(b.isects[j++], in_b);
        }
    }
    while (i < a.count) {
        in_a = !in_a;
        take(a.isects[i++], in_a);
    }
    while (j < b.count) {
        in_b = !in_b;
        take(b.isects[j++], in_b);
    }
}

}  // namespace

void merge_lists(MergeRule rule, const IsectList& a, const IsectList& b, IsectList& out) {
    switch (rule) {
        case MergeRule::union_: merge_with<MergeRule::union_>(a, b, out); return;
        case MergeRule::isect: merge_with<MergeRule::isect>(a, b, out); return;
        case MergeRule::diff: merge_with<MergeRule::diff>(a, b, out); return;
        case MergeRule::sdiff: merge_with<MergeRule::sdiff>(a, b, out); return;
    }
}

void concat_lists(const IsectList& a, const IsectList& b, IsectList& out) {
    out.count = 0;
    if (a.count == 0) {
        copy_entries(b, out);
    } else if (b.count == 0) {
        copy_entries(a, out);
    } else if (a.isects[0].t < b.isects[0].t) {
        copy_entries(a, out);
        copy_entries(b, out);
    } else {
        copy_entries(b, out);
        copy_entries(a, out);
    }
}

void copy_list(IsectList& out, const IsectList& source) {
    if (&out == &source) return;
    out.count = 0;
    copy_entries(source, out);
}

void clear_list(IsectList& list) { list.count = 0; }

bool list_is_whole_line(const IsectList& list) {
    if (list.count < 1 || list.count > 2) return false;
    if (list.isects[0].t != -span_infinity) return false;
    return list.count == 1 || list.isects[1].t == span_infinity;
}
