#include <algorithm>
#include <cmath>

#include "geometry/accel/leaf_box.h"

namespace accel_detail {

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

}  // namespace accel_detail
