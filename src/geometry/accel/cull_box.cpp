/*
 * Sets up, combines and ranks axis-aligned boxes whose sides may be infinite, and rounds their
 * ends so that a stored box never shrinks. Meeting two disjoint boxes leaves a low end above a
 * high end, and the cost function marks that inversion with a negative value, so it wins any
 * choice between boxes. The rounding helpers step toward the side that widens.
 */
#include "geometry/accel/cull_box.h"

#include <algorithm>

namespace accel_detail {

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

// An axis without a finite bound adds 1e300, which swamps ordinary widths, so boxes rank first by
// how many axes are open. Three such axes sum to 3e300, still finite.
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

// On equal cost l is kept. The result refers to one of the arguments, so both must outlive its
// use.
const CullBox& box_better(const CullBox& l, const CullBox& r) {
    return box_cost(r) < box_cost(l) ? r : l;
}

// The widest gap along one axis: [0, 1] against [3, 4] gives 2, while a negative result means
// overlap on each axis compared. Differences that are not finite are skipped.
double axis_separation(const CullBox& l, const CullBox& r) {
    double gap = -unbounded;
    for (int a = 0; a < 3; ++a) {
        for (double g : {l.lo()[a] - r.hi()[a], r.lo()[a] - l.hi()[a]})
            if (std::isfinite(g)) gap = std::max(gap, g);
    }
    return gap;
}

double box_separation(const CullBox& l, const CullBox& r) {
    if (!box_bounded(l) || !box_bounded(r)) return -unbounded;
    return axis_separation(l, r);
}

// Half the surface area: sides 1, 2 and 3 give 11.
double box_area(const CullBox& b) {
    double x = b.hi()[0] - b.lo()[0], y = b.hi()[1] - b.lo()[1], z = b.hi()[2] - b.lo()[2];
    return x * y + y * z + z * x;
}

double outward(long double x, int side) {
    double d = static_cast<double>(x);
    // The cast rounds to nearest and may land inside the bound; one step then restores it.
    if (side < 0 && d > x) d = std::nextafter(d, -unbounded);
    if (side > 0 && d < x) d = std::nextafter(d, unbounded);
    return d;
}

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

float round_down_from(double x, double origin) {
    // Without an offset there is no subtraction to round, so the extra step is not needed.
    if (origin == 0.0) return round_down(x);
    long double d = static_cast<long double>(x) - origin;
    float f = static_cast<float>(d);
    // One step more than the long double's rounding could need.
    return std::nextafter(static_cast<long double>(f) > d ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f,
                          -std::numeric_limits<float>::infinity());
}

float round_up_from(double x, double origin) {
    if (origin == 0.0) return round_up(x);
    long double d = static_cast<long double>(x) - origin;
    float f = static_cast<float>(d);
    return std::nextafter(static_cast<long double>(f) < d ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f,
                          std::numeric_limits<float>::infinity());
}

}  // namespace accel_detail
