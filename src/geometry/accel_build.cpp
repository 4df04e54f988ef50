#include "geometry/accel_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "geometry/extent.h"
#include "geometry/span.h"

using namespace accel_detail;

namespace {

bool box_bounded(const CullBox& b) {
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(b.lo()[a]) || !std::isfinite(b.hi()[a])) return false;
    return true;
}

bool box_useful(const CullBox& b) {
    for (int a = 0; a < 3; ++a)
        if (std::isfinite(b.lo()[a]) || std::isfinite(b.hi()[a])) return true;
    return false;
}

CullBox box_hull(const CullBox& l, const CullBox& r) {
    CullBox b;
    for (int a = 0; a < 3; ++a) {
        b.lo()[a] = std::min(l.lo()[a], r.lo()[a]);
        b.hi()[a] = std::max(l.hi()[a], r.hi()[a]);
    }
    return b;
}

CullBox box_meet(const CullBox& l, const CullBox& r) {
    CullBox b;
    for (int a = 0; a < 3; ++a) {
        b.lo()[a] = std::max(l.lo()[a], r.lo()[a]);
        b.hi()[a] = std::min(l.hi()[a], r.hi()[a]);
    }
    return b;
}

// Smaller is better: fewer unbounded axes first, then a smaller size.
double box_cost(const CullBox& b) {
    double cost = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(b.lo()[a]) || !std::isfinite(b.hi()[a]))
            cost += 1e300;
        else if (b.hi()[a] > b.lo()[a])
            cost += b.hi()[a] - b.lo()[a];
        else
            return -1.0;  // inverted: nothing can lie in it
    }
    return cost;
}

const CullBox& box_better(const CullBox& l, const CullBox& r) {
    return box_cost(r) < box_cost(l) ? r : l;
}

// The most two boxes lie apart along one axis; negative when they touch or
// overlap, -infinity when no axis bounds both on the sides that face each
// other.
double axis_separation(const CullBox& l, const CullBox& r) {
    double gap = -unbounded;
    for (int a = 0; a < 3; ++a) {
        for (double g : {l.lo()[a] - r.hi()[a], r.lo()[a] - l.hi()[a]})
            if (std::isfinite(g)) gap = std::max(gap, g);
    }
    return gap;
}

// The same for two bounded boxes; -infinity when either is unbounded.
double box_separation(const CullBox& l, const CullBox& r) {
    if (!box_bounded(l) || !box_bounded(r)) return -unbounded;
    return axis_separation(l, r);
}

bool within(double v, double reach) { return std::fabs(v) <= reach; }
bool coefficient_ok(double c) {
    return std::fabs(c) >= coefficient_min && std::fabs(c) <= coefficient_max;
}

// A slab whose normal n = (a, b, c) has a length in [1e-3, 1e3] and whose
// planes n.x = -d1, -d2 lie within 1e4 of the origin.
bool slab_tame(const Biplane& p) {
    double len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    return std::isfinite(len) && len >= coefficient_min && len <= coefficient_max &&
           std::fabs(p.d1) <= solid_reach * len && std::fabs(p.d2) <= solid_reach * len;
}

// The single axis a plane's or slab's normal lies along, or -1.
int normal_axis(double a, double b, double c) {
    if (b == 0.0 && c == 0.0 && a != 0.0) return 0;
    if (a == 0.0 && c == 0.0 && b != 0.0) return 1;
    if (a == 0.0 && b == 0.0 && c != 0.0) return 2;
    return -1;
}

double axis_coefficient(int axis, double a, double b, double c) {
    return axis == 0 ? a : axis == 1 ? b : c;
}

enum class LeafBox { everywhere, bounded, never };

// A quadric without cross terms whose square coefficients are all
// positive is an axis-aligned ellipsoid; with one of them 0 (and that
// axis's linear term 0 too) it is an elliptic cylinder along that axis.
// Completing the squares, F(x) = sum_i a_i (x_i - c_i)^2 - R over the
// axes with a_i > 0, c_i = -g_i / 2 a_i, R = sum_i a_i c_i^2 - j, and the
// solid is |x_i - c_i| <= w_i = sqrt(R / a_i) on those axes.
//
// Why the box grown by the ray's margin m holds every crossing the solver
// reports for a guarded ray (|s| <= 1e4, |d|^2 in [0.999, 1.001]), given
// max a / min a <= quad_ratio_max, |c_i| and w_i within 1e4, and
// sqrt(R min a) >= quad_roundness max a (w >= 0.01 for a round section;
// all of these are free of the scale of F), and min a >= 1e-8 (1e-6 for a
// cylinder, which keeps its guard below 1e-3):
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
//   grows). A point with F <= eta lies within eta / (2 sqrt(R a_i)) of the
//   box on axis i, so within 2.75e-12 L^2 of it; with L < 7e4 that is
//   under 3.3e-7 (1 + |s| + reach), a twelfth of the margin m = 4e-6 (1 +
//   |s| + reach), and the box test keeps every line within m / 2 of a box
//   (|s| and reach there are the largest coordinates). Both roots lie there, so the
//   point a million units before the first one is far outside (for a
//   cylinder A 1e12 > 9 R > 0 there, by the guard): the answer is the span
//   [t1, t2], sorted and finite, and every point of it lies in the
//   solid's convex neighbourhood {F <= eta}, hence in the grown box.
// The centre and radii are computed in long double with a relative slack
// far above their rounding.
bool quad_cull_box(const Quadric& q, CullBox& box, double guard[3]) {
    if (q.d != 0.0 || q.e != 0.0 || q.f != 0.0) return false;
    const double square[3] = {q.a, q.b, q.c};
    const double linear[3] = {q.g, q.h, q.i};
    if (!std::isfinite(q.g) || !std::isfinite(q.h) || !std::isfinite(q.i) || !std::isfinite(q.j))
        return false;
    int free_axis = -1;
    double min_a = unbounded, max_a = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) {
            if (linear[a] != 0.0 || free_axis >= 0) return false;
            free_axis = a;
            continue;
        }
        if (!(square[a] > 0.0 && square[a] <= quad_coefficient_max)) return false;
        min_a = std::min(min_a, square[a]);
        max_a = std::max(max_a, square[a]);
    }
    if (max_a > quad_ratio_max * min_a) return false;
    if (min_a < (free_axis >= 0 ? cylinder_coefficient_min : ellipsoid_coefficient_min)) return false;
    long double centre[3] = {0, 0, 0};
    long double sum = 0, size = std::fabs(static_cast<long double>(q.j));
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) continue;
        centre[a] = -static_cast<long double>(linear[a]) / (2.0L * square[a]);
        long double term = static_cast<long double>(square[a]) * centre[a] * centre[a];
        sum += term;
        size += term;
    }
    // A few roundings of long double, each 5.4e-20 relative, far inside this.
    const long double slack = 1e-15L * size;
    long double r = sum - static_cast<long double>(q.j);
    long double r_lo = r - slack, r_hi = r + slack;
    if (!(r_lo > 0)) return false;
    if (std::sqrt(static_cast<double>(r_lo) * min_a) < quad_roundness * max_a) return false;
    double widest = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (square[a] == 0.0) continue;
        double c = static_cast<double>(centre[a]);
        double w = static_cast<double>(std::sqrt(r_hi / square[a]));
        if (!within(c, solid_reach) || !(w <= solid_reach)) return false;
        widest = std::max(widest, w);
        double pad = 1e-12 * (1.0 + std::fabs(c) + w);
        box.lo()[a] = c - w - pad;
        box.hi()[a] = c + w + pad;
    }
    if (free_axis >= 0)
        guard[free_axis] = std::max({guard[free_axis], 1e-9 / min_a, 1.01e-11 * widest * widest});
    return true;
}

// A quadric turned off the axes whose square part has one eigenvalue next
// to nothing: an elliptic cylinder turned any way, up to the rounding of
// the turn. Written in its own frame, y_k = (x - centre) . v_k,
//   F(x) = l1 y1^2 + l2 y2^2 - R + h(x),  h(x) = l3 (x.u)^2 + beta (x.u),
// with |l3| <= 1e-14 l1 and |beta| <= 1e-13 l1 (1 + |centre|): h is what
// the turn's rounding left, and P = F - h is an exact elliptic cylinder
// about the axis u. Its box within a bounded part of space is tube_box's.
struct Tube {
    long double centre[3];  // the axis point nearest the origin
    long double axis[3];    // u, of length 1
    long double semi[2][3]; // the cross-section's semi-axes, sqrt(R / l_k) v_k
    long double reach;      // |centre|
    long double widest;     // the longer semi-axis
    long double large;      // l1 >= l2
    long double root_rl2;   // sqrt(R l2), a lower bound
    long double bend;       // |l3|, an upper bound, rounding of the frame included
    long double drift;      // |beta|, the same
    double guard;           // the least squared lean off u a ray must have
};

// The eigenvalues and unit eigenvectors (columns of v) of a symmetric
// matrix, by cyclic Jacobi rotations in long double.
void symmetric_eigen(long double m[3][3], long double v[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) v[r][c] = r == c ? 1 : 0;
    for (int sweep = 0; sweep < 60; ++sweep) {
        long double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
        long double diag = m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2];
        if (off <= 1e-44L * diag) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (m[p][q] == 0) continue;
                long double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
                long double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                long double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {  // m J
                    long double mkp = m[k][p], mkq = m[k][q];
                    m[k][p] = c * mkp - s * mkq;
                    m[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 3; ++k) {  // J^T (m J)
                    long double mpk = m[p][k], mqk = m[q][k];
                    m[p][k] = c * mpk - s * mqk;
                    m[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 3; ++k) {
                    long double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
}

long double length3(const long double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A quadric in the frame of its square part: eigenvalues l[0] >= l[1] >=
// l[2] and unit eigenvectors axis[k], and, completing the squares over the
// first `round` of them, the centre, R and the linear term left along the
// others (beta, for a cylinder's axis), with bounds on their rounding.
struct QuadFrame {
    long double l[3];
    long double axis[3][3];
    long double centre[3] = {0, 0, 0};
    long double reach = 0;  // |centre|
    long double r_lo = 0, r_hi = 0;
    long double beta = 0, gsize = 0;
};

bool quad_frame(const Quadric& q, int round, QuadFrame& f) {
    const double all[10] = {q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j};
    for (double x : all)
        if (!std::isfinite(x)) return false;
    long double m[3][3] = {{q.a, q.d / 2.0L, q.f / 2.0L},
                           {q.d / 2.0L, q.b, q.e / 2.0L},
                           {q.f / 2.0L, q.e / 2.0L, q.c}};
    long double v[3][3];
    symmetric_eigen(m, v);
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int l, int r) { return m[l][l] > m[r][r]; });
    for (int k = 0; k < 3; ++k) {
        f.l[k] = m[order[k]][order[k]];
        for (int a = 0; a < 3; ++a) f.axis[k][a] = v[a][order[k]];
    }
    const long double g[3] = {q.g, q.h, q.i};
    long double r = -static_cast<long double>(q.j), size = std::fabs(static_cast<long double>(q.j));
    for (int a = 0; a < 3; ++a) f.gsize += std::fabs(g[a]);
    for (int k = 0; k < 3; ++k) {
        long double gamma = 0;
        for (int a = 0; a < 3; ++a) gamma += g[a] * f.axis[k][a];
        if (k >= round) {
            f.beta = gamma;
            continue;
        }
        if (!(f.l[k] > 0)) return false;
        long double ck = -gamma / (2 * f.l[k]);
        for (int a = 0; a < 3; ++a) f.centre[a] += ck * f.axis[k][a];
        r += f.l[k] * ck * ck;
        size += f.l[k] * ck * ck;
    }
    f.reach = length3(f.centre);
    // The frame's own rounding, a few long double roundings of l1 and |g|,
    // goes into the bounds; it is far below what the ray's margin allows.
    const long double slack = 1e-15L * size + 1e-17L * f.l[0] * (1 + f.reach * f.reach);
    f.r_lo = r - slack;
    f.r_hi = r + slack;
    return f.reach <= solid_reach && f.r_lo > 0;
}

bool quad_tube(const Quadric& q, Tube& tube) {
    QuadFrame f;
    if (!quad_frame(q, 2, f)) return false;
    const long double l1 = f.l[0], l2 = f.l[1], l3 = f.l[2];
    if (!(l2 >= cylinder_coefficient_min && l1 <= quad_coefficient_max && l1 <= quad_ratio_max * l2))
        return false;
    if (!(std::fabs(l3) <= 1e-14L * l1)) return false;
    if (!(std::fabs(f.beta) <= 1e-13L * l1 * (1 + f.reach))) return false;
    if (std::sqrt(f.r_lo * l2) < quad_roundness * l1) return false;
    if (!(std::sqrt(f.r_hi / l2) <= solid_reach)) return false;
    for (int a = 0; a < 3; ++a) {
        tube.centre[a] = f.centre[a];
        tube.axis[a] = f.axis[2][a];
        for (int k = 0; k < 2; ++k) tube.semi[k][a] = std::sqrt(f.r_hi / f.l[k]) * f.axis[k][a];
    }
    tube.reach = f.reach;
    tube.widest = std::max(length3(tube.semi[0]), length3(tube.semi[1]));
    tube.large = l1;
    tube.root_rl2 = std::sqrt(f.r_lo * l2);
    tube.bend = std::fabs(l3) + 1e-17L * l1;
    tube.drift = std::fabs(f.beta) + 1e-17L * f.gsize;
    tube.guard = std::max(1e-7, static_cast<double>(1e-9L / l2));
    return true;
}

// A slab of a difference's base, its normal of length 1: lo <= normal.x
// <= hi.
struct Slab {
    long double normal[3];
    long double lo, hi;
};

// x rounded to a double away from a box's inside: down for a low side
// (side -1), up for a high one (1).
double outward(long double x, int side) {
    double d = static_cast<double>(x);
    if (side < 0 && d > x) d = std::nextafter(d, -unbounded);
    if (side > 0 && d < x) d = std::nextafter(d, unbounded);
    return d;
}

// How far from the origin a ray may start, S, for a box of a solid or base
// reaching X from it to hold: the boxes of turned quadrics grow with the
// square of the distance, so the index lets only rays whose margin is at
// most the rate times 1 + 2S skip operands (index.tube_margin).
long double start_reach(long double x) { return std::max(1e3L, 100 + 2 * x); }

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
//   none. At t a million units from any root or vertex the solver reports,
//   A 1e12 >= 1e5 l2 >= 1e3 l1 is far above f's value near the tube, the
//   rounding of F there (2e-3 l1) and h there: the side tests find the
//   outside, so the answer is none or one span [t1, t2], finite and sorted.
// - The computed polynomial is convex and at most ~60 eps l1 |s - centre|^2
//   at its computed roots (the rounding of the roots times the gap between
//   them, bounded with Cauchy-Schwarz, B^2 <= 4 P(d) P(s - centre) up to
//   h, as for the axis cylinders), so at most that on [t1, t2]; with the
//   coefficients' rounding, F <= 2e-13 l1 L^2 there in the region, and P =
//   F - h <= eta. A point with P <= eta lies within eta / (2 sqrt(R l2))
//   of the tube.
// tube_reach gives S, the region's growth (the largest margin) and delta;
// false when the pad would not be small against the tube.
struct TubeReach {
    long double s, grow, delta;
};

bool tube_reach(const Tube& tube, long double x, TubeReach& r) {
    r.s = start_reach(x);
    r.grow = margin_rate * (1 + 2 * r.s);
    const long double xr = std::sqrt(3.0L) * (x + r.grow);
    const long double l = 1 + 2 * std::sqrt(3.0L) * r.s + xr + tube.reach + tube.widest;
    const long double eta = 2e-13L * tube.large * l * l + tube.bend * xr * xr + tube.drift * xr;
    r.delta = eta / (2 * tube.root_rl2) * (1 + 1e-12L);
    return r.delta <= 0.1L * tube.widest;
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

// The region may be unbounded on some sides when its slabs bound the tube
// there: its reach X is then taken from the box of a larger region (grown
// by 1, delta at its largest), which holds it.
bool tube_box(const Tube& tube, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
              double& margin_cap, TubeTest& test) {
    CullBox outer;
    tube_region_box(tube, base, slabs, TubeReach{0, 1, 0.1L * tube.widest}, outer);
    if (!box_bounded(outer)) return false;
    long double x = 0;
    for (int a = 0; a < 3; ++a)
        x = std::max({x, std::fabs(static_cast<long double>(outer.lo()[a])),
                      std::fabs(static_cast<long double>(outer.hi()[a]))});
    TubeReach r;
    if (!tube_reach(tube, x, r) || !(r.grow <= 1)) return false;
    tube_region_box(tube, base, slabs, r, box);
    margin_cap = static_cast<double>(r.grow) * (1 - 1e-12);
    // The ray's distance test from the axis rounds by a few eps of |s - c|
    // + |t| (|s| <= 2 sqrt(3) S, and |t| under 5S within the base); its
    // foot's rounding moves the distance by far less.
    long double near = tube.widest + r.delta + 1e-13L * (1 + tube.reach + 6 * r.s);
    for (int a = 0; a < 3; ++a) {
        test.centre[a] = static_cast<double>(tube.centre[a]);
        test.axis[a] = static_cast<double>(tube.axis[a]);
    }
    test.reach2 = static_cast<double>(near * near * (1 + 1e-9L));
    return true;
}

// The box of an ellipsoid turned any way (all three eigenvalues of its
// square part positive), for the rays the index lets skip operands (margin
// at most the rate times 1 + 2S, S = start_reach of X = |centre| + its
// largest radius): the ellipsoid grown by delta, as tube_box has it with
// l3 for l2 and no h. No guard is needed: A >= l3 |d|^2 > 0 for every
// direction, and at a point a distance D from the centre f >= l3 D^2 - R,
// which outgrows the rounding of the coefficients (~560 eps l1 L^2, with
// l1 <= 100 l3), so every crossing the solver reports, and the span
// between, lies near the ellipsoid, where L bounds |t|. The frame's own
// rounding adds ~1e-17 l1 X^2 to eta.
bool turned_ellipsoid_box(const Quadric& q, CullBox& box, double& margin_cap) {
    QuadFrame f;
    if (!quad_frame(q, 3, f)) return false;
    const long double l1 = f.l[0], l3 = f.l[2];
    if (!(l3 >= ellipsoid_coefficient_min && l1 <= quad_coefficient_max && l1 <= quad_ratio_max * l3))
        return false;
    if (std::sqrt(f.r_lo * l3) < quad_roundness * l1) return false;
    const long double widest = std::sqrt(f.r_hi / l3), narrowest = std::sqrt(f.r_lo / l1);
    if (!(widest <= solid_reach)) return false;
    const long double x = f.reach + widest;
    const long double s = start_reach(x);
    const long double l = 1 + 2 * std::sqrt(3.0L) * s + 2 * x;
    const long double eta = 2e-13L * l1 * l * l + 1e-17L * l1 * x * x;
    const long double delta = eta / (2 * std::sqrt(f.r_lo * l3)) * (1 + 1e-12L);
    if (!(delta <= 0.1L * narrowest)) return false;
    for (int a = 0; a < 3; ++a) {
        long double half = 0;
        for (int k = 0; k < 3; ++k) half += f.r_hi / f.l[k] * f.axis[k][a] * f.axis[k][a];
        half = std::sqrt(half) * (1 + 1e-15L) + delta;
        long double c = f.centre[a];
        long double slack = 1e-15L * (std::fabs(c) + half);
        box.lo()[a] = outward(c - half - slack, -1);
        box.hi()[a] = outward(c + half + slack, 1);
    }
    margin_cap = static_cast<double>(margin_rate * (1 + 2 * s)) * (1 - 1e-12);
    return true;
}

// Adds the tube's axis to the index's guards, or tightens the guard of one
// within 1e-9 of it; false when the index guards as many axes as it may.
bool guard_tube(const Tube& tube, std::vector<AxisGuard>& guards) {
    // 1e-8 of lean covers the axis's difference from the one guarded and
    // the rounding of the ray's test.
    double least = std::pow(std::sqrt(tube.guard) + 1e-8, 2);
    for (AxisGuard& g : guards) {
        long double cross = 0;
        for (int a = 0; a < 3; ++a) {
            int b = (a + 1) % 3, c = (a + 2) % 3;
            long double k = g.axis[b] * tube.axis[c] - g.axis[c] * tube.axis[b];
            cross += k * k;
        }
        if (cross <= 1e-18L) {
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

// The box that holds every crossing the solver reports for a guarded ray,
// where that is proven; otherwise the whole of space.
LeafBox leaf_cull_box(const Shape& leaf, CullBox& box, double guard[3]) {
    box = CullBox{};
    switch (solid_kind_of(leaf)) {
        case SolidKind::plane: {
            const Plane& p = leaf.solid.plane;
            if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0)
                return p.d <= 0.0 ? LeafBox::everywhere : LeafBox::never;
            int axis = normal_axis(p.a, p.b, p.c);
            if (axis < 0) return LeafBox::everywhere;
            double n = axis_coefficient(axis, p.a, p.b, p.c);
            double bound = -p.d / n;
            if (!coefficient_ok(n) || !within(bound, solid_reach)) return LeafBox::everywhere;
            if (n < 0.0)
                box.lo()[axis] = bound;
            else
                box.hi()[axis] = bound;
            return LeafBox::bounded;
        }
        case SolidKind::biplane: {
            const Biplane& p = leaf.solid.biplane;
            if (!(-p.d1 < -p.d2)) return LeafBox::never;
            if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0)
                return (p.d1 > 0.0 && p.d2 <= 0.0) ? LeafBox::everywhere : LeafBox::never;
            int axis = normal_axis(p.a, p.b, p.c);
            if (axis < 0) return LeafBox::everywhere;
            double n = axis_coefficient(axis, p.a, p.b, p.c);
            double lo = n < 0.0 ? -p.d2 / n : -p.d1 / n;
            double hi = n < 0.0 ? -p.d1 / n : -p.d2 / n;
            if (!coefficient_ok(n) || !within(lo, solid_reach) || !within(hi, solid_reach))
                return LeafBox::everywhere;
            box.lo()[axis] = lo;
            box.hi()[axis] = hi;
            return LeafBox::bounded;
        }
        case SolidKind::sphere: {
            // The spheres the solver answers without side tests: every
            // crossing it reports for a guarded ray lies on the ball.
            const Sphere& s = leaf.solid.sphere;
            if (!tame_sphere(s)) return LeafBox::everywhere;
            double r = std::fabs(s.radius);
            const double c[3] = {s.centre.x, s.centre.y, s.centre.z};
            for (int a = 0; a < 3; ++a) {
                box.lo()[a] = c[a] - r;
                box.hi()[a] = c[a] + r;
            }
            return LeafBox::bounded;
        }
        case SolidKind::quad: {
            CullBox b;
            if (!quad_cull_box(leaf.solid.quad, b, guard)) return LeafBox::everywhere;
            box = b;
            return LeafBox::bounded;
        }
    }
    return LeafBox::everywhere;
}

bool is_any_of(ShapeKind k) { return k == ShapeKind::union_ || k == ShapeKind::sdiff; }
bool is_all_of(ShapeKind k) { return k == ShapeKind::isect; }

// The operands of the chain under top, in order, and the combinations
// between them; iterative, since chains may be thousands deep.
void gather(const Shape& top, bool (*member)(ShapeKind), std::vector<const Shape*>& ops,
            std::vector<Gap>& gaps) {
    struct Item {
        const Shape* s;
        int depth;
        bool visited;
    };
    std::vector<Item> stack{{&top, 0, false}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        if (!member(it.s->kind)) {
            ops.push_back(it.s);
        } else if (it.visited) {
            gaps.push_back({it.s, it.depth});
        } else {
            stack.push_back({it.s->right.get(), it.depth + 1, false});
            stack.push_back({it.s, it.depth, true});
            stack.push_back({it.s->left.get(), it.depth + 1, false});
        }
    }
}

void build_rmq(Node& n) {
    int count = static_cast<int>(n.gaps.size());
    int levels = floor_log2(count) + 1;
    n.rmq.assign(static_cast<size_t>(levels) * static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) n.rmq[static_cast<size_t>(i)] = i;
    for (int k = 1; k < levels; ++k) {
        int half = 1 << (k - 1);
        size_t row = static_cast<size_t>(k) * static_cast<size_t>(count);
        size_t prev = row - static_cast<size_t>(count);
        for (int i = 0; i + (1 << k) <= count; ++i) {
            int a = n.rmq[prev + static_cast<size_t>(i)];
            int b = n.rmq[prev + static_cast<size_t>(i + half)];
            n.rmq[row + static_cast<size_t>(i)] =
                n.gaps[static_cast<size_t>(a)].depth <= n.gaps[static_cast<size_t>(b)].depth ? a : b;
        }
    }
}

// Pool lists a fold over every operand needs in one direction: before
// operand a is evaluated, one list is held for each group still waiting
// for its partner; a combination needs a scratch list above the two it
// joins.
int fold_need(const std::vector<int>& op_need, const std::vector<Gap>& gaps, bool left_to_right) {
    int n = static_cast<int>(op_need.size());
    std::vector<int> pending;
    int need = 0;
    for (int a = 0; a < n; ++a) {
        int idx = left_to_right ? a : n - 1 - a;
        if (a > 0) {
            int g = left_to_right ? idx - 1 : idx;
            while (!pending.empty() && gaps[static_cast<size_t>(pending.back())].depth >
                                           gaps[static_cast<size_t>(g)].depth)
                pending.pop_back();
            pending.push_back(g);
        }
        need = std::max(need, static_cast<int>(pending.size()) +
                                  std::max(op_need[static_cast<size_t>(idx)], 2));
    }
    return need;
}

struct Builder {
    std::vector<Node>& nodes;
    double* axis_guard;  // the index's, raised by every cylinder built
    std::vector<AxisGuard>& tube_guards;  // the index's, for every turned cylinder relied on
    double& tube_margin;                  // the index's, lowered by the same
    std::vector<Tube> tubes;              // every turned cylinder met, by Node::tube
    int build(const Shape& s);
    int build_leaf(const Shape& s);
    int build_chain(const Shape& s, NodeKind kind);
    static Node::Lean lean_of(const Node& n);
    void index_union(const Shape& s, Node& n);
    int build_minus(const Shape& s);
    int build_extent(const Shape& s);
    void index_subtrahends(Node& n);
    void base_slabs(const Node& base, std::vector<Slab>& slabs) const;
    bool union_within(int chain, const CullBox& base, const std::vector<Slab>& slabs);
    void meet_tube(Node& n);
    bool subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                        CullBox& box, TubeTest& test);
    int make_never(const Shape& s) {
        Node n;
        n.kind = NodeKind::never;
        n.shape = &s;
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }
    const Node& at(int i) const { return nodes[static_cast<size_t>(i)]; }
};

double box_area(const CullBox& b) {
    double x = b.hi()[0] - b.lo()[0], y = b.hi()[1] - b.lo()[1], z = b.hi()[2] - b.lo()[2];
    return x * y + y * z + z * x;
}

// A binary hierarchy, one operand per leaf; widened below.
// boxes holds the box of every op position, and sizes the same with its
// unbounded sides brought in, for the split heuristics.
void build_binary(std::vector<BvhNode>& bvh, Node& n, const std::vector<CullBox>& boxes,
                  const std::vector<CullBox>& sizes, int first, int count) {
    auto pbox_of = [&](int pos) -> const CullBox& { return sizes[static_cast<size_t>(pos)]; };
    auto real_box = [&](int pos) -> const CullBox& { return boxes[static_cast<size_t>(pos)]; };
    int index = static_cast<int>(bvh.size());
    bvh.push_back(BvhNode{});
    CullBox box = real_box(n.bvh_items[static_cast<size_t>(first)]);
    for (int i = 1; i < count; ++i)
        box = box_hull(box, real_box(n.bvh_items[static_cast<size_t>(first + i)]));
    bvh[static_cast<size_t>(index)].box = box;
    if (count == 1) {
        bvh[static_cast<size_t>(index)].first = first;
        bvh[static_cast<size_t>(index)].count = 1;
        return;
    }
    // The split with the least surface area heuristic cost, on the axis
    // where it is least; no side smaller than an eighth, so that the
    // hierarchy stays shallow whatever the scene.
    auto begin = n.bvh_items.begin() + first;
    const int least = std::max(1, count / 8);
    int best_axis = 0, best_split = count / 2;
    double best_cost = std::numeric_limits<double>::infinity();
    std::vector<double> right_area(static_cast<size_t>(count));
    // Ties broken by position, so that the build is the same everywhere.
    auto sort_along = [&](int axis) {
        auto centre = [&](int pos) { return pbox_of(pos).lo()[axis] + pbox_of(pos).hi()[axis]; };
        std::sort(begin, begin + count, [&](int l, int r) {
            double cl = centre(l), cr = centre(r);
            return cl < cr || (cl == cr && l < r);
        });
    };
    for (int axis = 0; axis < 3; ++axis) {
        sort_along(axis);
        CullBox acc = pbox_of(n.bvh_items[static_cast<size_t>(first + count - 1)]);
        for (int i = count - 1; i >= 1; --i) {
            acc = box_hull(acc, pbox_of(n.bvh_items[static_cast<size_t>(first + i)]));
            right_area[static_cast<size_t>(i)] = box_area(acc);
        }
        acc = pbox_of(n.bvh_items[static_cast<size_t>(first)]);
        for (int k = 1; k < count; ++k) {
            if (k > 1) acc = box_hull(acc, pbox_of(n.bvh_items[static_cast<size_t>(first + k - 1)]));
            if (k < least || count - k < least) continue;
            double cost = box_area(acc) * k + right_area[static_cast<size_t>(k)] * (count - k);
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = axis;
                best_split = k;
            }
        }
    }
    sort_along(best_axis);
    build_binary(bvh, n, boxes, sizes, first, best_split);
    bvh[static_cast<size_t>(index)].right = static_cast<int>(bvh.size());
    build_binary(bvh, n, boxes, sizes, first + best_split, count - best_split);
}

// The nearest float on the far side of x, for boxes and bounds that must
// only grow when they lose precision.
float round_down(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

float round_up(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// Up to four descendants of binary node b as the children of a new wide
// node: the largest inner one is opened until there are four.
int widen(const std::vector<BvhNode>& bvh, int b, Node& n) {
    int kids[4];
    int count = 0;
    const BvhNode& top = bvh[static_cast<size_t>(b)];
    if (top.count > 0) {
        kids[count++] = b;
    } else {
        kids[count++] = b + 1;
        kids[count++] = top.right;
        while (count < 4) {
            int open = -1;
            for (int i = 0; i < count; ++i) {
                const BvhNode& k = bvh[static_cast<size_t>(kids[i])];
                if (k.count == 0 && (open < 0 || box_area(k.box) > box_area(bvh[static_cast<size_t>(kids[open])].box)))
                    open = i;
            }
            if (open < 0) break;
            int inner = kids[open];
            kids[open] = inner + 1;
            kids[count++] = bvh[static_cast<size_t>(inner)].right;
        }
    }
    int index = static_cast<int>(n.wide.size());
    n.wide.push_back(WideNode{});
    for (int i = 0; i < 4; ++i) {
        WideNode& w = n.wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = std::numeric_limits<float>::infinity();
            w.side[12 + a * 4 + i] = -std::numeric_limits<float>::infinity();
        }
        w.child[i] = 0;
    }
    for (int i = 0; i < count; ++i) {
        const BvhNode& k = bvh[static_cast<size_t>(kids[i])];
        int child = k.count > 0 ? -(n.bvh_items[static_cast<size_t>(k.first)] + 1) : widen(bvh, kids[i], n);
        WideNode& w = n.wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = round_down(k.box.lo()[a]);
            w.side[12 + a * 4 + i] = round_up(k.box.hi()[a]);
        }
        w.child[i] = child;
    }
    return index;
}

// Sorts the live operands into the hierarchy or the loose list.
// Operands bounded on every axis go into the hierarchy, and so do leaves
// bounded on some (cylinders, half-spaces), their unbounded sides brought
// in to a size beyond every leaf's for the split heuristics; the others
// are tested one by one.
void index_boxes(Node& n, const std::vector<CullBox>& boxes, const std::vector<Node>& nodes) {
    constexpr double far = 1e6;
    std::vector<CullBox> sizes(boxes.size());
    for (int pos : n.live) {
        const CullBox& b = boxes[static_cast<size_t>(pos)];
        bool leaf = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].kind == NodeKind::leaf;
        if (!box_bounded(b) && !(leaf && box_useful(b))) {
            n.loose.push_back(pos);
            continue;
        }
        n.bvh_items.push_back(pos);
        CullBox& size = sizes[static_cast<size_t>(pos)];
        for (int a = 0; a < 3; ++a) {
            size.lo()[a] = std::clamp(b.lo()[a], -far, far);
            size.hi()[a] = std::clamp(b.hi()[a], -far, far);
        }
    }
    if (n.bvh_items.empty()) return;
    std::vector<BvhNode> binary;
    build_binary(binary, n, boxes, sizes, 0, static_cast<int>(n.bvh_items.size()));
    widen(binary, 0, n);
}

// Sorts the live operands into the hierarchy, by their pboxes, or the
// loose list.
void index_operands(Node& n, const std::vector<Node>& nodes) {
    std::vector<CullBox> boxes;
    for (int op : n.ops) boxes.push_back(nodes[static_cast<size_t>(op)].pbox);
    index_boxes(n, boxes, nodes);
}

// The chain's tame sphere operands, copied beside it for its walks.
void copy_spheres(Node& n, const std::vector<Node>& nodes) {
    bool any = false;
    for (int op : n.ops) any = any || nodes[static_cast<size_t>(op)].tame;
    if (!any) return;
    n.spheres.resize(n.ops.size());
    for (size_t pos = 0; pos < n.ops.size(); ++pos) {
        const Node& op = nodes[static_cast<size_t>(n.ops[pos])];
        if (op.tame) n.spheres[pos] = {op.shape->solid.sphere, op.shape};
    }
}

// A difference's subtrahend changes its list only where its spans overlap
// those of the list so far, which lie in the base's pbox. Subtrahends that
// are leaves go into the hierarchy by their pbox met with the base's: a
// line that misses it has no t in both a subtrahend's span and the list's,
// and then merge_lists(diff) gives the list as it was, entry for entry. By
// its sweep (a sorted, alternating list A; any B whose entries are numbers):
// - when it takes an entry of B, A is outside, since the first entry of B
//   taken while inside A's span [A(2k), A(2k + 1)] would lie in it (the
//   last A entry consumed was compared with this B entry or was followed by
//   one of B taken while inside, earlier still);
// - when it takes A(i), the B entries consumed form a prefix; an odd one
//   would put A(i) between B(j - 1) and B(j), in the hull of a pair of B.
// Nothing of B is written and every entry of A is copied with its own
// flags; no ties, since a tie is a shared t. A whole-line B cannot be
// skipped (its span holds the list's). The leaves' spans, read as the
// hulls of their pairs, lie in their pboxes for every guarded ray;
// eval_minus checks at run time that the list so far is sorted,
// alternating and within the base's first and last entries (so in the
// base's pbox, which is convex) before it skips one, and folds over every
// subtrahend left when not.
// A turned cylinder's spans are bounded within the base only, by
// tube_box; its box goes in when the index can guard its axis.
void Builder::index_subtrahends(Node& n) {
    std::vector<CullBox> boxes;
    std::vector<Slab> slabs;
    base_slabs(at(n.ops[0]), slabs);
    n.met_before.assign(1, 0);
    bool clipped = false;
    for (size_t pos = 0; pos < n.ops.size(); ++pos) {
        const Node& op = nodes[static_cast<size_t>(n.ops[pos])];
        CullBox box = op.pbox;
        TubeTest test;
        bool met = pos > 0 && subtrahend_box(op, n.pbox, slabs, box, test);
        boxes.push_back(box);
        n.tube_tests.push_back(test);
        n.met_before.push_back(n.met_before.back() + (met ? 1 : 0));
        bool clip = pos > 0 && op.kind == NodeKind::any_of && op.clip_gap > -unbounded;
        if (pos > 0 && op.kind == NodeKind::any_of && !clip)
            clip = union_within(n.ops[pos], n.pbox, slabs);
        clipped = clipped || clip;
    }
    // Without either, the list so far need never be checked.
    n.meet = n.met_before.back() > 0 || clipped;
    if (!n.meet) n.met_before.clear();
    bool tubes_met = std::any_of(n.tube_tests.begin(), n.tube_tests.end(),
                                 [](const TubeTest& t) { return t.reach2 >= 0.0; });
    if (!n.meet || !tubes_met) n.tube_tests.clear();
    index_boxes(n, boxes, nodes);
}

// A union of turned cylinders (and of leaves with proven boxes) taken away
// from a base gets a twin, the same chain with a hierarchy of its
// operands' boxes within the base, for the clipped evaluation between the
// base's first and last entries (subtract_met). Its lists are sorted when
// every combination in it merges, as unions of operands whose sizing boxes
// overlap do: a merge of sorted lists is sorted, and the operands' own are
// for every guarded ray. True when the twin was made.
bool Builder::union_within(int chain, const CullBox& base, const std::vector<Slab>& slabs) {
    const Node& u = at(chain);
    if (!u.union_only) return false;
    for (const Gap& g : u.gaps)
        if (!g.node->overlap) return false;
    bool tubes = false;
    std::vector<CullBox> boxes;
    for (int op : u.ops) {
        const Node& o = at(op);
        CullBox box;
        TubeTest unused;
        if (o.kind == NodeKind::never) {
            boxes.push_back(box);
            continue;
        }
        if (!subtrahend_box(o, base, slabs, box, unused)) return false;
        tubes = tubes || o.tube >= 0;
        boxes.push_back(box);
    }
    if (!tubes) return false;
    Node twin;
    twin.kind = NodeKind::any_of;
    twin.shape = u.shape;
    twin.ops = u.ops;
    twin.gaps = u.gaps;
    twin.rmq = u.rmq;
    twin.left_to_right = u.left_to_right;
    twin.lean = u.lean;
    twin.live = u.live;
    twin.pbox = base;
    twin.nbox = base;
    twin.union_only = true;
    twin.clip_gap = unbounded;
    twin.need = u.need;
    twin.scratch = u.scratch;
    index_boxes(twin, boxes, nodes);
    nodes.push_back(std::move(twin));
    nodes[static_cast<size_t>(chain)].within = static_cast<int>(nodes.size()) - 1;
    return true;
}

// A tame slab leaf as a Slab; false for other nodes.
bool tame_slab(const Node& leaf, Slab& slab) {
    if (leaf.kind != NodeKind::leaf || leaf.shape->kind != ShapeKind::biplane) return false;
    const Biplane& p = leaf.shape->solid.biplane;
    if (!slab_tame(p)) return false;
    long double len = std::sqrt(static_cast<long double>(p.a) * p.a + static_cast<long double>(p.b) * p.b +
                                static_cast<long double>(p.c) * p.c);
    slab = Slab{{p.a / len, p.b / len, p.c / len}, -p.d1 / len, -p.d2 / len};
    if (slab.lo > slab.hi) std::swap(slab.lo, slab.hi);
    return true;
}

// An intersection of one turned cylinder and leaves whose lists are sorted
// for every guarded ray (tame slabs, leaves with proven boxes): a point of
// its spans lies in a span of every operand, so in the cylinder's box
// within the region the others bound. This bounds a turned rod, or a
// cylinder cut by a block.
void Builder::meet_tube(Node& n) {
    const Node* cylinder = nullptr;
    std::vector<Slab> slabs;
    CullBox others;
    for (int pos : n.live) {
        const Node& op = at(n.ops[static_cast<size_t>(pos)]);
        if (op.kind != NodeKind::leaf) return;
        if (op.tube >= 0) {
            if (cylinder != nullptr) return;
            cylinder = &op;
            continue;
        }
        Slab slab;
        const bool is_slab = tame_slab(op, slab);
        if (is_slab) slabs.push_back(slab);
        if (!is_slab && !box_useful(op.pbox)) return;
        others = box_meet(others, op.pbox);
    }
    if (cylinder == nullptr) return;
    const Tube& tube = tubes[static_cast<size_t>(cylinder->tube)];
    CullBox box;
    double cap = 0.0;
    TubeTest unused;
    if (!tube_box(tube, others, slabs, box, cap, unused) || !guard_tube(tube, tube_guards)) return;
    tube_margin = std::min(tube_margin, cap);
    n.pbox = box_meet(n.pbox, box);
}

// The slabs every point of a list of the base lies in, between its first
// and last entries: a tame slab's, or those of an intersection of leaves
// whose lists are sorted for every guarded ray (as meet_slab_block asks).
void Builder::base_slabs(const Node& base, std::vector<Slab>& slabs) const {
    std::vector<const Node*> leaves;
    if (base.kind == NodeKind::leaf) {
        leaves.push_back(&base);
    } else if (base.kind == NodeKind::all_of) {
        for (int pos : base.live) {
            const Node& op = at(base.ops[static_cast<size_t>(pos)]);
            if (op.kind != NodeKind::leaf) return;
            bool slab = op.shape->kind == ShapeKind::biplane && slab_tame(op.shape->solid.biplane);
            if (!slab && !box_useful(op.pbox)) return;
            leaves.push_back(&op);
        }
    }
    Slab slab;
    for (const Node* leaf : leaves)
        if (tame_slab(*leaf, slab)) slabs.push_back(slab);
}

// The box of a leaf subtrahend within the base's, for the hierarchy of met
// subtrahends; false for other subtrahends, which keep their own.
bool Builder::subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                             CullBox& box, TubeTest& test) {
    if (op.kind != NodeKind::leaf) return false;
    if (op.tube < 0) {
        // A leaf bounded nowhere would only add the base's box.
        if (!box_useful(op.pbox)) return false;
        box = box_meet(op.pbox, base);
        return true;
    }
    const Tube& tube = tubes[static_cast<size_t>(op.tube)];
    double cap = 0.0;
    CullBox within;
    TubeTest t;
    if (!tube_box(tube, base, slabs, within, cap, t) || !guard_tube(tube, tube_guards)) return false;
    tube_margin = std::min(tube_margin, cap);
    box = within;
    test = t;
    return true;
}

int Builder::build(const Shape& s) {
    if (shape_kind_is_leaf(s.kind)) return build_leaf(s);
    switch (combination_of(s)) {
        case Combination::union_:
        case Combination::sdiff: return build_chain(s, NodeKind::any_of);
        case Combination::isect: return build_chain(s, NodeKind::all_of);
        case Combination::diff: return build_minus(s);
        case Combination::extent: return build_extent(s);
    }
    return make_never(s);
}

int Builder::build_leaf(const Shape& s) {
    Node n;
    n.shape = &s;
    LeafBox kind = leaf_cull_box(s, n.pbox, axis_guard);
    if (kind == LeafBox::never) return make_never(s);
    Tube tube;
    double cap = 0.0;
    if (kind == LeafBox::everywhere && s.kind == ShapeKind::quad) {
        if (quad_tube(s.solid.quad, tube)) {
            n.tube = static_cast<int>(tubes.size());
            tubes.push_back(tube);
        } else if (turned_ellipsoid_box(s.solid.quad, n.pbox, cap)) {
            tube_margin = std::min(tube_margin, cap);
        }
    }
    n.tame = s.kind == ShapeKind::sphere && tame_sphere(s.solid.sphere);
    n.nbox = n.pbox;
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The hull of the pboxes of the chain's subtree at s, operands taken in
// order from next; the least gap between concatenated operands, as
// separation measures it, goes to gap.
template <double (*separation)(const CullBox&, const CullBox&)>
CullBox concat_walk(const Shape& s, const Builder& b, const Node& n, size_t& next, double& gap) {
    if (!is_any_of(s.kind)) return b.at(n.ops[next++]).pbox;
    CullBox l = concat_walk<separation>(*s.left, b, n, next, gap);
    CullBox r = concat_walk<separation>(*s.right, b, n, next, gap);
    if (!s.overlap) gap = std::min(gap, separation(l, r));
    return box_hull(l, r);
}

// A union's lists are sorted when its operands' are and no concatenation
// interleaves them: leaves with proven boxes give sorted, finite spans for
// guarded rays (a tame sphere, a slab or half-space, a quadric of
// quad_cull_box), merges keep lists sorted, and a concatenation of lists
// whose spans lie apart along an axis (more than the margin twice) is
// sorted too, since that coordinate runs one way along the line.
double union_clip_gap(const Shape& s, const Builder& b, const Node& n) {
    if (!n.union_only) return -unbounded;
    for (int op : n.ops) {
        const Node& o = b.at(op);
        if (o.kind == NodeKind::never) continue;
        if (o.kind != NodeKind::leaf || !box_useful(o.pbox)) return -unbounded;
    }
    size_t next = 0;
    double gap = unbounded;
    concat_walk<axis_separation>(s, b, n, next, gap);
    return gap;
}

// An intersection of slabs in any direction (a block turned) is bounded
// where three of them have independent normals. Why the box of those
// three, grown by a little, holds every point of the intersection's spans
// for a guarded ray:
// - A tame slab's computed span holds only points near it. With W = n.s
//   and D = n.d, the solver's t_k = -fl(fl(n.s) + d_k) / fl(n.d) has
//   n.p(t_k) + d_k = -e_W - (W + e_W + d_k)(2 eps) - t_k e_D, e_W and e_D
//   the roundings of n.s and n.d (3 eps |n| |s| and 3 eps |n| |d| at most).
//   Its last term is linear in t and the same for both planes, so a point
//   p(t) between t_1 and t_2 has n.p(t) within rho(t) = 6 eps (|n| (|s| +
//   |t|) + max |d_k|) of [-d2, -d1]: the slab grown by rho / |n|. A line
//   the solver takes as parallel (|fl(n.d)| <= 1e-100, so |D| <= 3 eps |n|
//   more) drifts by no more than that term.
// - The lists of slabs, half-spaces, spheres and proven quadrics are sorted
//   for a guarded ray, so a point of an intersection's span lies in a span
//   of every operand, in particular of the three.
// - With M the unit normals of the three, the row sums of M^-1 at most
//   1e3, and the box within 1e4 of the origin: |t| <= 4 (|s| + 1e4) for a
//   point near the box, so rho / |n| < 6 eps 1.5e5 and the box grows by
//   1e3 times that, under 1e-7 on every axis; the pad below is ten times
//   that. (|t| stays bounded because the growth is so small against it.)
bool slab_block_box(const std::vector<const Biplane*>& slabs, CullBox& box) {
    const size_t count = std::min<size_t>(slabs.size(), 8);
    long double best_det = 0;
    size_t best[3] = {0, 0, 0};
    auto unit = [&](size_t i, long double n[3]) {
        const Biplane& p = *slabs[i];
        long double len = std::sqrt(static_cast<long double>(p.a) * p.a +
                                    static_cast<long double>(p.b) * p.b +
                                    static_cast<long double>(p.c) * p.c);
        n[0] = p.a / len;
        n[1] = p.b / len;
        n[2] = p.c / len;
        return len;
    };
    auto det3 = [](const long double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            for (size_t k = j + 1; k < count; ++k) {
                long double m[3][3];
                unit(i, m[0]);
                unit(j, m[1]);
                unit(k, m[2]);
                long double d = std::fabs(det3(m));
                if (d > best_det) {
                    best_det = d;
                    best[0] = i;
                    best[1] = j;
                    best[2] = k;
                }
            }
    if (!(best_det > 0)) return false;
    long double m[3][3], lo[3], hi[3];
    for (int r = 0; r < 3; ++r) {
        const Biplane& p = *slabs[best[r]];
        long double len = unit(best[r], m[r]);
        lo[r] = -static_cast<long double>(p.d1) / len;
        hi[r] = -static_cast<long double>(p.d2) / len;
    }
    long double det = det3(m);
    long double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    for (int r = 0; r < 3; ++r) {
        long double row = std::fabs(inv[r][0]) + std::fabs(inv[r][1]) + std::fabs(inv[r][2]);
        if (!(row <= 1e3L)) return false;
        long double x_lo = 0, x_hi = 0;
        for (int c = 0; c < 3; ++c) {
            long double u = inv[r][c] * lo[c], v = inv[r][c] * hi[c];
            x_lo += std::min(u, v);
            x_hi += std::max(u, v);
        }
        double a = static_cast<double>(x_lo), b = static_cast<double>(x_hi);
        if (!within(a, solid_reach) || !within(b, solid_reach)) return false;
        box.lo()[r] = a - 1e-6;
        box.hi()[r] = b + 1e-6;
    }
    return true;
}

// For an intersection chain of leaves whose lists are sorted for every
// guarded ray: its pbox met with the box of its turned slabs.
void meet_slab_block(Node& n, const std::vector<Node>& nodes) {
    std::vector<const Biplane*> slabs;
    for (int pos : n.live) {
        const Node& op = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])];
        if (op.kind != NodeKind::leaf) return;
        if (op.shape->kind == ShapeKind::biplane) {
            if (!slab_tame(op.shape->solid.biplane)) return;
            slabs.push_back(&op.shape->solid.biplane);
        } else if (!box_useful(op.pbox)) {
            return;
        }
    }
    CullBox block;
    if (slabs.size() >= 3 && slab_block_box(slabs, block)) n.pbox = box_meet(n.pbox, block);
}

int Builder::build_chain(const Shape& s, NodeKind kind) {
    bool (*member)(ShapeKind) = kind == NodeKind::any_of ? is_any_of : is_all_of;
    std::vector<const Shape*> operands;
    Node n;
    n.kind = kind;
    n.shape = &s;
    gather(s, member, operands, n.gaps);
    // An intersection without overlap is empty, and so is every
    // intersection above it.
    if (kind == NodeKind::all_of) {
        for (const Gap& g : n.gaps)
            if (!g.node->overlap) return make_never(s);
    }
    for (const Shape* op : operands) n.ops.push_back(build(*op));

    std::vector<int> op_need;
    int op_scratch = 0;
    bool first = true;
    for (size_t i = 0; i < n.ops.size(); ++i) {
        const Node& op = at(n.ops[i]);
        op_need.push_back(op.need);
        op_scratch = std::max(op_scratch, op.scratch);
        if (op.kind == NodeKind::never) {
            if (kind == NodeKind::all_of) return make_never(s);
            continue;
        }
        n.live.push_back(static_cast<int>(i));
        if (kind == NodeKind::any_of) {
            n.pbox = first ? op.pbox : box_hull(n.pbox, op.pbox);
            n.nbox = first ? op.nbox : box_hull(n.nbox, op.nbox);
        } else {
            n.pbox = first ? op.pbox : box_meet(n.pbox, op.pbox);
            n.nbox = first ? op.nbox : box_better(n.nbox, op.nbox);
        }
        first = false;
    }
    if (n.live.empty()) return make_never(s);
    if (kind == NodeKind::all_of) {
        meet_slab_block(n, nodes);
        meet_tube(n);
    }
    n.nbox = box_better(n.nbox, n.pbox);

    build_rmq(n);
    int ltr = fold_need(op_need, n.gaps, true);
    int rtl = fold_need(op_need, n.gaps, false);
    n.left_to_right = ltr <= rtl;
    n.need = std::min(ltr, rtl);
    n.lean = lean_of(n);
    // Room for the operands a ray meets and for the gaps of the fold.
    n.scratch = 2 * static_cast<int>(n.ops.size()) + op_scratch;
    if (kind == NodeKind::any_of) index_union(s, n);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// A chain whose every gap is one level deeper than the next (left-leaning)
// or than the one before (right-leaning), folded from that end, takes the
// lighter fold.
Node::Lean Builder::lean_of(const Node& n) {
    const int last = static_cast<int>(n.gaps.size()) - 1;
    bool left = true, right = true;
    for (int i = 0; i <= last; ++i) {
        left = left && n.gaps[static_cast<size_t>(i)].depth == last - i;
        right = right && n.gaps[static_cast<size_t>(i)].depth == i;
    }
    if (left && n.left_to_right) return Node::Lean::left;
    if (right && !n.left_to_right) return Node::Lean::right;
    return n.lean;
}

// What the nearest hit and the clipped union need of a chain of unions and
// symmetric differences, and its hierarchy.
void Builder::index_union(const Shape& s, Node& n) {
    n.union_only = true;
    for (const Gap& g : n.gaps)
        if (g.node->kind != ShapeKind::union_) n.union_only = false;
    if (n.union_only) {
        size_t next = 0;
        concat_walk<box_separation>(s, *this, n, next, n.concat_gap);
    }
    n.clip_gap = union_clip_gap(s, *this, n);
    index_operands(n, nodes);
    copy_spheres(n, nodes);
}

int Builder::build_minus(const Shape& s) {
    std::vector<const Shape*> spine;
    const Shape* base = &s;
    while (base->kind == ShapeKind::diff) {
        spine.push_back(base);
        base = base->left.get();
    }
    std::reverse(spine.begin(), spine.end());
    Node n;
    n.kind = NodeKind::minus;
    n.shape = &s;
    n.ops.push_back(build(*base));
    const Node& b = at(n.ops[0]);
    if (b.kind == NodeKind::never) return make_never(s);
    int need = b.need;
    int op_scratch = b.scratch;
    n.pbox = b.pbox;
    n.nbox = box_better(b.nbox, b.pbox);
    for (const Shape* node : spine) {
        // Without overlap the subtrahend is never intersected at all.
        if (!node->overlap) continue;
        int op = build(*node->right);
        n.ops.push_back(op);
        n.gaps.push_back({node, 0});
        const Node& sub = at(op);
        need = std::max(need, 1 + std::max(sub.need, 2));
        op_scratch = std::max(op_scratch, sub.scratch);
        if (sub.kind != NodeKind::never) n.live.push_back(static_cast<int>(n.ops.size()) - 1);
    }
    n.need = need;
    n.scratch = static_cast<int>(n.ops.size()) + op_scratch;
    if (box_bounded(n.pbox))
        index_subtrahends(n);
    else
        index_operands(n, nodes);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The part of space through which every guarded line meets every span of
// the bound: for axis slabs and axis half-spaces and their intersections,
// their own box. False for other bounds.
bool inner_box(const Builder& b, int bound, CullBox& inner) {
    const Node& n = b.at(bound);
    auto leaf_inner = [](const Node& leaf, CullBox& box) {
        if (leaf.kind != NodeKind::leaf) return false;
        ShapeKind k = leaf.shape->kind;
        if (k != ShapeKind::plane && k != ShapeKind::biplane) return false;
        // A slab or half-space with a proven box: bounded on one axis only.
        int bounded_sides = 0;
        for (int a = 0; a < 3; ++a) bounded_sides += std::isfinite(leaf.pbox.lo()[a]) + std::isfinite(leaf.pbox.hi()[a]);
        if (bounded_sides == 0) return false;
        box = leaf.pbox;
        return true;
    };
    if (n.kind == NodeKind::leaf) return leaf_inner(n, inner);
    if (n.kind != NodeKind::all_of) return false;
    inner = CullBox{};
    for (int op : n.ops) {
        CullBox box;
        if (!leaf_inner(b.at(op), box)) return false;
        inner = box_meet(inner, box);
    }
    return true;
}

int Builder::build_extent(const Shape& s) {
    Node n;
    n.kind = NodeKind::extent;
    n.shape = &s;
    n.ops.push_back(build(*s.left));
    n.ops.push_back(build(*s.right));
    const Node& shape = at(n.ops[0]);
    const Node& bound = at(n.ops[1]);
    if (shape.kind == NodeKind::never || bound.kind == NodeKind::never) return make_never(s);
    n.pbox = shape.pbox;
    n.nbox = box_better(box_better(bound.nbox, shape.nbox), shape.pbox);
    n.need = std::max(shape.need, bound.need);
    n.scratch = std::max(shape.scratch, bound.scratch);
    CullBox inner;
    if (box_bounded(shape.pbox) && inner_box(*this, n.ops[1], inner)) {
        double clear = unbounded;
        for (int a = 0; a < 3; ++a) {
            clear = std::min(clear, shape.pbox.lo()[a] - inner.lo()[a]);
            clear = std::min(clear, inner.hi()[a] - shape.pbox.hi()[a]);
        }
        n.clearance = clear;
    }
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The largest finite coordinate of any leaf's box: the margin grows with it.
double leaf_reach(const std::vector<Node>& nodes) {
    double reach = 0.0;
    for (const Node& n : nodes) {
        if (n.kind != NodeKind::leaf) continue;
        for (int a = 0; a < 3; ++a) {
            if (std::isfinite(n.pbox.lo()[a])) reach = std::max(reach, std::fabs(n.pbox.lo()[a]));
            if (std::isfinite(n.pbox.hi()[a])) reach = std::max(reach, std::fabs(n.pbox.hi()[a]));
        }
    }
    return reach;
}

bool all_leaves_opaque(const Shape& s) {
    if (shape_kind_is_leaf(s.kind)) return s.surface->kt == 0.0;
    return all_leaves_opaque(*s.left) && all_leaves_opaque(*s.right);
}

// The operands of the top's set reading with every union chain and every
// extent that holds its shape opened up, in the written order: read as
// sets, nested unions are one union, and such an extent is its shape.
// Ties still go to the later operand, which is the later one here too.
void flatten(const std::vector<Node>& nodes, int node, std::vector<int>& items, double& gap,
             double& clearance, bool& opened) {
    const Node& n = nodes[static_cast<size_t>(node)];
    if (n.kind == NodeKind::any_of && n.union_only) {
        gap = std::min(gap, n.concat_gap);
        for (int pos : n.live) {
            int op = n.ops[static_cast<size_t>(pos)];
            const Node& child = nodes[static_cast<size_t>(op)];
            opened = opened || child.kind == NodeKind::any_of || child.kind == NodeKind::extent;
            flatten(nodes, op, items, gap, clearance, opened);
        }
        return;
    }
    if (n.kind == NodeKind::extent && n.clearance > 0.0) {
        clearance = std::min(clearance, n.clearance);
        flatten(nodes, n.ops[0], items, gap, clearance, opened);
        return;
    }
    items.push_back(node);
}

}  // namespace

void AccelDeleter::operator()(ShapeAccel* accel) const { delete accel; }

ShapeAccelPtr accel_build(const Shape& root) {
    ShapeAccelPtr accel(new ShapeAccel);
    accel->root = &root;
    Builder b{accel->nodes, accel->axis_guard, accel->tube_guards, accel->tube_margin, {}};
    accel->top = b.build(root);
    accel->reach = leaf_reach(accel->nodes);
    accel->opaque = all_leaves_opaque(root);
    const Node& built = accel->nodes[static_cast<size_t>(accel->top)];
    if (built.kind == NodeKind::any_of && built.union_only) {
        Node f;
        f.kind = NodeKind::any_of;
        f.shape = built.shape;
        f.union_only = true;
        f.pbox = built.pbox;
        f.nbox = built.nbox;
        f.clearance = unbounded;
        bool opened = false;
        flatten(accel->nodes, accel->top, f.ops, f.concat_gap, f.clearance, opened);
        if (opened) {
            for (size_t i = 0; i < f.ops.size(); ++i) f.live.push_back(static_cast<int>(i));
            index_operands(f, accel->nodes);
            copy_spheres(f, accel->nodes);
            accel->nodes.push_back(std::move(f));
            accel->flat = static_cast<int>(accel->nodes.size()) - 1;
        }
    }
    for (Node& n : accel->nodes) {
        if (n.kind == NodeKind::any_of) n.hint = accel->chains++;
        n.pbox_useful = box_useful(n.pbox);
        n.nbox_useful = box_useful(n.nbox);
    }
    const Node& top = accel->nodes[static_cast<size_t>(accel->top)];
    accel->sizes = {top.need, count_isects(root), top.scratch};
    return accel;
}

AccelSizes accel_sizes(const ShapeAccel& accel) { return accel.sizes; }
const Shape& accel_root(const ShapeAccel& accel) { return *accel.root; }
bool accel_all_opaque(const ShapeAccel& accel) { return accel.opaque; }

bool accel_pool_init(const ShapeAccel& accel, IsectPool& pool) {
    try {
        pool.lists.clear();
        pool.lists.reserve(static_cast<size_t>(accel.sizes.lists));
        for (int k = 0; k < accel.sizes.lists; ++k) {
            std::unique_ptr<IsectList> list = new_isect_list(accel.sizes.capacity);
            if (!list) return false;
            pool.lists.push_back(std::move(list));
        }
        pool.scratch.assign(static_cast<size_t>(accel.sizes.scratch), 0);
        // Group 0 for nearest hits, then one per remembered light.
        pool.hints.assign(static_cast<size_t>(accel.chains) * (1 + accel_remembered_lights), -1);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    pool.accel = &accel;
    return true;
}

