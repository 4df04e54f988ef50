#include "geometry/accel/fold.h"
#include "geometry/accel/set_reading.h"

namespace accel_detail {

namespace {

HitAnswer leaf_span_before(const Node& n, const Ray& r, double d) {
    SpanList spans;
    leaf_spans(n, r, spans);
    return span_before(spans.spans, spans.count, r.tmin, d, leaf_in_order(n, r));
}

[[gnu::always_inline]] inline HitAnswer sphere_span_before(const ChainSphere& s, const Ray& r, double d) {
    double b = 0.0, root = 0.0;
    if (!tame_sphere_roots(s.sphere, r.start, r.dir, r.len2, b, root)) return HitAnswer::none;
    if (!((root - b) / (2.0 * r.len2) >= r.tmin)) return HitAnswer::none;
    return (-b - root) / (2.0 * r.len2) < d ? HitAnswer::hit : HitAnswer::none;
}

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase);

// checking: the chain has operands that are not sorted for every guarded
// ray, which are checked first; a chain without them goes without the test.
template <bool checking>
HitAnswer any_hit_walk(const Node& n, int pos, Ray& r, double d, int sbase) {
    const ChainSphere* spheres = n.part().spheres.empty() || !r.tame_start ? nullptr : n.part().spheres.data();
    auto blocks = [&](int p) {
        return spheres != nullptr && spheres[p].shape != nullptr
                   ? sphere_span_before(spheres[p], r, d)
                   : any_hit(n.ops[static_cast<size_t>(p)], pos, r, d, sbase);
    };
    // Operands whose lists may be out of order or hold not-a-number, every
    // one of them before any answer: one that is could hide a blocker from
    // the recursion's list, whatever blocks the light here.
    const double* sorted_to = n.part().unsorted_reach.data();
    auto checked = [&](int p) { return checking && r.far > sorted_to[p]; };
    if constexpr (checking) {
        bool blocked = false;
        for (int p : n.part().unsorted) {
            if (!checked(p) || !may_meet(r, r.node(n.ops[static_cast<size_t>(p)]))) continue;
            HitAnswer a = blocks(p);
            if (a == HitAnswer::unknown) return a;
            blocked = blocked || a == HitAnswer::hit;
        }
        if (blocked) return HitAnswer::hit;
    }
    // The same for operands whose boxes do not hold for this direction.
    if (r.failing_count > 0) {
        bool along_blocked = false, along_unknown = false;
        r.for_unsafe(n, [&](int p) {
            if (along_unknown || !may_meet(r, r.node(n.ops[static_cast<size_t>(p)]))) return;
            HitAnswer a = blocks(p);
            along_unknown = a == HitAnswer::unknown;
            along_blocked = along_blocked || a == HitAnswer::hit;
        });
        if (along_unknown) return HitAnswer::unknown;
        if (along_blocked) return HitAnswer::hit;
    }
    // What blocked this light last time is tried next. Which one it is
    // changes the work, never the answer: any blocker will do.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    if (tried >= 0 && checked(tried)) tried = -1;
    HitAnswer answer = HitAnswer::none;
    if (tried >= 0) answer = blocks(tried);
    if (answer != HitAnswer::none) return answer;
    const double reach = d + r.margin;
    walk_chain<false>(n, r, r.tmin - r.margin, reach, [&](int p) {
        if (p == tried || checked(p) || misses_own_tube(r, n, spheres, p)) return true;
        answer = blocks(p);
        if (answer == HitAnswer::hit && remembered != nullptr) *remembered = p;
        return answer == HitAnswer::none;
    });
    return answer;
}

HitAnswer any_hit_chain(const Node& n, int pos, Ray& r, double d, int sbase) {
    return n.part().unsorted.empty() ? any_hit_walk<false>(n, pos, r, d, sbase) : any_hit_walk<true>(n, pos, r, d, sbase);
}

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return leaf_span_before(n, r, d);
        case NodeKind::extent:
            if (bound_rules_out(n, pos, r, sbase)) return HitAnswer::none;
            return any_hit(n.ops[0], pos, r, d, sbase);
        case NodeKind::any_of:
            if (reads_as_set(n, r)) return any_hit_chain(n, pos, r, d, sbase);
            break;
        case NodeKind::all_of:
        case NodeKind::minus: break;
    }
    eval(node, pos, r, sbase);
    const IsectList& l = r.list(pos);
    return span_before(l.isects.get(), l.count, r.tmin, d, false);
}

}  // namespace

}  // namespace accel_detail

using namespace accel_detail;

HitAnswer accel_any_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin, double d,
                        IsectPool& pool, int light) {
    int group = light >= 0 && light < accel_remembered_lights ? 1 + light : -1;
    Ray r(accel, start, dir, pool, group);
    if (!r.cull || !accel.opaque || !(d > tmin)) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    r.take_lanes();
    if (flat_holds(accel, r)) return any_hit_chain(r.node(accel.flat), 0, r, d, 0);
    return any_hit(accel.top, 0, r, d, 0);
}
