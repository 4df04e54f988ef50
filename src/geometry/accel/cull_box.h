// Culling boxes: axis-aligned boxes that hold what a node's list can hold,
// and the operations the proofs combine them with.
#pragma once

#include <cmath>
#include <limits>

#include "geometry/accel/bounds.h"

namespace accel_detail {

// Axis-aligned; infinite coordinates where the node is unbounded. A box
// inverted on some axis holds nothing once it is grown by less than half
// the inversion.
struct CullBox {
    double side[2][3] = {{-unbounded, -unbounded, -unbounded}, {unbounded, unbounded, unbounded}};
    double* lo() { return side[0]; }
    double* hi() { return side[1]; }
    const double* lo() const { return side[0]; }
    const double* hi() const { return side[1]; }
};

bool box_bounded(const CullBox& b);
bool box_useful(const CullBox& b);
CullBox box_hull(const CullBox& l, const CullBox& r);
CullBox box_meet(const CullBox& l, const CullBox& r);
// Smaller is better: fewer unbounded axes first, then a smaller size.
double box_cost(const CullBox& b);
const CullBox& box_better(const CullBox& l, const CullBox& r);
// The most two boxes lie apart along one axis; negative when they touch or
// overlap, -infinity when no axis bounds both on the sides that face each
// other.
double axis_separation(const CullBox& l, const CullBox& r);
// The same for two bounded boxes; -infinity when either is unbounded.
double box_separation(const CullBox& l, const CullBox& r);
double box_area(const CullBox& b);

// x rounded to a double away from a box's inside: down for a low side
// (side -1), up for a high one (1).
double outward(long double x, int side);
// The nearest float on the far side of x, for boxes and bounds that must
// only grow when they lose precision.
float round_down(double x);
float round_up(double x);
// The same for x - origin, with its rounding in double too.
float round_down_from(double x, double origin);
float round_up_from(double x, double origin);

// The bounds of a walk in single precision, once per node visited: a float
// step further out whatever the rounding did, which is on the safe side.
inline float widen_up(double x) {
    float f = static_cast<float>(x);
    return f < std::numeric_limits<float>::max() ? f + std::fabs(f) * 1.2e-7f + 1e-30f : f;
}

inline float widen_down(double x) {
    float f = static_cast<float>(x);
    return f > -std::numeric_limits<float>::max() ? f - std::fabs(f) * 1.2e-7f - 1e-30f : f;
}

}  // namespace accel_detail
