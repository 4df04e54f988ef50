// Where a ray start + t dir (every real t) enters and leaves one primitive.
// +-1e20 stand for plus and minus infinity; a solid that holds the whole
// line gives exactly (-1e20, entering), (+1e20, leaving).
#pragma once

#include "geometry/solid.h"

inline constexpr double span_infinity = 1e20;
inline constexpr int max_spans_per_solid = 4;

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
int max_spans(ShapeKind kind);

void ray_spans(ShapeKind kind, const Solid& s, Xyz start, Xyz dir, SpanList& out);

// Spans of a solid whose defining function along the ray is k1 t + k0, or
// A t² + B t + C; the sides are told apart with solid_value.
void solve_linear_spans(double k1, double k0, Xyz start, Xyz dir, ShapeKind kind,
                        const Solid& s, SpanList& out);
void solve_quadratic_spans(double a, double b, double c, Xyz start, Xyz dir, ShapeKind kind,
                           const Solid& s, SpanList& out);
