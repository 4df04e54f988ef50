#include <algorithm>

#include "geometry/accel/fold.h"
#include "geometry/accel/preconditions.h"

namespace accel_detail {

namespace {

// Subtrahends from position from on, each unless its own list is provably
// empty, in order.
void subtract_rest(const Node& n, int from, int pos, Ray& r, int sbase) {
    const int width = static_cast<int>(n.ops.size());
    for (int p : n.live) {
        if (p < from || !may_meet(r, r.node(n.ops[static_cast<size_t>(p)]))) continue;
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, sbase + width);
        combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        if (list_is_empty(r.list(pos))) return;
    }
}

// A union subtrahend whose lists are sorted (union_clip_gap) need only the
// operands that reach the stretch [lo, hi] of the line where it lies in
// the base's box. The list so far lies in that stretch. Left-out operands
// have no span point there, nor near it (closed spans a positive way
// off), and every merge and concatenation of sorted lists is a sweep that
// writes each entry from the inputs near it: so the folds with and without
// them have the same entries, and the same cover, near the stretch, by
// induction over the fold; a difference of sorted lists writes entries
// only where the list so far lies, reading the subtrahend's cover there.
// Whole-line subtrahends hold the stretch and are never left out. A twin
// chain (union_within) holds boxes only within the base, so its stretch is
// the one between the base's first and last entries, where the list so
// far lies too.
void eval_union_within(const Node& n, int pos, Ray& r, int sbase, double lo, double hi) {
    int* met = r.scratch + sbase;
    int count = operands_met(n, r, met, lo, hi);
    eval_fold(n, met, count, pos, r, sbase);
}

// The subtrahends whose boxes met with the base's the line meets, while the
// list so far keeps within the base's pbox (index_subtrahends says why
// that is exact). The list is checked when a subtrahend is skipped for its
// met box, or a union is clipped, after it changed.
void subtract_met(const Node& n, int pos, Ray& r, int sbase) {
    const int width = static_cast<int>(n.ops.size());
    const IsectList& base = r.list(pos);
    double near = 0.0, far = 0.0;
    if (!list_within(base, -unbounded, unbounded) || !line_meets(r, n.pbox, near, far)) {
        subtract_rest(n, 1, pos, r, sbase);
        return;
    }
    const double lo = base.isects[0].t, hi = base.isects[base.count - 1].t;
    int* found = r.scratch + sbase;
    int count = operands_met(n, r, found);
    int done = 0;  // the last position taken away
    bool changed = false;
    auto skips_met = [&](int upto) {
        return n.part().met_before[static_cast<size_t>(upto)] != n.part().met_before[static_cast<size_t>(done + 1)];
    };
    for (int i = 0; i < count; ++i) {
        int p = found[i];
        // The distance test holds only for rays leaning off the axis.
        if (!n.part().tube_tests.empty() && misses_tube(n.part().tube_tests[static_cast<size_t>(p)], r, lo, hi) &&
            !r.is_unsafe(n, p))
            continue;
        const Node& sub = r.node(n.ops[static_cast<size_t>(p)]);
        // The twin's operands' lists are sorted, and its boxes hold, only
        // for rays that lean off all its cylinders' axes.
        const bool twin = sub.kind == NodeKind::any_of && sub.part().within >= 0 && !r.any_unsafe(r.node(sub.part().within));
        bool clip = sub.kind == NodeKind::any_of && (twin || sub.part().clip_gap > 2.0 * r.margin);
        if (changed && (clip || skips_met(p))) {
            if (!list_within(r.list(pos), lo, hi)) {
                subtract_rest(n, done + 1, pos, r, sbase);
                return;
            }
            changed = false;
        }
        if (clip && twin)
            eval_union_within(r.node(sub.part().within), pos + 1, r, sbase + width, lo, hi);
        else if (clip)
            eval_union_within(sub, pos + 1, r, sbase + width, near, far);
        else
            eval(n.ops[static_cast<size_t>(p)], pos + 1, r, sbase + width);
        combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        if (list_is_empty(r.list(pos))) return;
        done = p;
        changed = true;
    }
    if (changed && skips_met(width) && !list_within(r.list(pos), lo, hi))
        subtract_rest(n, done + 1, pos, r, sbase);
}

}  // namespace

void eval_minus(const Node& n, int pos, Ray& r, int sbase) {
    const int width = static_cast<int>(n.ops.size());
    eval(n.ops[0], pos, r, sbase + width);
    // Nothing taken away from nothing is nothing.
    if (list_is_empty(r.list(pos))) return;
    if (r.cull && n.part().meet) {
        subtract_met(n, pos, r, sbase);
        return;
    }
    const int* met = n.live.data();
    int count = static_cast<int>(n.live.size());
    if (r.cull) {
        int* found = r.scratch + sbase;
        count = operands_met(n, r, found);
        met = found;
    }
    for (int i = 0; i < count; ++i) {
        int p = met[i];
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, sbase + width);
        combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        if (list_is_empty(r.list(pos))) return;
    }
}

}  // namespace accel_detail
