// The full list of a node for one ray, as the recursion builds it: chains
// folded over the operands their boxes do not rule out, in the written
// order, with the combinations between them.
#pragma once

#include "geometry/accel/ray.h"

namespace accel_detail {

// The node's list into pool list pos; scratch ints from sbase on are free.
void eval(int node, int pos, Ray& r, int sbase);

// The lists at l and r combined by node as combine_rows says (isect.h), as
// the recursion combines its operands' lists; the result ends up at into
// (l or r); scratch is free. Never an extent: its bound is a guard, read
// by a node of its own (bound_rules_out).
void combine(const Shape& node, Ray& r, int l, int rr, int into, int scratch);

// The positions of the operands whose list may not be empty for the line,
// into out, in order; their number is returned. With lo and hi, only those
// whose boxes the line meets within [lo, hi] of t, and the loose ones.
int operands_met(const Node& n, const Ray& r, int* out, double lo = -unbounded,
                 double hi = unbounded);

// Operands met folded into pos by their own combinations, in the tree's
// order of combining.
void eval_fold(const Node& n, const int* met, int count, int pos, Ray& r, int sbase);

void eval_minus(const Node& n, int pos, Ray& r, int sbase);

// For an extent: whether its bound's list is empty for the ray, which
// empties the extent's (pool list pos then holds nothing).
bool bound_rules_out(const Node& n, int pos, Ray& r, int sbase);

}  // namespace accel_detail
