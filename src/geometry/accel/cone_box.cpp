#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/accel/direction_guard.h"
#include "geometry/accel/leaf_box.h"
#include "geometry/accel/quad_frame.h"

namespace accel_detail {

namespace {

constexpr long double unit_round = 1.1102230246251565404e-16L;  // 2^-53
// The solvers' near-zero threshold and their side-test distance.
constexpr long double near_zero = 1e-10L;
constexpr long double side_distance = 1e6L;

long double dot3(const long double a[3], const long double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

bool quad_cone(const Quadric& q, Cone& cone) {
    QuadFrame f;
    if (!quad_eigen(q, f)) return false;
    const long double l1 = f.l[0], l2 = f.l[1], l3 = f.l[2];
    if (!(l2 > 0 && l3 < 0)) return false;
    const long double big = std::max(l1, -l3), small = std::min(l2, -l3);
    if (!(big <= static_cast<long double>(cone_ratio_max) * small)) return false;
    const double square[6] = {q.a, q.b, q.c, q.d, q.e, q.f};
    const long double g[3] = {q.g, q.h, q.i};
    cone.k2 = 0;
    for (int k = 0; k < 6; ++k) {
        cone.square[k] = square[k];
        cone.k2 += std::fabs(static_cast<long double>(square[k]));
    }
    cone.k1 = std::fabs(g[0]) + std::fabs(g[1]) + std::fabs(g[2]);
    cone.k0 = std::fabs(static_cast<long double>(q.j));
    // Below this the guard would ask for |A| under the solver's threshold.
    if (!(cone.k2 >= 1e-3L && cone.k2 <= quad_coefficient_max)) return false;
    const long double m[3][3] = {{q.a, q.d / 2.0L, q.f / 2.0L},
                                 {q.d / 2.0L, q.b, q.e / 2.0L},
                                 {q.f / 2.0L, q.e / 2.0L, q.c}};
    for (int k = 0; k < 3; ++k) {
        cone.l[k] = f.l[k];
        for (int a = 0; a < 3; ++a) cone.axis[k][a] = f.axis[k][a];
    }
    // The centre, where the gradient vanishes: -sum_k (g . v_k) / 2 l_k v_k.
    for (int a = 0; a < 3; ++a) cone.centre[a] = 0;
    for (int k = 0; k < 3; ++k) {
        long double ck = -dot3(g, cone.axis[k]) / (2 * cone.l[k]);
        for (int a = 0; a < 3; ++a) cone.centre[a] += ck * cone.axis[k][a];
    }
    cone.reach = std::sqrt(dot3(cone.centre, cone.centre));
    if (!(cone.reach <= solid_reach)) return false;
    // What the frame leaves: E = M - sum_k l_k v_k v_k^T, beta = g + 2 M
    // centre and V^T V - I, each bounded by twice its Frobenius norm and a
    // floor above the rounding of computing it in long double.
    long double e2 = 0, o2 = 0, beta2 = 0;
    for (int r = 0; r < 3; ++r) {
        long double b = g[r];
        for (int c = 0; c < 3; ++c) {
            long double e = m[r][c];
            for (int k = 0; k < 3; ++k) e -= cone.l[k] * cone.axis[k][r] * cone.axis[k][c];
            e2 += e * e;
            long double o = dot3(cone.axis[r], cone.axis[c]) - (r == c ? 1 : 0);
            o2 += o * o;
            b += 2 * m[r][c] * cone.centre[c];
        }
        beta2 += b * b;
    }
    cone.bend = 2 * std::sqrt(e2) + 1e-18L * cone.k2;
    cone.drift = 2 * std::sqrt(beta2) + 1e-18L * (cone.k1 + cone.k2 * cone.reach);
    cone.ortho = 2 * std::sqrt(o2) + 1e-19L;
    if (!(cone.ortho <= 1e-17L)) return false;
    // R = -F(centre); every term of F there is at most phi, so its rounding
    // in long double is far below the slack.
    long double value = q.j, phi = cone.k0;
    for (int r = 0; r < 3; ++r) {
        value += g[r] * cone.centre[r];
        phi += std::fabs(g[r] * cone.centre[r]);
        for (int c = 0; c < 3; ++c) {
            value += m[r][c] * cone.centre[r] * cone.centre[c];
            phi += std::fabs(m[r][c] * cone.centre[r] * cone.centre[c]);
        }
    }
    cone.r = -value;
    cone.r_slack = 1e-17L * phi;
    return std::isfinite(cone.r);
}

namespace {

// The box of a cone or hyperboloid (eigenvalues l1 >= l2 > 0 > l3 of its
// square part M) within a region cut across by slabs, for the rays the
// index lets skip operands: their starts within sigma = 2S of the origin on
// every axis (S = start_reach of the box's reach; margin_cap), |d|^2 in
// [0.999, 1.001], and exact |A| = |d^T M d| >= a = 1e-7 K2 (the guard,
// direction_guard.h). K2, K1, K0 are the sums of the magnitudes of the
// square, linear and constant coefficients, Phi(r) = K2 r^2 + K1 r + K0
// bounds every term of F at a point within r of the origin on each axis,
// u = 2^-53 and D = 1e6, the solver's side-test distance.
//
// The ellipsoid's step fails here: along the ray F is f(t) = A t^2 + B t +
// C, and with M indefinite there is no B^2 <= 4 A (C + R) to bound B by A.
// Near the asymptotic directions (A -> 0) the rounding of the roots, u B^2
// / A in f, and the distance of the side tests, up to B / A, grow without
// bound; at |A| <= 1e-10 the solver drops A t^2 and reads the side of a
// half-line a million units off, where A t^2 may decide it against the
// half-line: a line nearly along a generator, units off the cone, is then
// reported inside it wherever it crosses the cutting slab (a test shows
// one). That threshold changes the answer, so those rays keep the exact
// path (the guard, a band of directions about 1e-7 wide), and for the
// others:
// 1. Rounding. The computed A', B', C' lie within 7.1 u K2, 10.1 u (2 K2
//    sigma + K1) and 11.01 u Phi(sigma) of A, B, C, so the computed
//    polynomial f' is within 11.1 u Phi(sigma + |t|) of f at every t; a
//    side test at t reads f(t) to within 15.1 u Phi(sigma + 1.0005 |t|).
//    |A'| >= a' = a - 8.1 u K2 > 1e-10: the linear branch is never taken,
//    and A' has A's sign.
// 2. Roots. With s' the computed root of the discriminant D', each computed
//    root lies within 2.01 u |r~| of r~ = (-B' -+ s') / 2A' (one
//    subtraction and one division, whatever the cancellation), an exact root
//    of f~ = A' t^2 + B' t + C~ with C~ = (B'^2 - s'^2) / 4A'. As D' rounds
//    B'^2 - 4 A'C' by 2.01 u (B'^2 + 4 |A'C'|), |f' - f~| <= 1.01 u s'^2 /
//    |A'| + 4.08 u |C'|: the part in the gap s' moves the roots along the
//    ray, the part in 4 A'C' moves the value, whatever the angle between
//    line and surface. With g = s' / 2|A'| and H = (|B'| + s') / 2|A'|
//    (>= |r~|), f~ is at most -4.06 u |A'| g^2 beyond 2.03 u g inside the
//    roots (A' > 0) or outside them (A' < 0), so every t of [t1, t2] (A' >
//    0), or of t <= t1 and t >= t2 (A' < 0), lies within 4.04 u H of a t*
//    where f'(t*) <= 4.08 u |C'|. H <= Hmax = 1.0001 (Bmax / a' + sqrt(P /
//    a')), Bmax = 1.0006 (2 K2 sigma + K1) and P = 1.0001 Phi(sigma)
//    bounding |B'| and |C'|.
// 3. Branches. A' < 0 and D' below 1e-10 (the whole line, a half-line or
//    nothing): f' <= max f' = (B'^2 - 4 A'C') / 4|A'| <= 2.51e-11 / a' +
//    4.08 u |C'| everywhere. A' > 0 and D' < 0: C' <= 0 would make D' >= 0
//    (no fused operations), so none. A' > 0 and |D'| <= 1e-10: the vertex
//    lies within V = 1.0001 sqrt(P / a') + 5.1e-6 / a' and both side tests
//    read f' >= 0.98 A'D^2 - 2.51e-11 / a' - 4.1 u P, against a rounding of
//    27 u Phi(sigma + 1.0006 (V + D)) (check 4): outside, none. Two roots:
//    the side test at t1 - D reads f~ >= 0.98 |A'| D^2 + 0.99 D s' (its
//    negative for A' < 0; the test point lies within 3.1 u H + u D of t1 -
//    D), which is within 4.1 u P + 0.01 D s' of f' (H <= 1e13, checked),
//    against a rounding of 27 u Phi(sigma + 2.001 max(H, D)). Check 1
//    covers H <= D; check 2 H > D with s' >= |B'| / 2, where s' >= 2 |A'| H
//    / 3 (linear in H against convex, so tested at D and Hmax); check 3 H >
//    D with s' < |B'| / 2, where B'^2 <= 5.34 A'C' puts H under 1.74 sqrt(P
//    / a'). So the side
//    test is right: [t1, t2] for A' > 0, the four spans for A' < 0. Every t
//    is finite, far inside +-1e20 and sorted.
// 4. Points. So every point p of a reported span lies within delta = 4.1 u
//    Hmax of a point q = s + t* d with, by 1, F(q) <= eta_f + 11.1 u
//    Phi(sigma + |t*|), eta_f = 2.51e-11 / a' + 4.08 u P. As |t*| <= 1.0006
//    (|q - c| + |s - c|), F(q) <= eta0 + kappa |q - c|^2 with eta0 = eta_f
//    + 12 u (2 K2 y0^2 + K1 (y0 + 0.51) + K0), y0 = sigma + 1.0006 (sqrt(3)
//    sigma + |c|), and kappa = 12 u (2.01 K2 + 0.51 K1).
// 5. Frame. With the frame's residues that is lam1 y1^2 + lam2 y2^2 <= mu
//    y3^2 + R + eta (lam_k = l_k - k, mu = |l3| + k, k = (kappa + bend +
//    drift / 2) (1 + 2 ortho), eta = eta0 + r_slack + drift / 2): a quadric
//    a hair wider, whose section at y3 is the ellipse of "radius" rho(y3) =
//    sqrt(mu y3^2 + R+), R+ = max(R + eta, 0), convex in y3.
// 6. Region. A point of an intersection's span lies in a span of every
//    operand (all their lists are sorted for these rays), so p lies in the
//    base's box grown by grow, the largest margin (the leaves' boxes hold
//    their spans so grown), and in each tame slab grown by its rounding:
//    with W = n . s and E = n . d, a computed crossing has n . p(t_k) + d_k
//    = -e_W - (fl(W) + d_k) 2.01 u - t_k e_E, the last term linear in t,
//    so p(t) lies within u (8.8 sigma + 2.01 |d_k| / |n| + 5.23 |t|) of
//    the slab of unit normal (as slab_block_box says), |d_k| <= 1e4 |n|;
//    q lies within delta more. A slab of unit normal n with |n . v3| >
//    kappa_n sqrt(mu), kappa_n = sqrt((n . v1)^2 / lam1 + (n . v2)^2 /
//    lam2), cuts every generator: n . q = n . c + (n . v3) y3 + w with |w|
//    <= kappa_n rho(y3), which bounds y3 on both sides (clip_section). On
//    each axis the points of the widened quadric with y3 in [y_lo, y_hi]
//    lie between the extremes of its two end sections (a section's upper
//    edge is convex in y3, its lower concave): that box grown by delta, met
//    with the base's grown by grow, holds p.
// Checks 1 to 4 ask a' D^2 to be far above u Phi at a few million units
// from the origin; they fail only for quadrics and regions far beyond the
// index's ranges.
struct ConePads {
    long double s;      // S
    long double grow;   // the largest margin, rate (1 + 2S)
    long double stray;  // how far q may lie outside a tame slab: delta and the slab's rounding
    long double delta;  // how far p may lie from q
    long double lam[2];
    long double mu;
    long double r_plus;
    long double least;  // a
};

long double phi(const Cone& c, long double r) { return c.k2 * r * r + c.k1 * r + c.k0; }

bool cone_pads(const Cone& cone, long double x, long double start, ConePads& p) {
    const long double u = unit_round, d = side_distance;
    p.s = std::max(start_reach(x), start);
    p.grow = margin_rate * (1 + 2 * p.s);
    const long double sigma = 2 * p.s;
    p.least = static_cast<long double>(cone_lean) * cone.k2;
    const long double a = p.least - 8.1L * u * cone.k2;
    if (!(a > 1.01L * near_zero)) return false;
    const long double pc = 1.0001L * phi(cone, sigma);
    const long double bmax = 1.0006L * (2 * cone.k2 * sigma + cone.k1);
    const long double hmax = 1.0001L * (bmax / a + std::sqrt(pc / a));
    const long double vmax = 1.0001L * std::sqrt(pc / a) + 5.1e-6L / a;
    if (!(hmax <= 1e13L && vmax <= 1e13L)) return false;
    auto rounding = [&](long double at) { return 27 * u * phi(cone, sigma + at); };
    const long double values = 4.1L * u * pc;
    const bool near_roots = 0.98L * a * d * d > values + rounding(2.001L * d);
    bool far_roots = 0.65L * d * a * d > values + rounding(2.001L * d);
    if (hmax > d) far_roots = far_roots && 0.65L * d * a * hmax > values + rounding(2.001L * hmax);
    const bool close_roots = 0.98L * a * d * d > values + rounding(3.5L * std::sqrt(pc / a));
    const bool tangent = 0.98L * a * d * d > 2.51e-11L / a + values + rounding(1.0006L * (vmax + d));
    if (!(near_roots && far_roots && close_roots && tangent)) return false;
    p.delta = 4.1L * u * hmax;
    p.stray = 2 * u * (18 * sigma + 2.01e4L + 5.3L * cone.reach) + 1.001L * p.delta;
    const long double eta_f = 2.51e-11L / a + 4.08L * u * pc;
    const long double y0 = sigma + 1.0006L * (std::sqrt(3.0L) * sigma + cone.reach);
    const long double eta0 = eta_f + 12 * u * (2 * cone.k2 * y0 * y0 + cone.k1 * (y0 + 0.51L) + cone.k0);
    const long double kappa = 12 * u * (2.01L * cone.k2 + 0.51L * cone.k1);
    const long double k = (kappa + cone.bend + cone.drift / 2) * (1 + 2 * cone.ortho);
    p.lam[0] = cone.l[0] - k;
    p.lam[1] = cone.l[1] - k;
    p.mu = -cone.l[2] + k;
    if (!(p.lam[1] >= 0.5L * cone.l[1])) return false;
    p.r_plus = std::max(cone.r + cone.r_slack + eta0 + cone.drift / 2, 0.0L);
    return std::isfinite(p.r_plus) && std::isfinite(p.delta);
}

// Relative slack for the rounding of the frame's axes (ortho) and the
// stray of turned slabs' spans, which grows with the distance along the
// ray: far above both.
constexpr long double frame_slack = 2e-15L;

// Narrows [y_lo, y_hi], the stretch of the axis whose widened sections
// reach into lo <= n . x <= hi grown by growth.
void clip_section(const Cone& cone, const ConePads& p, const long double n_in[3], long double lo,
                  long double hi, long double growth, long double& y_lo, long double& y_hi) {
    long double n[3] = {n_in[0], n_in[1], n_in[2]};
    long double along = dot3(n, cone.axis[2]);
    long double centre = dot3(n, cone.centre);
    long double from = lo - growth, to = hi + growth;
    if (along < 0) {
        for (long double& c : n) c = -c;
        along = -along;
        centre = -centre;
        std::swap(from, to);
        from = -from;
        to = -to;
    }
    const long double n1 = dot3(n, cone.axis[0]), n2 = dot3(n, cone.axis[1]);
    const long double kappa_n = std::sqrt(n1 * n1 / p.lam[0] + n2 * n2 / p.lam[1]);
    const long double spread = 1 + std::sqrt(p.mu / p.lam[1]);
    const long double m = kappa_n * std::sqrt(p.mu) * (1 + 1e-15L) + frame_slack * spread;
    const long double w = kappa_n * std::sqrt(p.r_plus) * (1 + 1e-15L) + frame_slack * (1 + std::sqrt(p.r_plus / p.lam[1]));
    // Parallel to a generator or within the asymptotes' angle: no bound.
    if (!(along > m * (1 + 1e-9L))) return;
    long double above = to - centre + w, below = from - centre - w;
    long double slack = 1e-15L * (std::fabs(centre) + std::fabs(w));
    for (long double end : {from, to})
        if (std::isfinite(end)) slack += 1e-15L * std::fabs(end);
    above += slack;
    below -= slack;
    // along y - m |y| <= above and along y + m |y| >= below, both sides
    // increasing in y.
    long double top = above >= 0 ? above / (along - m) : above / (along + m);
    long double bottom = below >= 0 ? below / (along + m) : below / (along - m);
    y_hi = std::min(y_hi, top * (1 + 1e-15L) + (top >= 0 ? 1e-300L : -top * 2e-15L));
    y_lo = std::max(y_lo, bottom * (1 + 1e-15L) - (bottom <= 0 ? 1e-300L : bottom * 2e-15L));
}

// The box of the widened quadric's points within the region, grown by
// delta and met with the base's box grown by the margin; false when the
// region does not bound the quadric's axis on both sides.
bool cone_region_box(const Cone& cone, const CullBox& base, const std::vector<Slab>& slabs, const ConePads& p,
                     CullBox& box) {
    const long double inf = std::numeric_limits<long double>::infinity();
    long double y_lo = -inf, y_hi = inf;
    for (const Slab& slab : slabs) clip_section(cone, p, slab.normal, slab.lo, slab.hi, p.stray, y_lo, y_hi);
    for (int a = 0; a < 3; ++a) {
        long double n[3] = {0, 0, 0};
        n[a] = 1;
        clip_section(cone, p, n, base.lo()[a], base.hi()[a], p.grow + p.delta, y_lo, y_hi);
    }
    if (!(std::isfinite(y_lo) && std::isfinite(y_hi))) return false;
    const bool empty = y_lo > y_hi;
    for (int a = 0; a < 3; ++a) {
        long double width = std::sqrt(cone.axis[0][a] * cone.axis[0][a] / p.lam[0] +
                                      cone.axis[1][a] * cone.axis[1][a] / p.lam[1]);
        long double lo = inf, hi = -inf;
        for (long double y : {y_lo, y_hi}) {
            long double rho = std::sqrt(p.mu * y * y + p.r_plus);
            long double mid = cone.centre[a] + y * cone.axis[2][a];
            long double half = rho * width;
            // The frame's axes are orthonormal up to ortho: a point's
            // coordinate moves by no more than this.
            long double slack = frame_slack * (std::fabs(cone.centre[a]) + std::fabs(y) + rho / std::sqrt(p.lam[1]));
            lo = std::min(lo, mid - half - slack);
            hi = std::max(hi, mid + half + slack);
        }
        long double b_lo = std::max(lo - p.delta, static_cast<long double>(base.lo()[a]) - p.grow);
        long double b_hi = std::min(hi + p.delta, static_cast<long double>(base.hi()[a]) + p.grow);
        // No point of the quadric reaches the region: a box that holds
        // nothing, never met.
        if (empty) std::swap(b_lo, b_hi);
        box.lo()[a] = outward(b_lo, -1);
        box.hi()[a] = outward(b_hi, 1);
    }
    return true;
}

long double box_reach(const CullBox& b) {
    long double x = 0;
    for (int a = 0; a < 3; ++a)
        x = std::max({x, std::fabs(static_cast<long double>(b.lo()[a])), std::fabs(static_cast<long double>(b.hi()[a]))});
    return x;
}

}  // namespace

// The pads grow with the start reach S, and S with the box's reach: from S
// at its least, S is raised to start_reach of the reach of the box it
// gives until that no longer asks for more (the pads are a hair against
// the box, so this settles at once).
bool cone_box(const Cone& cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
              double& margin_cap, DirectionGuard& guard, long double floor, long double& x_used,
              long double start) {
    ConePads p;
    long double x = floor;
    for (int round = 0; round < 6; ++round) {
        if (!cone_pads(cone, x, start, p) || !cone_region_box(cone, base, slabs, p, box)) return false;
        const long double reach = box_bounded(box) ? box_reach(box) : unbounded;
        if (!std::isfinite(reach)) return false;
        if (start_reach(reach) <= p.s) {
            x_used = std::max(x_used, std::max(x, reach));
            margin_cap = static_cast<double>(p.grow) * (1 - 1e-12);
            for (int k = 0; k < 6; ++k) guard.square[k] = cone.square[k];
            guard.least = static_cast<double>(p.least) * (1 + 1e-12);
            // A computed within 7.1 u K2 of the exact one.
            guard.computed_least = static_cast<double>(p.least + 8 * unit_round * cone.k2) * (1 + 1e-12);
            return true;
        }
        x = reach * 1.01L;
    }
    return false;
}

}  // namespace accel_detail
