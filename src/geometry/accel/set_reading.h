// The walks of the nearest hit and the shadow test, which read a chain's
// list as the union of its operands' spans (reads_as_set) and visit only
// the operands that can decide the answer.
#pragma once

#include "geometry/accel/preconditions.h"

namespace accel_detail {

// The index of the first entry at or after tmin, which clip_list would make
// entry 0: unknown when the line starts inside (that entry leaves). in_order
// says the entries are known to be sorted already.
template <class Entry>
HitAnswer first_entry(const Entry* e, int count, double tmin, bool in_order, int& index) {
    if (!in_order && !sorted_entries(e, count)) return HitAnswer::unknown;
    for (int i = 0; i < count; ++i) {
        if (!(e[i].t >= tmin)) continue;
        if (!e[i].entering) return HitAnswer::unknown;
        index = i;
        return HitAnswer::hit;
    }
    return HitAnswer::none;
}

// Whether the entries have a span reaching tmin that begins before d.
template <class Entry>
HitAnswer span_before(const Entry* e, int count, double tmin, double d, bool in_order) {
    if (!in_order && !sorted_entries(e, count)) return HitAnswer::unknown;
    for (int i = 0; i + 1 < count; i += 2)
        if (e[i + 1].t >= tmin && e[i].t < d) return HitAnswer::hit;
    return HitAnswer::none;
}

// A wide node's child the walk goes to, and where the line enters its box.
struct WalkEntry {
    int child;
    float t0;
};

// The met children of a wide node (bits of met, entry t in t0): e becomes
// the one to go to next and the others go on the stack; nearest first,
// the others pushed farthest first, or in any order.
template <bool nearest_first>
[[gnu::always_inline]] inline void take_children(const WideNode& w, int met, const float* t0, WalkEntry& e, WalkEntry* stack,
                   int& top) {
    int i = __builtin_ctz(static_cast<unsigned>(met));
    met &= met - 1;
    if (!nearest_first || met == 0) {
        // One child, the common case, or any order will do. The walk goes
        // to e without reading its entry t: a met child is entered within
        // the reach.
        e.child = w.child[i];
        for (; met != 0; met &= met - 1) {
            int j = __builtin_ctz(static_cast<unsigned>(met));
            stack[top++] = WalkEntry{w.child[j], t0[j]};
        }
        return;
    }
    WalkEntry first{w.child[i], t0[i]};
    if ((met & (met - 1)) == 0) {
        // Two: picked without a branch, which would be a guess.
        int j = __builtin_ctz(static_cast<unsigned>(met));
        WalkEntry second{w.child[j], t0[j]};
        bool swap = second.t0 < first.t0;
        stack[top++] = swap ? first : second;
        e = swap ? second : first;
        return;
    }
    WalkEntry found[4] = {first};
    int k = 1;
    for (; met != 0; met &= met - 1) {
        int c = __builtin_ctz(static_cast<unsigned>(met));
        WalkEntry x{w.child[c], t0[c]};
        int j = k++;
        for (; j > 0 && found[j - 1].t0 > x.t0; --j) found[j] = found[j - 1];
        found[j] = x;
    }
    for (int c = k - 1; c > 0; --c) stack[top++] = found[c];
    e = found[0];
}

// Visits the operands of a chain whose pbox stretch along the line reaches
// into [lo, hi], nearest box first; hi may shrink while the walk goes on.
// visit returns false to stop.
template <bool nearest_first, class Visit>
bool walk_chain(const Node& n, const Ray& r, double lo, const double& hi, Visit&& visit) {
    // Read once: a visit may go through any memory, as far as the compiler
    // knows, but leaves the index as it is.
    const ChainPart& part = n.part();
    for (int pos : part.loose) {
        const Node& op = r.node(n.ops[static_cast<size_t>(pos)]);
        if (!may_meet(r, op)) continue;
        double t0, t1;
        if (op.pbox_useful && (!line_meets(r, op.pbox, t0, t1) || t1 < lo || t0 > hi)) continue;
        if (!visit(pos)) return false;
    }
    if (part.wide.empty()) return true;
    const WideNode* const wide = part.wide.data();
    WalkEntry stack[512];  // as deep as operands_met's, for the same reason
    int top = 0;
    const float from = widen_down(lo);
    float reach = widen_up(hi);
    WalkEntry e{0, -float_unbounded};
    for (;;) {
        // Down from an entry within the reach: every child take_children
        // goes to is one.
        if (e.t0 <= reach) {
            for (;;) {
                if (e.child < 0) {
                    if (!visit(-e.child - 1)) return false;
                    reach = widen_up(hi);
                    break;
                }
                const WideNode& w = wide[e.child];
                alignas(16) float t0[4];
                int met = children_met(w, r, from, reach, t0);
                if (met == 0) break;
                take_children<nearest_first>(w, met, t0, e, stack, top);
            }
        }
        if (top == 0) return true;
        e = stack[--top];
    }
}

}  // namespace accel_detail
