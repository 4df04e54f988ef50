#include <algorithm>
#include <cmath>

#include "geometry/accel/leaf_box.h"
#include "geometry/span.h"

namespace accel_detail {

bool within(double v, double reach) { return std::fabs(v) <= reach; }
bool slab_tame(const Biplane& p, double reach) {
    double len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    return std::isfinite(len) && len >= coefficient_min && len <= coefficient_max &&
           std::fabs(p.d1) <= reach * len && std::fabs(p.d2) <= reach * len;
}

namespace {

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

}  // namespace

// The box that holds every crossing the solver reports for a guarded ray,
// where that is proven; otherwise the whole of space.
LeafBox leaf_cull_box(const Shape& leaf, CullBox& box, double guard[3], double& start_limit) {
    box = CullBox{};
    switch (solid_kind_of(leaf)) {
        case SolidKind::plane: {
            const Plane& p = leaf.solid.plane;
            if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0)
                return p.d <= 0.0 ? LeafBox::everywhere : LeafBox::never;
            int axis = normal_axis(p.a, p.b, p.c);
            if (axis < 0) return LeafBox::everywhere;
            // A line the solver takes as parallel (|n.dir| <= 1e-10) drifts
            // across the plane by 1e-10 / |n| for every unit of t, so |n| >=
            // 5e-4 keeps it within a tenth of the margin over any stretch the
            // boxes care about; and the side test, 1e6 past the crossing, is
            // 1e6 |n.dir| >= 1e-4 past the plane in value, which its rounding,
            // a few eps of |n| (|s| + |bound|), stays far below while |n|
            // (|s| + |bound|) <= 1e10. Both hold at any scale where the normal
            // is of fair length; for a shorter one the solver's threshold
            // really does change the answer, and the leaf keeps no box.
            double n = axis_coefficient(axis, p.a, p.b, p.c);
            double bound = -p.d / n;
            double size = std::fabs(n);
            if (!(size >= 5e-4 && size <= 1e200) || !within(bound, far_reach)) return LeafBox::everywhere;
            double reach = 1e10 / size - std::fabs(bound);
            if (!(reach >= solid_reach)) return LeafBox::everywhere;
            start_limit = std::min(start_limit, reach);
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
            // The crossings are eps-relative to |s| + |t| + the planes'
            // distance, and only a line with |n.dir| <= 1e-100 is taken as
            // parallel: with |n| >= 1e-60 it drifts by nothing that matters.
            double lo = n < 0.0 ? -p.d2 / n : -p.d1 / n;
            double hi = n < 0.0 ? -p.d1 / n : -p.d2 / n;
            double size = std::fabs(n);
            if (!(size >= 1e-60 && size <= 1e200) || !within(lo, far_reach) || !within(hi, far_reach))
                return LeafBox::everywhere;
            box.lo()[axis] = lo;
            box.hi()[axis] = hi;
            return LeafBox::bounded;
        }
        case SolidKind::sphere: {
            // With the centre, the radius and the start within 1e11 on every
            // axis, |s - centre| + r stays under 5e11: a line the solver
            // finds tangent (|disc| <= 1e-10, the true chord under 5e-8
            // (|s - centre| + r) long) is outside a million units either
            // side, so gets nothing, and any other gets [t1, t2] (the sphere
            // cuts four spans to two), every point of it within 5e-8 (|s -
            // centre| + r) of the ball: far inside the margin, at any scale.
            const Sphere& s = leaf.solid.sphere;
            if (!within(s.centre.x, far_reach) || !within(s.centre.y, far_reach) ||
                !within(s.centre.z, far_reach) || !within(s.radius, far_reach))
                return LeafBox::everywhere;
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
            if (!quad_cull_box(leaf.solid.quad, b, guard, start_limit)) return LeafBox::everywhere;
            box = b;
            return LeafBox::bounded;
        }
    }
    return LeafBox::everywhere;
}

}  // namespace accel_detail
