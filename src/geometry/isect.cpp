#include "geometry/isect.h"

#include <new>
#include <vector>

#include "geometry/span.h"

namespace {

void append(IsectList& out, const Isect& entry) { out.isects[out.count++] = entry; }

void intersect_leaf(const Shape& leaf, Xyz start, Xyz dir, IsectList& out) {
    SpanList spans;
    ray_spans(solid_kind_of(leaf), leaf.solid, start, dir, spans);
    out.count = spans.count;
    for (int i = 0; i < spans.count; ++i)
        out.isects[i] = Isect{spans.spans[i].t, &leaf, spans.spans[i].entering, 0};
}

// The stages of a combination's step. A node's result goes to its list k;
// its operands use k + 1 and k + 2, as the sizing of count_lists allows.
enum Stage : int {
    stage_start = 0,
    stage_right_done,  // with overlap: the right operand's list is in k + 1
    stage_merge,       // the right operand's list is in k + 1 and the left's in k + 2
    stage_concat,      // the same, the two to go one after the other
    stage_bound_done,  // extent: the bound's list is in k
};

}  // namespace

// Right operand first: when it is empty or fills the whole line, the left
// one is often never intersected. Without overlap combining answers before
// either operand is intersected. What each rule does is combine_rows'
// (isect.h), which the index's folds read too. An extent's bound only
// decides whether to look further; its crossings never reach the result.
void intersect_shape(const Shape& root, Xyz start, Xyz dir, IsectPool& pool) {
    std::vector<IsectStep>& walk = pool.walk;
    walk.clear();
    walk.push_back({&root, 0, stage_start});
    auto list = [&pool](int k) -> IsectList& { return pool[k]; };
    while (!walk.empty()) {
        IsectStep step = walk.back();
        walk.pop_back();
        const Shape& shape = *step.shape;
        const int k = step.list;
        if (shape_kind_is_leaf(shape.kind)) {
            intersect_leaf(shape, start, dir, list(k));
            continue;
        }
        // Work on an operand, the node's own step resumed after it
        // (call) or not at all (tail: the operand's result is the node's).
        auto call = [&](const Shape* operand, int operand_list, int resume) {
            walk.push_back({&shape, k, resume});
            walk.push_back({operand, operand_list, stage_start});
        };
        auto tail = [&](const Shape* operand) { walk.push_back({operand, k, stage_start}); };
        // What combining gave, carried out; right_in: the right operand's
        // list is in k + 1 already.
        auto carry_out = [&](Take take, bool right_in) {
            switch (take) {
                case Take::left: tail(shape.left.get()); return;
                case Take::right:
                    if (right_in)
                        copy_list(list(k), list(k + 1));
                    else
                        tail(shape.right.get());
                    return;
                case Take::nothing: clear_list(list(k)); return;
                case Take::merged:
                case Take::concatenated:
                    walk.push_back({&shape, k, take == Take::merged ? stage_merge : stage_concat});
                    walk.push_back({shape.left.get(), k + 2, stage_start});
                    if (!right_in) walk.push_back({shape.right.get(), k + 1, stage_start});
                    return;
            }
        };
        switch (step.stage) {
            case stage_start:
                if (shape.kind == ShapeKind::extent)
                    call(shape.right.get(), k, stage_bound_done);
                else if (shape.overlap)
                    call(shape.right.get(), k + 1, stage_right_done);
                else
                    carry_out(combining(merge_rule_of(shape), false, RightList::other), false);
                break;
            case stage_bound_done:
                if (!list_is_empty(list(k))) tail(shape.left.get());
                break;
            case stage_right_done:
                carry_out(combining(merge_rule_of(shape), true, right_list_of(list(k + 1))), true);
                break;
            case stage_merge: merge_lists(merge_rule_of(shape), list(k + 2), list(k + 1), list(k)); break;
            case stage_concat: concat_lists(list(k + 2), list(k + 1), list(k)); break;
        }
    }
}

namespace {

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
    const size_t bytes = (static_cast<size_t>(capacity) * sizeof(Isect) + cache_line_bytes - 1) /
                         cache_line_bytes * cache_line_bytes;
    list->isects.reset(static_cast<Isect*>(
        ::operator new(bytes, std::align_val_t(cache_line_bytes), std::nothrow)));
    if (!list->isects) return nullptr;
    return list;
}

void free_isect_list(std::unique_ptr<IsectList> list) { list.reset(); }

bool plain_pool_init(IsectPool& pool, int lists, int capacity) {
    try {
        pool.lists.clear();
        for (int k = 0; k < lists; ++k) {
            pool.lists.push_back(new_isect_list(capacity));
            if (!pool.lists.back()) return false;
        }
        // Each level of the tree holds at most two steps (the node's own,
        // resumed later, and its pending right operand), and count_lists
        // gives two lists a level.
        pool.walk.reserve(static_cast<size_t>(lists) + 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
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
