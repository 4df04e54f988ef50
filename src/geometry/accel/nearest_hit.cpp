#include "geometry/accel/fold.h"
#include "geometry/accel/set_reading.h"

namespace accel_detail {

namespace {

HitAnswer first_of_list(const IsectList& l, double tmin, Isect& hit) {
    int i = 0;
    HitAnswer a = first_entry(l.isects.get(), l.count, tmin, false, i);
    if (a == HitAnswer::hit) hit = l.isects[i];
    return a;
}

HitAnswer first_of_leaf(const Node& n, const Ray& r, Isect& hit) {
    SpanList spans;
    leaf_spans(n, r, spans);
    int i = 0;
    HitAnswer a = first_entry(spans.spans, spans.count, r.tmin, leaf_in_order(n, r), i);
    if (a == HitAnswer::hit) hit = Isect{spans.spans[i].t, n.shape, 1, 0};
    return a;
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase);

// first_of_leaf and leaf_span_before for a tame sphere a chain holds: the
// same arithmetic, and the second crossing only when the answer needs it.
[[gnu::always_inline]] inline HitAnswer first_of_sphere(const ChainSphere& s, const Ray& r, Isect& hit) {
    double b = 0.0, root = 0.0;
    if (!tame_sphere_roots(s.sphere, r.start, r.dir, r.len2, b, root)) return HitAnswer::none;
    double t0 = (-b - root) / (2.0 * r.len2);
    if (t0 >= r.tmin) {
        hit = Isect{t0, s.shape, 1, 0};
        return HitAnswer::hit;
    }
    // Inside at tmin: the list's first entry there is an exit.
    return (root - b) / (2.0 * r.len2) >= r.tmin ? HitAnswer::unknown : HitAnswer::none;
}

// checking: the chain has operands that are not sorted for every guarded
// ray, which are checked first; a chain without them goes without the test.
template <bool checking>
HitAnswer first_hit_walk(const Node& n, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    double best_t = limit;
    int best_pos = -1;
    bool unknown = false;
    // The copies of tame spheres are read with the short solver, for the
    // starts it takes; others go through their nodes.
    const ChainSphere* spheres = n.part().spheres.empty() || !r.tame_start ? nullptr : n.part().spheres.data();
    // At equal t the later operand's entry is the one a union keeps (the
    // written order lemma).
    auto keep = [&](int p, const Isect& e) {
        if (e.t < best_t || (e.t == best_t && (best_pos < 0 || p > best_pos))) {
            best_t = e.t;
            best_pos = p;
            hit = e;
        }
    };
    auto consider = [&](int p) {
        HitAnswer a;
        if (spheres != nullptr && spheres[p].shape != nullptr) {
            // Kept apart from the entry the general walk writes through
            // memory, so that this one stays in registers.
            Isect e;
            a = first_of_sphere(spheres[p], r, e);
            if (a == HitAnswer::hit) keep(p, e);
        } else {
            Isect e;
            a = first_hit(n.ops[static_cast<size_t>(p)], pos, r, best_t, e, sbase);
            if (a == HitAnswer::hit) keep(p, e);
        }
        if (a == HitAnswer::unknown) {
            unknown = true;
            return false;
        }
        return true;
    };
    // Operands whose lists may be out of order or hold not-a-number, first
    // and whatever their boxes' stretch: the set reading holds only when
    // each of them turns out sorted, and their entries may lie anywhere.
    const double* sorted_to = n.part().unsorted_reach.data();
    auto checked = [&](int p) { return checking && r.far > sorted_to[p]; };
    if constexpr (checking) {
        for (int p : n.part().unsorted)
            if (checked(p) && may_meet(r, r.node(n.ops[static_cast<size_t>(p)])) && !consider(p))
                return HitAnswer::unknown;
    }
    // The same for operands whose boxes do not hold for this direction; the
    // walk may meet them again, which changes nothing.
    if (r.failing_count > 0) {
        bool unknown_along = false;
        r.for_unsafe(n, [&](int p) {
            if (!unknown_along && may_meet(r, r.node(n.ops[static_cast<size_t>(p)])) && !consider(p))
                unknown_along = true;
        });
        if (unknown_along) return HitAnswer::unknown;
    }
    // The operand that won last time, next: its hit, if it has one again,
    // cuts off most of the hierarchy. Which one it is changes the work,
    // never the answer, since the least t wins whatever the order.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    if (tried >= 0 && checked(tried)) tried = -1;
    if (tried >= 0 && !consider(tried)) return HitAnswer::unknown;
    double limit_t = best_t + r.margin;
    walk_chain<true>(n, r, r.tmin - r.margin, limit_t, [&](int p) {
        bool go_on = p == tried || checked(p) || misses_own_tube(r, n, spheres, p) || consider(p);
        limit_t = best_t + r.margin;
        return go_on;
    });
    if (unknown) return HitAnswer::unknown;
    if (best_pos < 0) return HitAnswer::none;
    if (remembered != nullptr) *remembered = best_pos;
    return HitAnswer::hit;
}

HitAnswer first_hit_chain(const Node& n, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    return n.part().unsorted.empty() ? first_hit_walk<false>(n, pos, r, limit, hit, sbase)
                              : first_hit_walk<true>(n, pos, r, limit, hit, sbase);
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return first_of_leaf(n, r, hit);
        case NodeKind::extent:
            if (bound_rules_out(n, pos, r, sbase)) return HitAnswer::none;
            return first_hit(n.ops[0], pos, r, limit, hit, sbase);
        case NodeKind::any_of:
            if (reads_as_set(n, r)) return first_hit_chain(n, pos, r, limit, hit, sbase);
            break;
        case NodeKind::all_of:
        case NodeKind::minus: break;
    }
    eval(node, pos, r, sbase);
    return first_of_list(r.list(pos), r.tmin, hit);
}

}  // namespace

}  // namespace accel_detail

using namespace accel_detail;

HitAnswer accel_first_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin,
                          IsectPool& pool, Isect& hit) {
    Ray r(accel, start, dir, pool, 0);
    if (!r.cull) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    r.take_lanes();
    if (flat_holds(accel, r)) return first_hit_chain(r.node(accel.flat), 0, r, unbounded, hit, 0);
    return first_hit(accel.top, 0, r, unbounded, hit, 0);
}
