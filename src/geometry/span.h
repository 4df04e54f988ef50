// Where a ray start + t dir (every real t) enters and leaves one primitive,
// and the box the primitive lies in. +-1e20 stand for plus and minus
// infinity; a solid that holds the whole line gives exactly (-1e20,
// entering), (+1e20, leaving).
#pragma once

#include <cmath>

#include "geometry/solid.h"
#include "scene_limits.h"

inline constexpr double span_infinity = 1e20;
// Values this close to zero count as zero in both solvers.
inline constexpr double solver_epsilon = 1e-10;
// Sides of a root are classified this far along the ray from it, well
// beyond any second root.
inline constexpr double side_test_distance = 1e6;

struct Span {
    double t;
    int entering;  // 1 where the solid begins going along the ray
};

// Increasing t, entering alternating 1, 0, 1, 0; count is 0, 2 or 4.
struct SpanList {
    int count;
    Span spans[max_spans_per_solid];
};

// plane 2, biplane 2, sphere 2, quad 4.
int max_spans(SolidKind kind);

void ray_spans(SolidKind kind, const Solid& s, Xyz start, Xyz dir, SpanList& out);

// Inverted (a min above its max) when it holds nothing, as for an empty
// solid or the intersection of disjoint operands; such a box overlaps
// nothing.
struct Box {
    Xyz min;
    Xyz max;
};

// Holds every point of the solid; +-1e20 on the axes where no bound is
// known (all three for a quadric).
Box solid_box(SolidKind kind, const Solid& s);

// Starts, centres and radii within this of the origin, with a unit
// direction, are the rays a render casts near a scene of ordinary size.
inline constexpr double tame_reach = 1e4;
inline bool tame_value(double v) { return v <= tame_reach && v >= -tame_reach; }
inline bool tame_direction(double length2) { return length2 >= 0.999 && length2 <= 1.001; }
inline bool tame_sphere(const Sphere& sp) {
    return tame_value(sp.centre.x) && tame_value(sp.centre.y) && tame_value(sp.centre.z) &&
           tame_value(sp.radius);
}

// A sphere's spans for such a ray, a2 being dir's squared length computed as
// dir.x * dir.x + dir.y * dir.y + dir.z * dir.z. Here the general solver's
// answer is known without its side tests: a negative discriminant means the
// start is outside (c <= 0 would make it at least b squared), and points a
// million units along the ray are never inside. Same spans, a third of the
// work.
// The same in two steps: the quadratic's linear coefficient b and the root
// of its discriminant, or false for no spans; the crossings are then
// (-b - root) / 2 a2 and (root - b) / 2 a2.
inline bool tame_sphere_roots(const Sphere& sp, Xyz start, Xyz dir, double a2, double& b,
                              double& root) {
    double ox = start.x - sp.centre.x, oy = start.y - sp.centre.y, oz = start.z - sp.centre.z;
    b = 2.0 * (dir.x * ox + dir.y * oy + dir.z * oz);
    double c = ox * ox + oy * oy + oz * oz - sp.radius * sp.radius;
    double disc = b * b - 4.0 * a2 * c;
    if (disc < 0.0 || (-solver_epsilon <= disc && disc <= solver_epsilon)) return false;
    root = std::sqrt(disc);
    return true;
}

inline void tame_sphere_spans(const Sphere& sp, Xyz start, Xyz dir, double a2, SpanList& out) {
    double b = 0.0, root = 0.0;
    if (!tame_sphere_roots(sp, start, dir, a2, b, root)) {
        out.count = 0;
        return;
    }
    out.count = 2;
    out.spans[0] = {(-b - root) / (2.0 * a2), 1};
    out.spans[1] = {(root - b) / (2.0 * a2), 0};
}

// Spans of a solid whose defining function along the ray is k1 t + k0, or
// A t² + B t + C; the sides are told apart with solid_value.
void solve_linear_spans(double k1, double k0, Xyz start, Xyz dir, SolidKind kind,
                        const Solid& s, SpanList& out);
void solve_quadratic_spans(double a, double b, double c, Xyz start, Xyz dir, SolidKind kind,
                           const Solid& s, SpanList& out);
