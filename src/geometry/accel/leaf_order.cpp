// How far a guarded ray (|dir|^2 in [0.999, 1.001]) may start, S on every
// axis, for a leaf to give it a sorted list of numbers. Leaves with finite
// boxes do by their proofs. For the others the solvers' answers are sorted
// as long as no crossing reaches the stand-ins for infinity, +-1e20, and no
// value overflows:
// - A half-space crosses at t0 = -k0 / k1 with |k1| > 1e-10 (nearer zero the
//   start decides alone), so |t0| <= 1e10 |k0|, and |k0| <= (|a| + |b| +
//   |c|) S + |d|. With that at most 1e9, |t0| <= 1e19: [t0, 1e20] and
//   [-1e20, t0] are in order.
// - A slab's two crossings are put in order by the solver and never meet
//   the infinities (a parallel line gets all or nothing); they are numbers
//   while -(n.s + d) / n.d cannot overflow, |n.d| > 1e-100 away from the
//   parallel case: with K the sum of its coefficients' sizes, K (1 + S)
//   under 1e195.
// - A sphere's roots are ordered (its A is |dir|^2 > 0), its four-span
//   answer is cut to two, and a tangent line's one crossing sits near the
//   foot of the centre, |t0| <= 2 (S sqrt 3 + |centre|): with the centre, the
//   radius and S within 1e18 nothing overflows and t0 stays under 1e20.
// - A quadric: with S2 the sum of the square coefficients' sizes, S1 the
//   linear ones' and J the constant's, |A| <= 1.001 S2, |B| <= 2.001 S2 S +
//   1.001 S1 and |C| <= 1.0001 (S2 S^2 + S1 S) + J. The roots of the
//   quadratic branch (|A| > 1e-10) have |t| <= |B| / |A| + sqrt(|C| / |A|),
//   the linear branch |t| = |C / B| with |B| > 1e-10, the tangent branch
//   |B| / 2|A|: with B and C bounded by 5e8 all stay under 5.1e18.
// Roundings change these bounds by a few parts in 1e16.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "geometry/accel/leaf_box.h"
#include "geometry/span.h"

namespace accel_detail {

namespace {

bool finite_all(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// The largest S >= 0 with q2 S^2 + q1 S + q0 <= 0 (q2, q1 >= 0), or -1.
double largest_root(double q2, double q1, double q0) {
    if (q0 > 0) return -1.0;
    if (q2 == 0) return q1 == 0 ? unbounded : -q0 / q1;
    return (-q1 + std::sqrt(q1 * q1 - 4 * q2 * q0)) / (2 * q2);
}

}  // namespace

double leaf_sorted_reach(const Shape& leaf) {
    const Solid& s = leaf.solid;
    switch (solid_kind_of(leaf)) {
        case SolidKind::plane: {
            const Plane& p = s.plane;
            if (!finite_all({p.a, p.b, p.c, p.d})) return -1.0;
            return largest_root(0, std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c), std::fabs(p.d) - 1e9);
        }
        case SolidKind::biplane: {
            const Biplane& p = s.biplane;
            if (!finite_all({p.a, p.b, p.c, p.d1, p.d2})) return -1.0;
            double k = std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c) + std::fabs(p.d1) + std::fabs(p.d2);
            return largest_root(0, k, k - 1e195);
        }
        case SolidKind::sphere: {
            const Sphere& p = s.sphere;
            if (!finite_all({p.centre.x, p.centre.y, p.centre.z, p.radius})) return -1.0;
            double far = std::max({std::fabs(p.centre.x), std::fabs(p.centre.y), std::fabs(p.centre.z),
                                   std::fabs(p.radius)});
            return far <= 1e18 ? 1e18 : -1.0;
        }
        case SolidKind::quad: {
            const Quadric& q = s.quad;
            if (!finite_all({q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j})) return -1.0;
            double s2 = std::fabs(q.a) + std::fabs(q.b) + std::fabs(q.c) + std::fabs(q.d) +
                        std::fabs(q.e) + std::fabs(q.f);
            double s1 = std::fabs(q.g) + std::fabs(q.h) + std::fabs(q.i);
            double for_b = largest_root(0, 2.001 * s2, 1.001 * s1 - 5e8);
            double for_c = largest_root(1.0001 * s2, 1.0001 * s1, std::fabs(q.j) - 5e8);
            double reach = std::min(for_b, for_c);
            return reach >= 0 ? reach * (1 - 1e-12) : -1.0;
        }
    }
    return -1.0;
}

}  // namespace accel_detail
