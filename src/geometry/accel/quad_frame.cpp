#include "geometry/accel/quad_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/accel/bounds.h"

namespace accel_detail {

namespace {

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

}  // namespace

bool quad_eigen(const Quadric& q, QuadFrame& f) {
    const double all[10] = {q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j};
    for (double x : all)
        if (!std::isfinite(x)) return false;
    // A leaf's quadric is asked for its frame once for each kind of box
    // tried (a tube, an ellipsoid, a cone): the last answer is kept, by
    // the square coefficients' very bits, on each building thread.
    thread_local struct {
        bool valid = false;
        double key[6];
        long double l[3];
        long double axis[3][3];
    } last;
    if (last.valid && std::memcmp(last.key, all, sizeof last.key) == 0) {
        std::memcpy(f.l, last.l, sizeof f.l);
        std::memcpy(f.axis, last.axis, sizeof f.axis);
        return true;
    }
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
    std::memcpy(last.key, all, sizeof last.key);
    std::memcpy(last.l, f.l, sizeof last.l);
    std::memcpy(last.axis, f.axis, sizeof last.axis);
    last.valid = true;
    return true;
}

bool quad_frame(const Quadric& q, int round, QuadFrame& f, long double reach_max) {
    if (!quad_eigen(q, f)) return false;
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
    return f.reach <= reach_max && f.r_lo > 0;
}

}  // namespace accel_detail
