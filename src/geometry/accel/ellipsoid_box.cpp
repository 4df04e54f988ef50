#include <cmath>

#include "geometry/accel/leaf_box.h"
#include "geometry/accel/quad_frame.h"

namespace accel_detail {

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
bool turned_ellipsoid_box(const Quadric& q, CullBox& box, double& margin_cap, long double floor,
                          long double& x_used) {
    QuadFrame f;
    if (!quad_frame(q, 3, f, solid_reach)) return false;
    const long double l1 = f.l[0], l3 = f.l[2];
    if (!(l3 >= ellipsoid_coefficient_min && l1 <= quad_coefficient_max && l1 <= quad_ratio_max * l3))
        return false;
    const long double widest = std::sqrt(f.r_hi / l3), narrowest = std::sqrt(f.r_lo / l1);
    if (!(widest <= solid_reach)) return false;
    const long double x = std::max(f.reach + widest, floor);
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
    x_used = std::max(x_used, x);
    return true;
}

}  // namespace accel_detail
