// What the short cuts of the index rely on, each a predicate named for what
// it asks: the nearest hit, the shadow test, the clipped subtrahends and
// the skipped bounds may only be taken where these hold, and otherwise the
// list is built in full.
//
// The lemmas beneath them, each named where the code relies on it and
// checked by a test of its own:
// - Empty operand. Combining a list with an empty one changes nothing: a
//   union, symmetric difference or difference of L and nothing is L, a
//   union or symmetric difference of nothing and R is R, entry for entry
//   (merge_lists re-emits R with its own flags, concat_lists copies it),
//   whatever the entries hold, not-a-number included; an intersection with
//   nothing, and a difference of nothing, are nothing. So an operand whose
//   list is provably empty may be left out of a fold.
// - Written order. At equal t a merge keeps the right operand's entry, and
//   a concatenation puts the right list first: of two operands that tie,
//   the later in the written order decides. A fold therefore runs in that
//   order, never by distance, and the nearest hit gives a tie to the later
//   operand.
// - Finite box, sorted spans. A leaf that gets a finite box (leaf_box.h)
//   gives every guarded ray spans that are sorted, alternate from an
//   entering one, are free of not-a-number and lie in the box grown by the
//   ray's margin. Merges of such lists are sorted; so a tree of them reads
//   as sets of spans, which the box rules for unions and intersections
//   need.
// - The line, not the ray. A list covers every real t, and clip_list may
//   keep the entry before tmin; so boxes are met by the whole line, never
//   by the ray alone.
#pragma once

#include <cmath>

#include "geometry/accel/ray.h"

namespace accel_detail {

// The bound's crossings only decide whether to look further; when its box
// provably holds the shape with room to spare, they cannot say no.
inline bool bound_needed(const Node& n, const Ray& r) {
    return !(r.cull && n.clearance > 5.0 * r.margin);
}

// Increasing t (equal neighbours allowed) and no not-a-number: what the
// set reading of a list needs. For a list's entries and a leaf's spans.
template <class Entry>
bool sorted_entries(const Entry* e, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::isnan(e[i].t)) return false;
        if (i > 0 && e[i].t < e[i - 1].t) return false;
    }
    return true;
}

// Sorted, alternating from an entering one, free of not-a-number and
// within [lo, hi]: a list whose spans lie in the stretch of the line
// between two of its base's entries.
inline bool list_within(const IsectList& l, double lo, double hi) {
    if (l.count % 2 != 0) return false;
    for (int i = 0; i < l.count; ++i) {
        double t = l.isects[i].t;
        if (!(t >= lo && t <= hi) || l.isects[i].entering != (i % 2 == 0)) return false;
        if (i > 0 && t < l.isects[i - 1].t) return false;
    }
    return true;
}

// A tame sphere's two spans are in order and finite: nothing to check.
inline bool leaf_in_order(const Node& n, const Ray& r) { return n.tame && r.cull && r.tame_start; }

// A chain whose list is the union of its operands' lists read as sets of
// spans: every combination a union, every concatenation between operands
// that cannot interleave.
inline bool reads_as_set(const Node& n, const Ray& r) {
    return n.part().union_only && n.part().concat_gap > 2.0 * r.margin;
}

// The flattened top reads as the tree does for this ray: every opened chain
// as a set and every opened extent as its shape.
inline bool flat_holds(const ShapeAccel& accel, const Ray& r) {
    if (accel.flat < 0) return false;
    const Node& f = r.node(accel.flat);
    return f.part().concat_gap > 2.0 * r.margin && f.clearance > 5.0 * r.margin;
}

}  // namespace accel_detail
