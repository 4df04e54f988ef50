// The ranges inside which the culling proofs hold, in one place, each with
// the reason it is what it is. A leaf outside them, or a ray outside them,
// takes the exact path: its operands are evaluated, never skipped.
#pragma once

#include <algorithm>
#include <limits>

namespace accel_detail {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Only rays with a tame start and direction (span.h) may skip operands;
// any other ray folds over all of them. The solvers' errors are bounded
// only there.
// Leaves get finite boxes only within these ranges: beyond them, or with a
// tiny normal, the solvers' absolute thresholds can report crossings far
// from the solid (a plane of normal 1e-12 is "parallel" to every ray).
constexpr double solid_reach = 1e4;
// Spheres, axis slabs and axis half-spaces, whose proofs hold at any scale,
// get boxes out to here, and rays that may skip operands start no farther
// out on any axis than this, or than the least any box's proof allows
// (ShapeAccel::start_limit).
constexpr double far_reach = 1e11;
constexpr double coefficient_min = 1e-3;
constexpr double coefficient_max = 1e3;
// Boxes grow by margin_rate (1 + |start| + reach) for each ray: far more
// than the rounding of any crossing the solvers report inside the ranges.
constexpr double margin_rate = 4e-6;
// A hair over the unit roundoff 2^-53, for the tight margin's bounds.
constexpr double tight_eps = 1.12e-16;
// The box test multiplies by 1 / dir; a zero component gets this instead,
// which keeps the products finite and the answer on the safe side.
constexpr double zero_inverse = 1e300;
// Quadrics with culling boxes: the largest ratio between their square
// coefficients.
constexpr double quad_ratio_max = 1e2;
constexpr double quad_coefficient_max = 1e8;
constexpr double ellipsoid_coefficient_min = 1e-8;
constexpr double cylinder_coefficient_min = 1e-6;
// A ray tests this many axes of turned cylinders one by one; an index with
// more moves them into its direction table.
constexpr int tube_axes_max = 4;
// Cones and hyperboloids get boxes only for rays whose direction keeps this
// far off their asymptotic directions, |A| >= cone_lean times the sum of
// the magnitudes of the square coefficients (cone_box.cpp says why), and
// only with eigenvalues' magnitudes within cone_ratio_max of each other.
constexpr double cone_lean = 1e-7;
constexpr double cone_ratio_max = 1e4;

// How many of a left-leaning chain's last operands a ray that culls nothing
// evaluates first, as the recursion does, to stop where one of them
// settles the rest; each takes a list of the pool, so one: the pool of a
// chain stays at four lists.
constexpr int lean_window = 1;

// How far from the origin a ray may start, S, for a box of a solid or base
// reaching X from it to hold: the boxes of turned quadrics grow with the
// square of the distance, so the index lets only rays whose margin is at
// most the rate times 1 + 2S skip operands (index.tube_margin). A scene
// smaller than 10 gets a reach in proportion to its size, so that its
// quadrics' boxes stay as tight against them as at unit scale.
// A larger one gets ten times its size, room for a camera a few sizes away.
inline long double start_reach(long double x) {
    return x < 10 ? 100 * x : x <= 1e3 ? std::max(1e3L, 100 + 2 * x) : 10 * x;
}
// The largest square coefficient of a turned cylinder with a box: one of
// radius 1e-5.
constexpr double tube_coefficient_max = 1e10;
// Turned cylinders' proofs hold relative to the reach they are made for
// (tube_box.cpp), so their axes, radii and cutting slabs may lie farther
// out than solid_reach: up to here, where long double still computes their
// frames to far better than the pads allow. How far a box's proof really
// reaches is what its pad and its side-test bound say, for each tube.
constexpr double tube_reach_max = 1e9;

}  // namespace accel_detail
