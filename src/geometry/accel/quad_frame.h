// A quadric written in the frame of its square part, for the boxes of
// turned quadrics.
#pragma once

#include "geometry/solid.h"

namespace accel_detail {

inline long double length3(const long double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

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

// False where the centre lies farther than reach_max from the origin.
bool quad_frame(const Quadric& q, int round, QuadFrame& f, long double reach_max);
// Only the eigenvalues and eigenvectors; false when a coefficient is not
// finite.
bool quad_eigen(const Quadric& q, QuadFrame& f);

}  // namespace accel_detail
