#include "geometry/accel_index.h"

#include <algorithm>
#include <cmath>

#include "geometry/span.h"

using namespace accel_detail;

namespace {

// Whether the ray's direction leans far enough off every axis that a
// cylinder of the index runs along for those cylinders' boxes to hold.
bool across_axes(const ShapeAccel& index, Xyz dir) {
    return dir.y * dir.y + dir.z * dir.z >= index.axis_guard[0] &&
           dir.x * dir.x + dir.z * dir.z >= index.axis_guard[1] &&
           dir.x * dir.x + dir.y * dir.y >= index.axis_guard[2];
}

// The same for the axes of the turned cylinders; len2 is dir's squared
// length, so that len2 - along^2 is the square of dir across the axis.
bool across_tubes(const ShapeAccel& index, Xyz dir, double len2) {
    for (const AxisGuard& g : index.tube_guards) {
        double along = dir.x * g.axis[0] + dir.y * g.axis[1] + dir.z * g.axis[2];
        if (!(len2 - along * along >= g.least)) return false;
    }
    return true;
}

// One ray against one index: the line, whether it may skip operands, and
// the pool it writes into.
struct Ray {
    const ShapeAccel& accel;
    Xyz start;
    Xyz dir;
    double s[3];
    double inv[3];
    double len2;  // dir's squared length
    double margin = 0.0;
    // Per axis, the side of a box the line meets first, and the start moved
    // so that the box test grows every box by the margin.
    int near_side[3];
    double near_start[3];
    double far_start[3];
    // The same in single precision, spread over four lanes for the wide
    // nodes, with where in a node each axis's near and far planes lie.
    __m128 near_start_4[3];
    __m128 far_start_4[3];
    __m128 inv_4[3];
    int near_plane[3];
    int far_plane[3];
    bool cull;
    std::unique_ptr<IsectList>* lists;
    int* scratch;
    int* hints = nullptr;  // the group this query reads and writes, if any
    double tmin = 0.0;

    Ray(const ShapeAccel& index, Xyz start_in, Xyz dir_in, IsectPool& pool, int group = -1)
        : accel(index), start(start_in), dir(dir_in), lists(pool.lists.data()),
          scratch(pool.scratch.data()) {
        if (group >= 0 && !pool.hints.empty())
            hints = pool.hints.data() + static_cast<size_t>(group) * static_cast<size_t>(index.chains);
        s[0] = start.x;
        s[1] = start.y;
        s[2] = start.z;
        len2 = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
        cull = tame_value(s[0]) && tame_value(s[1]) && tame_value(s[2]) && tame_direction(len2) &&
               across_axes(index, dir) && across_tubes(index, dir, len2);
        // A ray that may not skip operands needs none of the rest.
        if (!cull) return;
        const double d[3] = {dir.x, dir.y, dir.z};
        double far = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        margin = margin_rate * (1.0 + far + index.reach);
        cull = margin <= index.tube_margin;
        if (!cull) return;
        for (int a = 0; a < 3; ++a) {
            inv[a] = d[a] == 0.0 ? zero_inverse : 1.0 / d[a];
            bool backwards = inv[a] < 0.0;
            near_side[a] = backwards ? 1 : 0;
            near_start[a] = backwards ? s[a] - margin : s[a] + margin;
            far_start[a] = backwards ? s[a] + margin : s[a] - margin;
            near_start_4[a] = _mm_set1_ps(static_cast<float>(near_start[a]));
            far_start_4[a] = _mm_set1_ps(static_cast<float>(far_start[a]));
            // Bounded, so that no product with a box plane overflows to a
            // not-a-number; the margin keeps the answer safe.
            inv_4[a] = _mm_set1_ps(static_cast<float>(std::clamp(inv[a], -1e30, 1e30)));
            near_plane[a] = (near_side[a] * 3 + a) * 4;
            far_plane[a] = ((1 - near_side[a]) * 3 + a) * 4;
        }
    }
    IsectList& list(int k) const { return *lists[k]; }
    const Node& node(int i) const { return accel.nodes[static_cast<size_t>(i)]; }
};

// The stretch [t0, t1] of the line inside the box grown by the margin;
// false when the line misses it. An inverted box is missed: its near plane
// lies beyond its far one.
bool line_meets(const Ray& r, const CullBox& b, double& t0, double& t1) {
    double lo = -unbounded, hi = unbounded;
    for (int a = 0; a < 3; ++a) {
        double u = (b.side[r.near_side[a]][a] - r.near_start[a]) * r.inv[a];
        double v = (b.side[1 - r.near_side[a]][a] - r.far_start[a]) * r.inv[a];
        lo = u > lo ? u : lo;
        hi = v < hi ? v : hi;
    }
    t0 = lo;
    t1 = hi;
    return lo <= hi;
}

bool line_meets(const Ray& r, const CullBox& b) {
    double t0, t1;
    return line_meets(r, b, t0, t1);
}

// Which of a wide node's children the line meets within [lo, hi]: bit i
// for child i, whose entry t goes to t0[i].
int children_met(const WideNode& w, const Ray& r, float lo, float hi, float* t0) {
    __m128 tlo = _mm_set1_ps(lo);
    __m128 thi = _mm_set1_ps(hi);
    const float* planes = w.side;
    for (int a = 0; a < 3; ++a) {
        __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + r.near_plane[a]), r.near_start_4[a]),
                              r.inv_4[a]);
        __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + r.far_plane[a]), r.far_start_4[a]),
                              r.inv_4[a]);
        tlo = _mm_max_ps(tlo, u);
        thi = _mm_min_ps(thi, v);
    }
    _mm_storeu_ps(t0, tlo);
    return _mm_movemask_ps(_mm_cmple_ps(tlo, thi));
}

constexpr float float_unbounded = std::numeric_limits<float>::infinity();

// False only when the node's list is provably empty for the line.
bool may_meet(const Ray& r, const Node& n) { return !n.nbox_useful || line_meets(r, n.nbox); }

// The same for the tree's top, where a chain's own hierarchy asks it anyway.
bool top_may_meet(const Ray& r, const Node& n) {
    if (n.kind == NodeKind::leaf) return true;
    if (n.kind == NodeKind::any_of && n.loose.empty()) return true;
    return may_meet(r, n);
}

void eval(int node, int pos, Ray& r, int sbase);

void leaf_spans(const Node& n, const Ray& r, SpanList& spans) {
    if (n.tame && r.cull)
        tame_sphere_spans(n.shape->solid.sphere, r.start, r.dir, r.len2, spans);
    else
        ray_spans(solid_kind_of(*n.shape), n.shape->solid, r.start, r.dir, spans);
}

void eval_leaf(const Node& n, int pos, Ray& r) {
    SpanList spans;
    leaf_spans(n, r, spans);
    IsectList& out = r.list(pos);
    out.count = spans.count;
    for (int i = 0; i < spans.count; ++i)
        out.isects[i] = Isect{spans.spans[i].t, n.shape, spans.spans[i].entering, 0};
}

void swap_lists(Ray& r, int a, int b) {
    if (a != b) std::swap(r.lists[a], r.lists[b]);
}

// The lists at l and r combined by node as the recursion combines its
// operands' lists; the result ends up at into (l or r); scratch is free.
void combine(const Shape& node, Ray& r, int l, int rr, int into, int scratch) {
    const IsectList& a = r.list(l);
    const IsectList& b = r.list(rr);
    enum class Take { left, right, nothing, merged, concatenated } take = Take::left;
    MergeRule rule = MergeRule::union_;
    switch (combination_of(node)) {
        case Combination::union_:
            take = !node.overlap               ? Take::concatenated
                   : list_is_empty(b)          ? Take::left
                   : list_is_whole_line(b)     ? Take::right
                                               : Take::merged;
            rule = MergeRule::union_;
            break;
        case Combination::sdiff:
            take = !node.overlap ? Take::concatenated : list_is_empty(b) ? Take::left : Take::merged;
            rule = MergeRule::sdiff;
            break;
        case Combination::isect:
            take = !node.overlap || list_is_empty(b) ? Take::nothing
                   : list_is_whole_line(b)            ? Take::left
                                                      : Take::merged;
            rule = MergeRule::isect;
            break;
        case Combination::diff:
            take = !node.overlap || list_is_empty(b) ? Take::left
                   : list_is_whole_line(b)            ? Take::nothing
                                                      : Take::merged;
            rule = MergeRule::diff;
            break;
        // Extents are folded by nodes of their own, never combined here.
        case Combination::extent: break;
    }
    switch (take) {
        case Take::left: swap_lists(r, into, l); return;
        case Take::right: swap_lists(r, into, rr); return;
        case Take::nothing: r.list(into).count = 0; return;
        case Take::merged: merge_lists(rule, a, b, r.list(scratch)); break;
        case Take::concatenated: concat_lists(a, b, r.list(scratch)); break;
    }
    swap_lists(r, into, scratch);
}

void sort_positions(int* p, int count) { std::sort(p, p + count); }

// The positions of the operands whose list may not be empty for the line,
// into out, in order; their number is returned. With lo and hi, only those
// whose boxes the line meets within [lo, hi] of t, and the loose ones.
int operands_met(const Node& n, const Ray& r, int* out, double lo = -unbounded,
                 double hi = unbounded) {
    int count = 0;
    if (!n.wide.empty()) {
        // Every visit adds at most three, and no side of a split is under an
        // eighth, so even the 4 million nodes the tree budget allows stay
        // below 120 levels: far inside the stack.
        int stack[512];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const WideNode& w = n.wide[static_cast<size_t>(stack[--top])];
            float t0[4];
            int met = children_met(w, r, widen_down(lo), widen_up(hi), t0);
            for (int i = 0; i < 4; ++i) {
                if (!(met & (1 << i))) continue;
                if (w.child[i] < 0)
                    out[count++] = -w.child[i] - 1;
                else
                    stack[top++] = w.child[i];
            }
        }
    }
    for (int pos : n.loose)
        if (may_meet(r, r.node(n.ops[static_cast<size_t>(pos)]))) out[count++] = pos;
    sort_positions(out, count);
    return count;
}

// A leaning chain folded from its end: the list so far at pos, each next
// operand at pos + 1, the two joined by the combination between them.
void eval_lean(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    const bool all = n.kind == NodeKind::all_of;
    const bool left = n.lean == Node::Lean::left;
    const int op_base = sbase + 2 * static_cast<int>(n.ops.size());
    int first = left ? met[0] : met[count - 1];
    eval(n.ops[static_cast<size_t>(first)], pos, r, op_base);
    for (int a = 1; a < count; ++a) {
        if (all && list_is_empty(r.list(pos))) return;
        int p = left ? met[a] : met[count - 1 - a];
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, op_base);
        if (left)
            combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        else
            combine(*n.gaps[static_cast<size_t>(p)].node, r, pos + 1, pos, pos, pos + 2);
    }
}

// Operands met folded into pos by their own combinations, in the tree's
// order of combining.
void eval_fold(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    if (count == 0) {
        r.list(pos).count = 0;
        return;
    }
    if (n.lean != Node::Lean::neither) {
        eval_lean(n, met, count, pos, r, sbase);
        return;
    }
    const bool all = n.kind == NodeKind::all_of;
    const int width = static_cast<int>(n.ops.size());
    int* pending = r.scratch + sbase + width;
    const int op_base = sbase + 2 * width;
    int held = 0, waiting = 0;
    auto join = [&](int g) {
        int upper = pos + held - 1, lower = pos + held - 2;
        int l = n.left_to_right ? lower : upper;
        int rr = n.left_to_right ? upper : lower;
        combine(*n.gaps[static_cast<size_t>(g)].node, r, l, rr, lower, pos + held);
        --held;
        return !(all && list_is_empty(r.list(lower)));
    };
    for (int a = 0; a < count; ++a) {
        int idx = n.left_to_right ? a : count - 1 - a;
        int p = met[idx];
        if (a > 0) {
            int prev = met[n.left_to_right ? idx - 1 : idx + 1];
            int g = joining_gap(n, std::min(prev, p), std::max(prev, p));
            while (waiting > 0 && n.gaps[static_cast<size_t>(pending[waiting - 1])].depth >
                                      n.gaps[static_cast<size_t>(g)].depth) {
                if (!join(pending[--waiting])) {
                    r.list(pos).count = 0;
                    return;
                }
            }
            pending[waiting++] = g;
        }
        eval(n.ops[static_cast<size_t>(p)], pos + held, r, op_base);
        ++held;
        // One empty operand empties a whole intersection.
        if (all && list_is_empty(r.list(pos + held - 1))) {
            r.list(pos).count = 0;
            return;
        }
    }
    while (waiting > 0) {
        if (!join(pending[--waiting])) {
            r.list(pos).count = 0;
            return;
        }
    }
}

void eval_any_of(const Node& n, int pos, Ray& r, int sbase) {
    if (!r.cull) {
        eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
        return;
    }
    int* met = r.scratch + sbase;
    int count = operands_met(n, r, met);
    eval_fold(n, met, count, pos, r, sbase);
}

void eval_all_of(const Node& n, int pos, Ray& r, int sbase) {
    if (r.cull) {
        for (int op : n.ops) {
            if (!may_meet(r, r.node(op))) {
                r.list(pos).count = 0;
                return;
            }
        }
    }
    eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
}

// Sorted, alternating from an entering one, free of not-a-number and
// within [lo, hi]: a list whose spans lie in the stretch of the line
// between two of its base's entries.
bool list_within(const IsectList& l, double lo, double hi) {
    if (l.count % 2 != 0) return false;
    for (int i = 0; i < l.count; ++i) {
        double t = l.isects[i].t;
        if (!(t >= lo && t <= hi) || l.isects[i].entering != (i % 2 == 0)) return false;
        if (i > 0 && t < l.isects[i - 1].t) return false;
    }
    return true;
}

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

// Whether the line, between t = lo and hi, keeps farther from a turned
// cylinder's axis than any point of its spans within the base lies: then
// the cylinder has no span point where the list so far may lie. The
// distance is least at the clamped foot of the line's part across the
// axis, a + t b; its rounding is covered by the test's reach.
bool misses_tube(const TubeTest& t, const Ray& r, double lo, double hi) {
    if (!(t.reach2 >= 0.0)) return false;
    const double w[3] = {r.s[0] - t.centre[0], r.s[1] - t.centre[1], r.s[2] - t.centre[2]};
    const double d[3] = {r.dir.x, r.dir.y, r.dir.z};
    double wu = w[0] * t.axis[0] + w[1] * t.axis[1] + w[2] * t.axis[2];
    double du = d[0] * t.axis[0] + d[1] * t.axis[1] + d[2] * t.axis[2];
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        a[k] = w[k] - wu * t.axis[k];
        b[k] = d[k] - du * t.axis[k];
    }
    double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    double foot = std::clamp(-ab / bb, lo, hi);
    double px = a[0] + foot * b[0], py = a[1] + foot * b[1], pz = a[2] + foot * b[2];
    return px * px + py * py + pz * pz > t.reach2;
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
        return n.met_before[static_cast<size_t>(upto)] != n.met_before[static_cast<size_t>(done + 1)];
    };
    for (int i = 0; i < count; ++i) {
        int p = found[i];
        if (!n.tube_tests.empty() && misses_tube(n.tube_tests[static_cast<size_t>(p)], r, lo, hi)) continue;
        const Node& sub = r.node(n.ops[static_cast<size_t>(p)]);
        bool clip = sub.kind == NodeKind::any_of && (sub.within >= 0 || sub.clip_gap > 2.0 * r.margin);
        if (changed && (clip || skips_met(p))) {
            if (!list_within(r.list(pos), lo, hi)) {
                subtract_rest(n, done + 1, pos, r, sbase);
                return;
            }
            changed = false;
        }
        if (clip && sub.within >= 0)
            eval_union_within(r.node(sub.within), pos + 1, r, sbase + width, lo, hi);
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

void eval_minus(const Node& n, int pos, Ray& r, int sbase) {
    const int width = static_cast<int>(n.ops.size());
    eval(n.ops[0], pos, r, sbase + width);
    // Nothing taken away from nothing is nothing.
    if (list_is_empty(r.list(pos))) return;
    if (r.cull && n.meet) {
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

// The bound's crossings only decide whether to look further; when its box
// provably holds the shape with room to spare, they cannot say no.
bool bound_needed(const Node& n, const Ray& r) {
    return !(r.cull && n.clearance > 5.0 * r.margin);
}

void eval_extent(const Node& n, int pos, Ray& r, int sbase) {
    if (bound_needed(n, r)) {
        eval(n.ops[1], pos, r, sbase);
        if (list_is_empty(r.list(pos))) return;
    }
    eval(n.ops[0], pos, r, sbase);
}

void eval(int node, int pos, Ray& r, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::leaf: eval_leaf(n, pos, r); return;
        case NodeKind::never: r.list(pos).count = 0; return;
        case NodeKind::any_of: eval_any_of(n, pos, r, sbase); return;
        case NodeKind::all_of: eval_all_of(n, pos, r, sbase); return;
        case NodeKind::minus: eval_minus(n, pos, r, sbase); return;
        case NodeKind::extent: eval_extent(n, pos, r, sbase); return;
    }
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

HitAnswer first_of_list(const IsectList& l, double tmin, Isect& hit) {
    int i = 0;
    HitAnswer a = first_entry(l.isects.get(), l.count, tmin, false, i);
    if (a == HitAnswer::hit) hit = l.isects[i];
    return a;
}

// A tame sphere's two spans are in order and finite: nothing to check.
bool leaf_in_order(const Node& n, const Ray& r) { return n.tame && r.cull; }

HitAnswer first_of_leaf(const Node& n, const Ray& r, Isect& hit) {
    SpanList spans;
    leaf_spans(n, r, spans);
    int i = 0;
    HitAnswer a = first_entry(spans.spans, spans.count, r.tmin, leaf_in_order(n, r), i);
    if (a == HitAnswer::hit) hit = Isect{spans.spans[i].t, n.shape, 1, 0};
    return a;
}

HitAnswer leaf_span_before(const Node& n, const Ray& r, double d) {
    SpanList spans;
    leaf_spans(n, r, spans);
    return span_before(spans.spans, spans.count, r.tmin, d, leaf_in_order(n, r));
}

// A chain whose list is the union of its operands' lists read as sets of
// spans: every combination a union, every concatenation between operands
// that cannot interleave.
bool reads_as_set(const Node& n, const Ray& r) {
    return n.union_only && n.concat_gap > 2.0 * r.margin;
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
void take_children(const WideNode& w, int met, const float* t0, WalkEntry& e, WalkEntry* stack,
                   int& top) {
    int i = __builtin_ctz(static_cast<unsigned>(met));
    WalkEntry first{w.child[i], t0[i]};
    met &= met - 1;
    if (!nearest_first || met == 0) {
        // One child, the common case, or any order will do.
        e = first;
        for (; met != 0; met &= met - 1) {
            int j = __builtin_ctz(static_cast<unsigned>(met));
            stack[top++] = WalkEntry{w.child[j], t0[j]};
        }
        return;
    }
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
bool walk_chain(const Node& n, const Ray& r, double lo, const double& hi, Visit visit) {
    for (int pos : n.loose) {
        const Node& op = r.node(n.ops[static_cast<size_t>(pos)]);
        if (!may_meet(r, op)) continue;
        double t0, t1;
        if (op.pbox_useful && (!line_meets(r, op.pbox, t0, t1) || t1 < lo || t0 > hi)) continue;
        if (!visit(pos)) return false;
    }
    if (n.wide.empty()) return true;
    WalkEntry stack[512];  // as deep as operands_met's, for the same reason
    int top = 0;
    const float from = widen_down(lo);
    float reach = widen_up(hi);
    WalkEntry e{0, -float_unbounded};
    for (;;) {
        if (e.t0 <= reach) {
            if (e.child < 0) {
                if (!visit(-e.child - 1)) return false;
                reach = widen_up(hi);
            } else {
                const WideNode& w = n.wide[static_cast<size_t>(e.child)];
                alignas(16) float t0[4];
                int met = children_met(w, r, from, reach, t0);
                if (met != 0) {
                    take_children<nearest_first>(w, met, t0, e, stack, top);
                    continue;
                }
            }
        }
        if (top == 0) return true;
        e = stack[--top];
    }
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase);

// first_of_leaf and leaf_span_before for a tame sphere a chain holds: the
// same arithmetic, and the second crossing only when the answer needs it.
HitAnswer first_of_sphere(const ChainSphere& s, const Ray& r, Isect& hit) {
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

HitAnswer sphere_span_before(const ChainSphere& s, const Ray& r, double d) {
    double b = 0.0, root = 0.0;
    if (!tame_sphere_roots(s.sphere, r.start, r.dir, r.len2, b, root)) return HitAnswer::none;
    if (!((root - b) / (2.0 * r.len2) >= r.tmin)) return HitAnswer::none;
    return (-b - root) / (2.0 * r.len2) < d ? HitAnswer::hit : HitAnswer::none;
}

HitAnswer first_hit_chain(const Node& n, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    double best_t = limit;
    int best_pos = -1;
    bool unknown = false;
    const ChainSphere* spheres = n.spheres.empty() ? nullptr : n.spheres.data();
    auto consider = [&](int p) {
        Isect e;
        HitAnswer a = spheres != nullptr && spheres[p].shape != nullptr
                          ? first_of_sphere(spheres[p], r, e)
                          : first_hit(n.ops[static_cast<size_t>(p)], pos, r, best_t, e, sbase);
        if (a == HitAnswer::unknown) {
            unknown = true;
            return false;
        }
        // At equal t the later operand's entry is the one a union keeps.
        if (a == HitAnswer::hit &&
            (e.t < best_t || (e.t == best_t && (best_pos < 0 || p > best_pos)))) {
            best_t = e.t;
            best_pos = p;
            hit = e;
        }
        return true;
    };
    // The operand that won last time, first: its hit, if it has one again,
    // cuts off most of the hierarchy.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    if (tried >= 0 && !consider(tried)) return HitAnswer::unknown;
    double reach = best_t + r.margin;
    walk_chain<true>(n, r, r.tmin - r.margin, reach, [&](int p) {
        bool go_on = p == tried || consider(p);
        reach = best_t + r.margin;
        return go_on;
    });
    if (unknown) return HitAnswer::unknown;
    if (best_pos < 0) return HitAnswer::none;
    if (remembered != nullptr) *remembered = best_pos;
    return HitAnswer::hit;
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return first_of_leaf(n, r, hit);
        case NodeKind::extent:
            if (bound_needed(n, r)) {
                eval(n.ops[1], pos, r, sbase);
                if (list_is_empty(r.list(pos))) return HitAnswer::none;
            }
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

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase);

HitAnswer any_hit_chain(const Node& n, int pos, Ray& r, double d, int sbase) {
    // What blocked this light last time is tried first.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    const ChainSphere* spheres = n.spheres.empty() ? nullptr : n.spheres.data();
    auto blocks = [&](int p) {
        return spheres != nullptr && spheres[p].shape != nullptr
                   ? sphere_span_before(spheres[p], r, d)
                   : any_hit(n.ops[static_cast<size_t>(p)], pos, r, d, sbase);
    };
    HitAnswer answer = HitAnswer::none;
    if (tried >= 0) answer = blocks(tried);
    if (answer != HitAnswer::none) return answer;
    const double reach = d + r.margin;
    walk_chain<false>(n, r, r.tmin - r.margin, reach, [&](int p) {
        if (p == tried) return true;
        answer = blocks(p);
        if (answer == HitAnswer::hit && remembered != nullptr) *remembered = p;
        return answer == HitAnswer::none;
    });
    return answer;
}

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return leaf_span_before(n, r, d);
        case NodeKind::extent:
            if (bound_needed(n, r)) {
                eval(n.ops[1], pos, r, sbase);
                if (list_is_empty(r.list(pos))) return HitAnswer::none;
            }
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

// The flattened top reads as the tree does for this ray: every opened chain
// as a set and every opened extent as its shape.
bool flat_holds(const ShapeAccel& accel, const Ray& r) {
    if (accel.flat < 0) return false;
    const Node& f = r.node(accel.flat);
    return f.concat_gap > 2.0 * r.margin && f.clearance > 5.0 * r.margin;
}

}  // namespace

void accel_intersect(const ShapeAccel& accel, Xyz start, Xyz dir, IsectPool& pool) {
    Ray r(accel, start, dir, pool);
    const Node& top = r.node(accel.top);
    if (r.cull && !top_may_meet(r, top)) {
        r.list(0).count = 0;
        return;
    }
    eval(accel.top, 0, r, 0);
}

HitAnswer accel_first_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin,
                          IsectPool& pool, Isect& hit) {
    Ray r(accel, start, dir, pool, 0);
    if (!r.cull) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    if (flat_holds(accel, r)) return first_hit_chain(r.node(accel.flat), 0, r, unbounded, hit, 0);
    return first_hit(accel.top, 0, r, unbounded, hit, 0);
}

HitAnswer accel_any_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin, double d,
                        IsectPool& pool, int light) {
    int group = light >= 0 && light < accel_remembered_lights ? 1 + light : -1;
    Ray r(accel, start, dir, pool, group);
    if (!r.cull || !accel.opaque || !(d > tmin)) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    if (flat_holds(accel, r)) return any_hit_chain(r.node(accel.flat), 0, r, d, 0);
    return any_hit(accel.top, 0, r, d, 0);
}
