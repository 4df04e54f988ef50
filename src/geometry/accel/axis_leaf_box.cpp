#include <cmath>

#include "geometry/accel/leaf_box.h"
#include "geometry/span.h"

namespace accel_detail {

bool within(double v, double reach) { return std::fabs(v) <= reach; }
bool coefficient_ok(double c) {
    return std::fabs(c) >= coefficient_min && std::fabs(c) <= coefficient_max;
}

bool slab_tame(const Biplane& p) {
    double len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    return std::isfinite(len) && len >= coefficient_min && len <= coefficient_max &&
           std::fabs(p.d1) <= solid_reach * len && std::fabs(p.d2) <= solid_reach * len;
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

}  // namespace accel_detail
