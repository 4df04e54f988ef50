#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/accel/leaf_box.h"
#include "geometry/accel/quad_frame.h"
#include "geometry/span.h"

namespace accel_detail {

bool quad_tube(const Quadric& q, Tube& tube) {
    QuadFrame f;
    if (!quad_frame(q, 2, f, tube_reach_max)) return false;
    const long double l1 = f.l[0], l2 = f.l[1], l3 = f.l[2];
    if (!(l2 >= cylinder_coefficient_min && l1 <= tube_coefficient_max && l1 <= quad_ratio_max * l2))
        return false;
    if (!(std::fabs(l3) <= 1e-14L * l1)) return false;
    if (!(std::fabs(f.beta) <= 1e-13L * l1 * (1 + f.reach))) return false;
    if (!(std::sqrt(f.r_hi / l2) <= tube_reach_max)) return false;
    for (int a = 0; a < 3; ++a) {
        tube.centre[a] = f.centre[a];
        tube.axis[a] = f.axis[2][a];
        for (int k = 0; k < 2; ++k) tube.semi[k][a] = std::sqrt(f.r_hi / f.l[k]) * f.axis[k][a];
    }
    tube.reach = f.reach;
    tube.widest = std::max(length3(tube.semi[0]), length3(tube.semi[1]));
    tube.large = l1;
    tube.ratio = l1 / l2 * (1 + 1e-15L);
    tube.root_rl2 = std::sqrt(f.r_lo * l2);
    tube.bend = std::fabs(l3) + 1e-17L * l1;
    tube.drift = std::fabs(f.beta) + 1e-17L * f.gsize;
    tube.guard = std::max(1e-7, static_cast<double>(1e-9L / l2));
    return true;
}

namespace {

// The box of a turned cylinder within a difference's bounded base, for the
// rays the index lets skip operands (their margin m at most the rate times
// 1 + 2S, S = start_reach of X, the base's reach; and |dir x u|^2 >= the
// tube's guard). The region is the base's box grown by that largest margin, met
// with each of the base's slabs grown by as much: it holds every point
// between the first and last entries of a list within the base (the slabs'
// spans stray from them by ~1e-12 of L at most, as slab_block_box says).
// Within it every point of a span the solver reports for the tube lies
// within delta of P's tube, and the box holds every point of the region
// within delta of the tube.
//
// Why delta = eta / (2 sqrt(R l2)), eta = 2e-13 l1 L^2 + bend X'^2 + drift
// X', L = 1 + 2 sqrt(3) S + X' + |centre| + widest and X' = sqrt(3) (X +
// the margin), holds them: along the ray F is f(t) = A t^2 + B t + C.
// - The lean sigma^2 = |d x u|^2 >= guard >= 1e-7 gives A = P(d) + l3 (d.u)^2
//   >= l2 sigma^2 - 1e-14 l1 > 0: f is convex, and the computed A, within
//   72 eps l1 of it (six terms, each under 2 l1), is above the solver's
//   near-zero threshold (guard >= 1e-9 / l2), so the linear branch is never
//   taken. The computed B and C are within 300 eps l1 L |d| and 180 eps l1
//   L^2 of theirs (every term of them is bounded by l1 and L), so the
//   computed polynomial is within 560 eps l1 L(t)^2 of f at any t whose
//   point lies in the region (there |t| <= L).
// - A negative discriminant means the computed C > 0 (with A > 0 and no
//   fused operations, C <= 0 makes it non-negative): the start is outside,
//   none. Otherwise the side tests find the outside (the last point below),
//   so the answer is none or one span [t1, t2], finite and sorted.
// - The computed polynomial is convex and at most ~60 eps l1 |s - centre|^2
//   at its computed roots (the rounding of the roots times the gap between
//   them, bounded with Cauchy-Schwarz, B^2 <= 4 P(d) P(s - centre) up to
//   h, as for the axis cylinders), so at most that on [t1, t2]; with the
//   coefficients' rounding, F <= 2e-13 l1 L^2 there in the region, and P =
//   F - h <= eta. A point with P <= eta lies within eta / (2 sqrt(R l2))
//   of the tube (sqrt(R + eta) <= sqrt R + eta / (2 sqrt R)).
// - The side tests: at T = t1 - D (D the solver's side-test distance, or
//   t0 +- D where it takes a double root), the computed polynomial is at
//   least A D^2 less the rounding of its roots, and the computed F at the
//   computed point differs from it by at most 1.2e-13 l1 (L + D)^2 (|T| <=
//   L + D). With A >= 0.9 l2 guard, F there is positive, the side test
//   finds the outside, where guard >= 1e-12 (l1 / l2) ((L + D) / D)^2; for a
//   round tube and the least guard 1e-7 that is L up to about 3e8, so
//   only tubes made for far reaches need the check.
// - A tame slab's spans stray from it by 6 eps (|s| + |t| + max |d_k|) at
//   most (slab_block_box): under a thousandth of the growth, 4e-6 (1 + 2S),
//   while its planes lie within 1e8 (1 + S) of the origin, since |s| and
//   |t| are at most L <= 1 + 8S.
// Nothing here is bounded by an absolute reach: every bound is the pad's,
// made for the reach X, and a box is given only where the pad is small
// against the tube and the side tests hold.
// tube_reach gives S, the region's growth (the largest margin) and delta;
// false when the pad would not be small against the tube or the side tests
// could fail for rays the guard lets through.
struct TubeReach {
    long double s, grow, delta;
    long double l = 0;  // L
};

// delta from L and X' (xr); whether the pad is small against the tube and
// the side tests hold for the rays the guard lets through.
bool settle_pad(const Tube& tube, long double l, long double xr, TubeReach& r) {
    const long double eta = 2e-13L * tube.large * l * l + tube.bend * xr * xr + tube.drift * xr;
    r.delta = eta / (2 * tube.root_rl2) * (1 + 1e-12L);
    r.l = l;
    const long double sides = (l + side_test_distance) / side_test_distance;
    return r.delta <= 0.5L * tube.widest && 1e-12L * tube.ratio * sides * sides <= tube.guard;
}

bool tube_reach(const Tube& tube, long double x, long double start, TubeReach& r) {
    r.s = std::max(start_reach(x), start);
    r.grow = margin_rate * (1 + 2 * r.s);
    const long double xr = std::sqrt(3.0L) * (x + r.grow);
    return settle_pad(tube, 1 + 2 * std::sqrt(3.0L) * r.s + xr + tube.reach + tube.widest, xr, r);
}

// The same for an index kept relative to the scene's centre o (TubePlace):
// a ray may skip operands when its margin, rate (1 + off + size) + 1e-12
// (far + place + size), off its start's largest distance from o on an axis
// and far from the origin, is at most the box's; the largest such margin
// is the region's growth, and it bounds off by S' = growth / rate - 1 -
// size, so |s| <= sqrt(3) (place + S'). X is the region's reach from o:
// its points lie within sqrt(3) (place + X + growth) of the origin, and
// within sqrt(3) (S' + X + growth) of the start, which bounds |t|. The
// proof above holds with L = 1 + max(|s|, |q|, |centre|) + widest + |t| at
// those bounds, since every term of A, B and C is bounded by l1 and the
// larger of |s| and |centre| (B's by their product with |d|): the
// coefficients round by the distances from the origin, but no start is
// farther from the scene than its own size allows, so L stays about the
// scene's distance from the origin, not ten times it.
bool tube_reach_from(const Tube& tube, long double x, const TubePlace& at, TubeReach& r) {
    const long double root3 = std::sqrt(3.0L);
    r.s = std::max(start_reach(x), at.start);
    r.grow = placed_growth(at, r.s);
    const long double s_far = placed_start(at, r.grow);
    const long double xr = root3 * (at.place + x + r.grow);
    return settle_pad(
        tube, 1 + std::max({root3 * (at.place + s_far), xr, tube.reach}) + tube.widest + root3 * (s_far + x + r.grow),
        xr, r);
}

// Whether every slab's planes lie near enough for tube_reach's bound on
// their rounding.
bool slabs_near(const std::vector<Slab>& slabs, const TubeReach& r) {
    const long double most = 1e8L * (1 + r.s);
    for (const Slab& slab : slabs)
        if (!(std::fabs(slab.lo) <= most && std::fabs(slab.hi) <= most)) return false;
    return true;
}

// Narrows [y_lo, y_hi], the stretch of the axis (c + y u) whose
// cross-sections grown by delta reach into lo <= n.x <= hi grown by grow.
void clip_axis(const Tube& tube, const TubeReach& r, const long double n[3], long double lo,
               long double hi, long double& y_lo, long double& y_hi) {
    long double centre = 0, along = 0, k0 = 0, k1 = 0;
    for (int a = 0; a < 3; ++a) {
        centre += n[a] * tube.centre[a];
        along += n[a] * tube.axis[a];
        k0 += n[a] * tube.semi[0][a];
        k1 += n[a] * tube.semi[1][a];
    }
    long double reach_n = std::sqrt(k0 * k0 + k1 * k1) * (1 + 1e-15L) + r.delta + r.grow;
    long double from = lo - reach_n, to = hi + reach_n;
    long double slack = 1e-15L * std::fabs(centre);
    for (long double end : {from, to})
        if (std::isfinite(end)) slack += 1e-15L * std::fabs(end);
    from -= slack;
    to += slack;
    if (std::fabs(along) < 1e-30L) {
        if (centre < from || centre > to) y_lo = std::numeric_limits<long double>::infinity();
        return;
    }
    long double y0 = (from - centre) / along, y1 = (to - centre) / along;
    y_lo = std::max(y_lo, std::min(y0, y1) * (1 + 1e-15L) - 1e-300L);
    y_hi = std::min(y_hi, std::max(y0, y1) * (1 + 1e-15L) + 1e-300L);
}

// The box of the tube's axis points in the region (base grown by r.grow,
// met with the slabs grown as much), grown by the cross-section and delta;
// inverted when no point of the tube reaches the region.
void tube_region_box(const Tube& tube, const CullBox& base, const std::vector<Slab>& slabs,
                     const TubeReach& r, CullBox& box) {
    long double y_lo = -std::numeric_limits<long double>::infinity();
    long double y_hi = std::numeric_limits<long double>::infinity();
    for (const Slab& slab : slabs) clip_axis(tube, r, slab.normal, slab.lo, slab.hi, y_lo, y_hi);
    for (int a = 0; a < 3; ++a) {
        long double n[3] = {0, 0, 0};
        n[a] = 1;
        clip_axis(tube, r, n, base.lo()[a], base.hi()[a], y_lo, y_hi);
    }
    for (int a = 0; a < 3; ++a) {
        long double u = tube.axis[a], c = tube.centre[a];
        long double pad = std::sqrt(tube.semi[0][a] * tube.semi[0][a] + tube.semi[1][a] * tube.semi[1][a]) *
                              (1 + 1e-15L) + r.delta;
        long double b_lo = base.lo()[a] - r.grow, b_hi = base.hi()[a] + r.grow;
        if (y_lo <= y_hi && !(std::isfinite(y_lo) && std::isfinite(y_hi))) {
            // An axis the region does not bound: only the base's box, if
            // anything, bounds the tube.
        } else if (y_lo <= y_hi) {
            long double p0 = c + y_lo * u, p1 = c + y_hi * u;
            long double slack = 1e-15L * (std::fabs(c) + (std::fabs(y_lo) + std::fabs(y_hi)) * std::fabs(u) + pad);
            b_lo = std::max(b_lo, std::min(p0, p1) - pad - slack);
            b_hi = std::min(b_hi, std::max(p0, p1) + pad + slack);
        } else {
            // No point of the tube reaches the region: a box that holds
            // nothing, never met.
            std::swap(b_lo, b_hi);
        }
        box.lo()[a] = outward(b_lo, -1);
        box.hi()[a] = outward(b_hi, 1);
    }
}

}  // namespace

// The region may be unbounded on some sides when its slabs bound the tube
// there: its reach X is then taken from the box of a larger region (grown
// by 1, or for a small scene by what its rays' margins can reach, and
// delta at its largest), which holds it. For an index kept relative to the
// scene's centre the region is grown instead by at least what
// tube_reach_from's growth can be for the reach of the region itself
// (1e-5 + 1e-3 (X + size + widest) + 1e-11 place + 2e-5 start covers
// placed_growth for every X: S is at most 100 X + 1e3, or start), and a
// region not bounded already keeps no box.
bool tube_box(const Tube& tube, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
              double& margin_cap, TubeTest& test, long double floor, long double& x_used,
              const TubePlace& at) {
    auto reach_of = [&at](const CullBox& b) {
        long double x = 0;
        for (int a = 0; a < 3; ++a) {
            const long double o = at.origin ? at.origin[a] : 0;
            x = std::max({x, std::fabs(static_cast<long double>(b.lo()[a]) - o),
                          std::fabs(static_cast<long double>(b.hi()[a]) - o)});
        }
        return x;
    };
    CullBox least;
    tube_region_box(tube, base, slabs, TubeReach{0, 0, 0.5L * tube.widest}, least);
    long double grow;
    if (at.origin) {
        if (!box_bounded(least)) return false;
        const long double x0 = std::max(reach_of(least), floor);
        grow = 1e-5L + 1e-3L * (x0 + at.size + tube.widest) + 1e-11L * at.place + 2e-5L * at.start;
    } else {
        // A region of a scene smaller than 10 is grown by what its own
        // scale needs, not by 1: its rays' margins are that small.
        const long double x0 = box_bounded(least) ? reach_of(least) : std::numeric_limits<long double>::infinity();
        grow = std::max(x0 >= 10 || floor >= 10 ? 1 : 1e-5L + 1e-3L * (std::max(x0, floor) + tube.widest),
                        2 * margin_rate * (1 + 2 * at.start));
    }
    CullBox outer;
    tube_region_box(tube, base, slabs, TubeReach{0, grow, 0.5L * tube.widest}, outer);
    if (!box_bounded(outer)) return false;
    const long double x = std::max(reach_of(outer), floor);
    TubeReach r;
    const bool held = at.origin ? tube_reach_from(tube, x, at, r) : tube_reach(tube, x, at.start, r);
    if (!held || !(r.grow <= grow) || !slabs_near(slabs, r)) return false;
    x_used = std::max(x_used, x);
    tube_region_box(tube, base, slabs, r, box);
    margin_cap = static_cast<double>(r.grow) * (1 - 1e-12);
    // The ray's distance test from the axis rounds by a few eps of |s - c|
    // + |t|: at most 2L for an index kept relative to the scene, and |c| +
    // 6S otherwise (|s| <= 2 sqrt(3) S, and |t| is under 5S within the
    // base); its foot's rounding moves the distance by far less.
    const long double spread = at.origin ? 2 * r.l : tube.reach + 6 * r.s;
    const long double near = tube.widest + r.delta + 1e-13L * (1 + spread);
    for (int a = 0; a < 3; ++a) {
        test.centre[a] = static_cast<double>(tube.centre[a]);
        test.axis[a] = static_cast<double>(tube.axis[a]);
    }
    test.reach2 = static_cast<double>(near * near * (1 + 1e-9L));
    return true;
}

bool same_axis(const double u[3], const long double v[3]) {
    long double cross = 0;
    for (int a = 0; a < 3; ++a) {
        int b = (a + 1) % 3, c = (a + 2) % 3;
        long double k = u[b] * v[c] - u[c] * v[b];
        cross += k * k;
    }
    return cross <= 1e-18L;
}

bool guard_tube(const Tube& tube, std::vector<AxisGuard>& guards) {
    // 1e-8 of lean covers the axis's difference from the one guarded and
    // the rounding of the ray's test.
    double least = std::pow(std::sqrt(tube.guard) + 1e-8, 2);
    for (AxisGuard& g : guards) {
        if (same_axis(g.axis, tube.axis)) {
            g.least = std::max(g.least, least);
            return true;
        }
    }
    if (static_cast<int>(guards.size()) >= tube_axes_max) return false;
    AxisGuard g{};
    for (int a = 0; a < 3; ++a) g.axis[a] = static_cast<double>(tube.axis[a]);
    g.least = least;
    guards.push_back(g);
    return true;
}

}  // namespace accel_detail
