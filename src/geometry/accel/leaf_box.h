// The culling boxes of leaves: for each kind of solid, where its proof
// holds, the box that holds every crossing the solver reports for a
// guarded ray, the proof beside it in its own file. Each proof shows the
// finite box lemma for its leaves: the spans are sorted, finite and in the
// box grown by the ray's margin.
#pragma once

#include <vector>

#include "geometry/accel/node.h"
#include "geometry/shape.h"

namespace accel_detail {

enum class LeafBox { everywhere, bounded, never };

// How far from the origin on any axis a guarded ray may start and still get
// a sorted list of numbers from a leaf without a finite box (those with one
// always do): as far as its coefficients keep every crossing the solvers can
// report well inside the stand-ins for infinity; negative when no ray may.
double leaf_sorted_reach(const Shape& leaf);

bool within(double v, double reach);
// A slab whose normal n = (a, b, c) has a length in [1e-3, 1e3] and whose
// planes n.x = -d1, -d2 lie within reach (1e4 unless said) of the origin.
bool slab_tame(const Biplane& p, double reach = solid_reach);

// Half-spaces, slabs and spheres along the axes, and the axis-aligned
// quadrics of quad_cull_box; guard collects the lean off each axis that
// rays need for its cylinders' boxes.
// start_limit is lowered to the farthest start the box's proof allows.
LeafBox leaf_cull_box(const Shape& leaf, CullBox& box, double guard[3], double& start_limit);
bool quad_cull_box(const Quadric& q, CullBox& box, double guard[3], double& start_limit);

// A quadric turned off the axes whose square part has one eigenvalue next
// to nothing: an elliptic cylinder turned any way, up to the rounding of
// the turn. Written in its own frame, y_k = (x - centre) . v_k,
//   F(x) = l1 y1^2 + l2 y2^2 - R + h(x),  h(x) = l3 (x.u)^2 + beta (x.u),
// with |l3| <= 1e-14 l1 and |beta| <= 1e-13 l1 (1 + |centre|): h is what
// the turn's rounding left, and P = F - h is an exact elliptic cylinder
// about the axis u. Its box within a bounded part of space is tube_box's.
struct Tube {
    long double centre[3];  // the axis point nearest the origin
    long double axis[3];    // u, of length 1
    long double semi[2][3]; // the cross-section's semi-axes, sqrt(R / l_k) v_k
    long double reach;      // |centre|
    long double widest;     // the longer semi-axis
    long double large;      // l1 >= l2
    long double root_rl2;   // sqrt(R l2), a lower bound
    long double bend;       // |l3|, an upper bound, rounding of the frame included
    long double drift;      // |beta|, the same
    long double ratio;      // l1 / l2, an upper bound
    double guard;           // the least squared lean off u a ray must have
};

bool quad_tube(const Quadric& q, Tube& tube);

// A slab of a difference's base, its normal of length 1: lo <= normal.x
// <= hi.
struct Slab {
    long double normal[3];
    long double lo, hi;
};

// Where the boxes of cylinders are made for. An index kept relative to the
// scene's centre (origin, whose largest coordinate is place; size, the
// half-side of the hull of its leaves' boxes) gives its rays the margins of
// the scene's own size and of their distance from it (ray.h); a cylinder's
// box is then made for rays starting near that centre, and the reaches
// (floor, x_used) are from it. origin null: the index is kept from the
// origin of space. start: how far from the origin (with origin set, from
// the centre) on an axis the render's eye lies, so that the boxes hold for
// the camera's rays when it is farther out than the scene's own reach
// would allow.
struct TubePlace {
    const double* origin = nullptr;
    long double place = 0, size = 0;
    long double start = 0;
};

// With origin set: the largest margin of a ray starting within s of the
// centre on every axis (ray.h's rate (1 + off + size) + 1e-12 (far + place
// + size), with off <= s and far <= place + s), and the farthest from the
// centre a ray whose margin is at most grow can start.
inline long double placed_growth(const TubePlace& at, long double s) {
    return (margin_rate * (1 + s + at.size) + 1e-12L * (2 * at.place + s + at.size)) * (1 + 1e-12L);
}
inline long double placed_start(const TubePlace& at, long double grow) { return grow / margin_rate - 1 - at.size; }

// The box of a turned cylinder within a bounded part of space (a base's box
// met with its slabs), the largest margin for which it holds, and the
// distance test of its axis.
// floor: the reach the index's rays may start within needs at least this
// (the scene's own); x_used: raised to the reach the box was made for.
bool tube_box(const Tube& tube, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
              double& margin_cap, TubeTest& test, long double floor, long double& x_used,
              const TubePlace& at);
// quad_cull_box's box for an index kept relative to the scene's centre,
// grown by its own rounding instead of the rays' margins, and the largest
// margin for which it holds.
bool quad_box_from(const Quadric& q, const TubePlace& at, long double floor, CullBox& box, double& margin_cap,
                   long double& x_used);
// Adds the tube's axis to the index's guards, or tightens the guard of one
// within 1e-9 of it.
bool guard_tube(const Tube& tube, std::vector<AxisGuard>& guards);
// Whether the unit axes u and v lie within 1e-9 of each other, either way
// along them: one axis for the guards.
bool same_axis(const double u[3], const long double v[3]);

// A quadric whose square part has eigenvalues l1 >= l2 > 0 > l3: a double
// cone about the axis v3 (R = 0), or a hyperboloid of one sheet (R > 0) or
// of two (R < 0), turned any way. Written in its own frame, z = x - centre
// and y_k = z . v_k,
//   F(x) = l1 y1^2 + l2 y2^2 + l3 y3^2 - R + z^T E z + beta . z,
// E and beta what the rounding of the frame left, bounded by bend and drift.
// Its box within a part of space cut across by slabs is cone_box's; it
// holds only for rays whose direction keeps off the quadric's asymptotic
// directions, which the index guards (direction_guard.h).
struct Cone {
    long double centre[3];
    long double axis[3][3];  // v1, v2, v3, orthonormal up to ortho
    long double l[3];
    long double r;           // R = -F(centre), within r_slack
    long double r_slack;
    long double bend;        // |z^T E z| <= bend |z|^2
    long double drift;       // |beta . z| <= drift |z|
    long double ortho;       // |V^T V - I|, V the matrix of the v_k
    long double k2, k1, k0;  // the sums of the magnitudes of the square, linear and constant coefficients
    long double reach;       // |centre|
    double square[6];        // a, b, c, d, e, f, for the guard
};

bool quad_cone(const Quadric& q, Cone& cone);

struct DirectionGuard;

// The box of a cone or hyperboloid within a bounded part of space (a base's
// box met with its slabs) or one its slabs cut across, the largest margin
// for which it holds, and the guard rays must pass for it to hold. As for
// tube_box, the box is made for a reach of at least floor (the scene's), so
// that every box the index relies on lets rays start as far off, and the
// largest reach made for goes to x_used.
// start: the box holds for rays starting that far out on an axis too (the
// render's eye), as TubePlace::start.
bool cone_box(const Cone& cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
              double& margin_cap, DirectionGuard& guard, long double floor, long double& x_used,
              long double start);

// An ellipsoid turned any way, and the largest margin for which its box holds.
bool turned_ellipsoid_box(const Quadric& q, CullBox& box, double& margin_cap, long double floor,
                          long double& x_used);

// The box of an intersection of slabs in any direction, where three of them
// bound it.
bool slab_block_box(const std::vector<const Biplane*>& slabs, CullBox& box);

}  // namespace accel_detail
