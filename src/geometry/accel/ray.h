// One ray against one index: the line, whether it may skip operands, the
// margin its boxes grow by, and the pool it writes into; and the box tests
// every walk makes with it.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "geometry/accel/node.h"
#include "geometry/span.h"

namespace accel_detail {

// Whether the ray's direction leans far enough off every axis that a
// cylinder of the index runs along for those cylinders' boxes to hold.
inline bool across_axes(const ShapeAccel& index, Xyz dir) {
    return dir.y * dir.y + dir.z * dir.z >= index.axis_guard[0] &&
           dir.x * dir.x + dir.z * dir.z >= index.axis_guard[1] &&
           dir.x * dir.x + dir.y * dir.y >= index.axis_guard[2];
}

// The same for the axes of the turned cylinders; len2 is dir's squared
// length, so that len2 - along^2 is the square of dir across the axis.
inline bool across_tubes(const ShapeAccel& index, Xyz dir, double len2) {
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
    double far = 0.0;  // the start's largest coordinate, for rays that may skip operands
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
    // The start is one the spheres' short solver takes (span.h).
    bool tame_start = false;
    // The dir tubes this ray leans too little off, whose operands it visits
    // whatever their boxes say; a ray failing more skips no operand.
    static constexpr int failing_most = 4;
    int failing[failing_most];
    int failing_count = 0;
    std::unique_ptr<IsectList>* lists;
    int* scratch;
    int* hints = nullptr;  // the group this query reads and writes, if any
    const StartMemo* lanes_from = nullptr;  // the start's memo, for take_lanes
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
        const double limit = index.start_limit;
        cull = std::fabs(s[0]) <= limit && std::fabs(s[1]) <= limit && std::fabs(s[2]) <= limit &&
               tame_direction(len2) && across_axes(index, dir) && across_tubes(index, dir, len2);
        // A ray that may not skip operands needs none of the rest.
        if (!cull) return;
        const double d[3] = {dir.x, dir.y, dir.z};
        // Every coordinate is a number here; the margin depends on the
        // start alone, the same for every camera ray.
        const StartMemo& memo = remembered_start(pool.start_memos, index);
        far = memo.far;
        margin = memo.margin;
        tame_start = far <= tame_reach;
        cull = margin <= index.tube_margin;
        if (!cull) return;
        auto fail = [&](int guard) {
            if (failing_count == failing_most) return false;
            failing[failing_count++] = guard;
            return true;
        };
        if (index.dirs.cells > 0) {
            const size_t cell = static_cast<size_t>(dir_cell(d, index.dirs.cells));
            for (int k = index.dirs.start[cell]; k < index.dirs.start[cell + 1]; ++k) {
                const int tube = index.dirs.listed[static_cast<size_t>(k)];
                if (fails(tube) && !fail(tube)) {
                    cull = false;
                    return;
                }
            }
        }
        // The cones whose asymptotic directions pass near this one, and
        // which of them it keeps too little off: their uses come after the
        // dir tubes'.
        const DirectionTable& cones = index.directions;
        if (cones.side > 0) {
            const int* listed;
            const int* end;
            cones.lookup(dir, pool.directions.empty() ? nullptr : pool.directions.data(), listed, end);
            for (; listed != end; ++listed) {
                const int g = *listed;
                const DirectionGuard& guard = cones.guards[static_cast<size_t>(g)];
                if (!(std::fabs(square_term(guard.square, dir)) >= guard.computed_least) &&
                    !fail(index.dirs.tube_count + g)) {
                    cull = false;
                    return;
                }
            }
        }
        for (int a = 0; a < 3; ++a) {
            inv[a] = d[a] == 0.0 ? zero_inverse : 1.0 / d[a];
            const int backwards = inv[a] < 0.0 ? 1 : 0;
            near_side[a] = backwards;
            near_start[a] = memo.moved[a][backwards];
            far_start[a] = memo.moved[a][1 - backwards];
        }
        lanes_from = &memo;
    }
    // The single-precision lanes of the wide nodes' test, set only once a
    // walk is sure to need them: a ray that misses the top's box (most
    // camera rays that miss the scene) goes without. Before any other ray
    // is made with the pool, whose memo it reads.
    void take_lanes() {
        for (int a = 0; a < 3; ++a) {
            const int backwards = near_side[a];
            near_start_4[a] = _mm_set1_ps(lanes_from->moved_single[a][backwards]);
            far_start_4[a] = _mm_set1_ps(lanes_from->moved_single[a][1 - backwards]);
            // Bounded, so that no product with a box plane overflows to a
            // not-a-number; the margin keeps the answer safe.
            inv_4[a] = _mm_set1_ps(static_cast<float>(std::clamp(inv[a], -1e30, 1e30)));
            near_plane[a] = (backwards * 3 + a) * 4;
            far_plane[a] = ((1 - backwards) * 3 + a) * 4;
        }
    }
    // The memo of this start (s set, every coordinate a number), worked out
    // anew when none of the slots holds it.
    const StartMemo& remembered_start(StartMemos& memos, const ShapeAccel& index) {
        const unsigned now = ++memos.clock;
        for (StartMemo& m : memos.slot) {
            if (m.accel == &index && same_bits(m.x, s[0]) && same_bits(m.y, s[1]) && same_bits(m.z, s[2])) {
                m.used = now;
                return m;
            }
        }
        StartMemo* m = &memos.slot[0];
        for (StartMemo& k : memos.slot)
            if (k.used < m->used) m = &k;
        far = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        margin = start_margin(index);
        m->accel = &index;
        m->x = s[0];
        m->y = s[1];
        m->z = s[2];
        m->far = far;
        m->margin = margin;
        m->used = now;
        for (int a = 0; a < 3; ++a) {
            // The near side of a box is its low one for a ray going forward
            // along the axis, and the far side its high one; backward the
            // other way round.
            m->moved[a][0] = s[a] + margin;
            m->moved[a][1] = s[a] - margin;
            // Relative to the origin the hierarchies' boxes are kept from:
            // the rounding stays a small part of the margin.
            m->moved_single[a][0] = static_cast<float>(m->moved[a][0] - index.origin[a]);
            m->moved_single[a][1] = static_cast<float>(m->moved[a][1] - index.origin[a]);
        }
        return *m;
    }
    static bool same_bits(double a, double b) {
        return std::bit_cast<unsigned long long>(a) == std::bit_cast<unsigned long long>(b);
    }
    IsectList& list(int k) const { return *lists[k]; }
    // The margin for this start (far set).
    double start_margin(const ShapeAccel& index) const {
        double m;
        if (index.relative) {
            // Spheres, axis slabs and half-spaces round in proportion to
            // the distances within the scene and from the start to it, and
            // by a few eps of the distance from the origin.
            double off = std::max({std::fabs(s[0] - index.origin[0]), std::fabs(s[1] - index.origin[1]),
                                   std::fabs(s[2] - index.origin[2])});
            m = margin_rate * (1.0 + off + index.size) + 1e-12 * (far + index.place + index.size);
        } else {
            m = margin_rate * (1.0 + far + index.reach);
        }
        return index.tight ? std::min(m, tight_margin(index)) : m;
    }
    // Where every box relied on is a sphere's, an axis slab's or an axis
    // half-space's (index.tight), the margin can be reckoned from what
    // their crossings really round by, for this start:
    // - a sphere's computed roots are exact ones of a quadratic whose
    //   discriminant is off by at most 60 eps (|o|^2 + r^2), o = s - centre,
    //   so F = |p - centre|^2 - r^2 <= 15 eps (|o|^2 + r^2) at them, and
    //   the point lies within 7.5 eps (|o|^2 + r^2) / r of the ball, plus 2
    //   eps |o| for the division; with L = sqrt 3 (off + R) >= |o| (off the
    //   start's distance from the leaves' hull centre, R its half-width) and
    //   r between the least radius and R;
    // - a half-space taken as parallel drifts 1e-10 / |n| for each unit of
    //   t, and |t| <= L + 2 R where it matters;
    // - slabs, half-spaces and the box test round by eps-small parts of the
    //   distances from the origin;
    // - the single-precision boxes and start round by 6e-8 of their
    //   distances from the hierarchies' origin, and of |t|.
    // Twice their sum is the margin: the box test keeps every line within
    // half of it.
    double tight_margin(const ShapeAccel& index) const {
        constexpr double eps = tight_eps;
        double off = 0.0, from_origin = 0.0;
        for (int a = 0; a < 3; ++a) {
            off = std::max(off, std::fabs(s[a] - index.hull_centre[a]));
            from_origin = std::max(from_origin, std::fabs(s[a] - index.origin[a]));
        }
        const double size = index.hull_size;
        const double l = 1.7320508075688772 * (off + size) * (1 + 1e-15);
        double m = index.radius_rate * (l * l + size * size) + 2 * eps * l;
        if (index.least_normal < unbounded) m += index.normal_rate * (l + 2 * size);
        m += 1e-14 * (far + index.hull_place + l + size);
        m += 1.2e-7 * (from_origin + l + 2 * size);
        return 2 * m * (1 + 1e-9);
    }
    // Whether this ray leans too little off a dir tube's axis for the boxes
    // of its uses: the ray's cell lists every tube some direction of it may
    // fail.
    bool fails(int tube) const {
        const AxisGuard& g = accel.dirs.guards[static_cast<size_t>(tube)];
        double along = dir.x * g.axis[0] + dir.y * g.axis[1] + dir.z * g.axis[2];
        return !(len2 - along * along >= g.least);
    }
    // Calls f with each position of n whose box does not hold for this ray.
    template <class F>
    void for_unsafe(const Node& n, F f) const {
        for (int k = 0; k < failing_count; ++k) {
            const size_t t = static_cast<size_t>(failing[k]);
            const DirUse* u = accel.dirs.uses.data() + accel.dirs.use_start[t];
            const DirUse* end = accel.dirs.uses.data() + accel.dirs.use_start[t + 1];
            for (; u != end; ++u)
                if (u->node == n.self) f(u->pos);
        }
    }
    bool any_unsafe(const Node& n) const {
        bool found = false;
        for_unsafe(n, [&](int) { found = true; });
        return found;
    }
    bool is_unsafe(const Node& n, int pos) const {
        bool found = false;
        for_unsafe(n, [&](int p) { found = found || p == pos; });
        return found;
    }
    const Node& node(int i) const { return accel.nodes[static_cast<size_t>(i)]; }
};

// The stretch [t0, t1] of the line inside the box grown by the margin;
// false when the line misses it. An inverted box is missed: its near plane
// lies beyond its far one.
inline bool line_meets(const Ray& r, const CullBox& b, double& t0, double& t1) {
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

inline bool line_meets(const Ray& r, const CullBox& b) {
    double t0, t1;
    return line_meets(r, b, t0, t1);
}

// Which of a wide node's children the line meets within [lo, hi]: bit i
// for child i, whose entry t goes to t0[i].
inline int children_met(const WideNode& w, const Ray& r, float lo, float hi, float* t0) {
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

// Whether the line, between t = lo and hi, keeps farther from a turned
// cylinder's axis than any point of its spans within the base lies: then
// the cylinder has no span point where the list so far may lie. The
// distance is least at the clamped foot of the line's part across the
// axis, a + t b; its rounding is covered by the test's reach.
inline bool misses_tube(const TubeTest& t, const Ray& r, double lo, double hi) {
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

inline constexpr float float_unbounded = std::numeric_limits<float>::infinity();

// False only when the node's list is provably empty for the line.
inline bool may_meet(const Ray& r, const Node& n) { return !n.nbox_useful || line_meets(r, n.nbox); }

// Whether the operand at position p of chain n, an intersection that
// bounds a turned cylinder (own_tube), has an empty list for the line:
// where the line crosses the operand's box it keeps farther from the
// cylinder's axis than any point of the operand's spans lies (tube_box).
// Only for rays that fail no guard, for which that box and the distance
// test hold; an empty operand changes nothing. The chain's copies of tame
// spheres are told apart without reading their nodes.
inline bool misses_own_tube(const Ray& r, const Node& n, const ChainSphere* spheres, int p) {
    if (r.failing_count > 0 || (spheres != nullptr && spheres[p].shape != nullptr)) return false;
    const Node& op = r.node(n.ops[static_cast<size_t>(p)]);
    if (op.own_tube.empty()) return false;
    double t0, t1;
    if (!line_meets(r, op.dir_tube >= 0 ? op.part().dir_box : op.pbox, t0, t1)) return true;
    return misses_tube(op.own_tube[0], r, t0, t1);
}

// The same for the tree's top, where a chain's own hierarchy asks it anyway.
inline bool top_may_meet(const Ray& r, const Node& n) {
    if (n.kind == NodeKind::leaf) return true;
    if (n.kind == NodeKind::any_of && n.part().loose.empty()) return true;
    return may_meet(r, n);
}

inline void leaf_spans(const Node& n, const Ray& r, SpanList& spans) {
    if (n.tame && r.cull && r.tame_start)
        tame_sphere_spans(n.shape->solid.sphere, r.start, r.dir, r.len2, spans);
    else
        ray_spans(solid_kind_of(*n.shape), n.shape->solid, r.start, r.dir, spans);
}

}  // namespace accel_detail
