#include <algorithm>
#include <cmath>

#include "geometry/accel/leaf_box.h"

namespace accel_detail {

// A quadric without cross terms whose square coefficients are all
// positive is an axis-aligned ellipsoid; with one of them 0 (and that
// axis's linear term 0 too) it is an elliptic cylinder along that axis.
// Completing the squares, F(x) = sum_i a_i (x_i - c_i)^2 - R over the
// axes with a_i > 0, c_i = -g_i / 2 a_i, R = sum_i a_i c_i^2 - j, and the
// solid is |x_i - c_i| <= w_i = sqrt(R / a_i) on those axes.
//
// Why the box grown by the ray's margin m holds every crossing the solver
// reports for a guarded ray (|d|^2 in [0.999, 1.001], starting where L
// below stays under 1.19e7 sqrt(R min a) / max a), given max a / min a <=
// quad_ratio_max (free of the scale of F), and min a >= 1e-8 (1e-6 for a
// cylinder, which keeps its guard below 1e-3): the solver's threshold on
// A, which a solid scaled up far enough falls under whatever the ray, and
// where it takes the linear branch for every ray and keeps no box.
// - Along the ray F is f(t) = A t^2 + B t + C with A = sum a_i d_i^2 (a
//   sum of positive terms, so rounded to 4 eps relative), B = 2 sum a_i
//   (s_i - c_i) d_i and C = F(s), the latter computed by solid_value
//   exactly as the side tests compute it. A >= min a * sigma^2, sigma^2 the
//   squared length of d across the free axis (all of |d|^2 for an
//   ellipsoid). For a cylinder the ray must have sigma^2 >= the guard G,
//   G = max(1e-9 / min a, 1.01e-11 max w^2), checked once per ray: then
//   A > 1e-9 (an ellipsoid's A >= 0.999 min a has it too), ten times the
//   solver's near-zero threshold, so the linear
//   branch (whose half-lines leave the cross-section) is never taken.
// - disc < 0 gives none: C <= 0 would make the computed B^2 - 4 A C >= 0
//   (no fused operations). A tiny disc gives t0 = -B / 2A, where the line
//   passes within a few hundred units of the solid whatever the rounding
//   (F(t0) = -disc / 4A plus rounding of at most ~eps B^2 / A), so both side
//   tests, a million units off, find the outside: none.
// - Otherwise the roots are t* -+ sqrt(disc_c) / 2A, and the exact F there
//   is (disc_c - disc) / 4A plus the rounding of t*. With Cauchy-Schwarz,
//   B^2 <= 4 A sum a_i (s_i - c_i)^2, every term is at most ~500 eps max a
//   L^2, L = 1 + |s| + max(|c_i| + w_i) (the factor holds the roundings
//   of A, B and C, and the sqrt(max a / min a) <= 10 by which B's error
//   grows; every term is of degree two in lengths, so none of it depends on
//   the scale). A point with F <= eta lies within eta / (2 sqrt(R a_i)) of
//   the box on axis i; while L <= 1.19e7 sqrt(R min a) / max a that is
//   under 3.3e-7 L, below 3.3e-7 (1 + |s| + reach), a twelfth of the margin
//   m = 4e-6 (1 + |s| + reach), and the box test keeps every line within m
//   / 2 of a box (|s| and reach there are the largest coordinates). A tiny
//   disc's tangent line runs inside by at most ~eps L^2 / w, a chord under
//   1.5e-8 L long, so for L under 1e13 its side tests still find the
//   outside. Both roots lie there, so the
//   point a million units before the first one is far outside (for a
//   cylinder A 1e12 > 9 R > 0 there, by the guard): the answer is the span
//   [t1, t2], sorted and finite, and every point of it lies in the
//   solid's convex neighbourhood {F <= eta}, hence in the grown box.
// The centre and radii are computed in long double with a relative slack
// far above their rounding.
namespace {

// An axis-aligned ellipsoid or cylinder completed to squares: the axes
// with a_i > 0, their centres and R's bounds; false for other quadrics
// and outside the coefficient ranges.
struct AxisQuad {
    double square[3];
    int free_axis = -1;
    double min_a = unbounded, max_a = 0.0;
    long double centre[3] = {0, 0, 0};
    long double r_lo = 0, r_hi = 0;
};

bool axis_quad(const Quadric& q, AxisQuad& f) {
    if (q.d != 0.0 || q.e != 0.0 || q.f != 0.0) return false;
    const double square[3] = {q.a, q.b, q.c};
    const double linear[3] = {q.g, q.h, q.i};
    if (!std::isfinite(q.g) || !std::isfinite(q.h) || !std::isfinite(q.i) || !std::isfinite(q.j))
        return false;
    for (int a = 0; a < 3; ++a) {
        f.square[a] = square[a];
        if (square[a] == 0.0) {
            if (linear[a] != 0.0 || f.free_axis >= 0) return false;
            f.free_axis = a;
            continue;
        }
        if (!(square[a] > 0.0 && square[a] <= quad_coefficient_max)) return false;
        f.min_a = std::min(f.min_a, square[a]);
        f.max_a = std::max(f.max_a, square[a]);
    }
    if (f.max_a > quad_ratio_max * f.min_a) return false;
    if (f.min_a < (f.free_axis >= 0 ? cylinder_coefficient_min : ellipsoid_coefficient_min)) return false;
    long double sum = 0, size = std::fabs(static_cast<long double>(q.j));
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) continue;
        f.centre[a] = -static_cast<long double>(linear[a]) / (2.0L * square[a]);
        long double term = static_cast<long double>(square[a]) * f.centre[a] * f.centre[a];
        sum += term;
        size += term;
    }
    // A few roundings of long double, each 5.4e-20 relative, far inside this.
    const long double slack = 1e-15L * size;
    long double r = sum - static_cast<long double>(q.j);
    f.r_lo = r - slack;
    f.r_hi = r + slack;
    return f.r_lo > 0;
}

}  // namespace

bool quad_cull_box(const Quadric& q, CullBox& box, double guard[3], double& start_limit) {
    AxisQuad f;
    if (!axis_quad(q, f)) return false;
    const double* square = f.square;
    const int free_axis = f.free_axis;
    const double min_a = f.min_a, max_a = f.max_a;
    const long double* centre = f.centre;
    const long double r_lo = f.r_lo, r_hi = f.r_hi;
    // The bound of the proof, 500 eps max a L^2 / (2 sqrt(R a_i)) a twelfth
    // of the margin, holds while L <= 1.19e7 sqrt(R min a) / max a (1.07e7
    // below, for slack): rays may start out to there less the solid's own
    // reach, on every axis. A solid that could not even be seen from ten
    // times its own reach (or from 1e4) keeps no box.
    const double lq = 1.07e7 * std::sqrt(static_cast<double>(r_lo) * min_a) / max_a;
    double widest = 0.0, extent = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) continue;
        double c = static_cast<double>(centre[a]);
        double w = static_cast<double>(std::sqrt(r_hi / square[a]));
        // Within far_reach nothing the solver computes for a guarded ray
        // comes near overflowing (a <= 1e8 makes g and j at most 2e30).
        if (!within(c, far_reach) || !(w <= far_reach)) return false;
        extent = std::max(extent, std::fabs(c) + w);
    }
    const double reach = (lq - extent) / std::sqrt(3.0);
    if (!(reach >= std::min(solid_reach, 10 * extent))) return false;
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) continue;
        double c = static_cast<double>(centre[a]);
        double w = static_cast<double>(std::sqrt(r_hi / square[a]));
        widest = std::max(widest, w);
        double pad = 1e-12 * (1.0 + std::fabs(c) + w);
        box.lo()[a] = c - w - pad;
        box.hi()[a] = c + w + pad;
    }
    if (free_axis >= 0)
        guard[free_axis] = std::max({guard[free_axis], 1e-9 / min_a, 1.01e-11 * widest * widest});
    start_limit = std::min(start_limit, reach);
    return true;
}

// The same box for an index kept relative to the scene's centre (TubePlace),
// whose rays' margins are of the scene's size and their distance from it,
// not of their distance from the origin: the box is grown instead by the
// proof's own bound, 500 eps max a L^2 / (2 sqrt(R a_i)) on axis i, with L
// = 1 + |s| + max(|c_i| + w_i) for starts within S' of the centre (|s| <=
// sqrt(3) (place + S')), S' what the largest margin allowed, margin_cap,
// gives (as tube_box has it); the rest of the proof above is free of the
// start but for L < 1e13. floor and x_used are reaches from the centre.
bool quad_box_from(const Quadric& q, const TubePlace& at, long double floor, CullBox& box, double& margin_cap,
                   long double& x_used) {
    AxisQuad f;
    if (!axis_quad(q, f)) return false;
    long double x = floor, extent = 0, least = unbounded, widest = 0;
    long double w[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
        if (f.square[a] == 0.0) continue;
        w[a] = std::sqrt(f.r_hi / f.square[a]);
        if (!(std::fabs(f.centre[a]) <= far_reach && w[a] <= far_reach)) return false;
        extent = std::max(extent, std::fabs(f.centre[a]) + w[a]);
        x = std::max(x, std::fabs(f.centre[a] - at.origin[a]) + w[a]);
        least = std::min(least, std::sqrt(f.r_lo * f.square[a]));
        widest = std::max(widest, w[a]);
    }
    const long double grow = placed_growth(at, std::max(start_reach(x), at.start));
    const long double l = 1 + std::sqrt(3.0L) * (at.place + placed_start(at, grow)) + extent;
    if (!(l < 1e13L)) return false;
    const long double pad = 500 * 1.12e-16L * f.max_a * l * l / (2 * least) * (1 + 1e-9L);
    if (!(pad <= 0.5L * widest)) return false;
    box = CullBox{};
    for (int a = 0; a < 3; ++a) {
        if (f.square[a] == 0.0) continue;
        const long double c = f.centre[a];
        const long double p = pad + 1e-12L * (1 + std::fabs(c) + w[a]);
        box.lo()[a] = outward(c - w[a] - p, -1);
        box.hi()[a] = outward(c + w[a] + p, 1);
    }
    margin_cap = static_cast<double>(grow) * (1 - 1e-12);
    x_used = std::max(x_used, x);
    return true;
}

}  // namespace accel_detail
