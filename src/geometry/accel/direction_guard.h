// The directions a ray must keep off for the boxes of the index's cones and
// hyperboloids to hold. Such a quadric's spans are bounded only for rays
// whose square term A = d^T M d keeps away from 0 (cone_box.cpp says why),
// and the directions where it vanishes form a cone of directions, not an
// axis: so the index keeps a table over the sphere of directions, and a
// ray looks up the few quadrics whose asymptotic directions pass near its
// own, and tests only those. A ray too near one visits whatever relies on
// that quadric's box, as a ray along a dir tube does (dir_table.cpp); the
// others skip what the boxes rule out.
#pragma once

#include <cmath>
#include <vector>

#include "geometry/xyz.h"

namespace accel_detail {

// A quadric's square part a, b, c, d, e, f (the coefficients of x^2, y^2,
// z^2, xy, yz, xz) and how large |d^T M d| must be for the quadric's box to
// hold: exact |A| >= least for every unit direction a ray may take.
struct DirectionGuard {
    double square[6];
    double least;
    // The same test on A as the solver computes it: no rounding can put a
    // direction that passes it below least.
    double computed_least;
};

// Directions are mapped to one of three faces by their largest component
// (d and -d share a face and a cell: A is the same for both), then to a
// cell of side x side over the face's square of the other two components
// divided by it. A cell lists every guard that some direction of the cell
// (grown by a hair for the rounding of the lookup) may fail.
struct DirectionTable {
    int side = 0;  // 0: no guards, every direction passes
    std::vector<int> first;  // 3 side^2 + 1 offsets into items, by cell
    std::vector<int> items;  // positions in guards
    std::vector<DirectionGuard> guards;
};

// Fills the cells from the table's guards.
void build_direction_table(DirectionTable& table);

inline double square_term(const double* q, Xyz d) {
    // Written as the quadric's solver writes A, so that it computes the
    // same value.
    return q[0] * (d.x * d.x) + q[1] * (d.y * d.y) + q[2] * (d.z * d.z) + q[3] * d.x * d.y +
           q[4] * d.y * d.z + q[5] * d.x * d.z;
}

inline int direction_cell(int side, Xyz d) {
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face;
    double u, v;
    if (ax >= ay && ax >= az) {
        face = 0;
        u = d.y / d.x;
        v = d.z / d.x;
    } else if (ay >= az) {
        face = 1;
        u = d.x / d.y;
        v = d.z / d.y;
    } else {
        face = 2;
        u = d.x / d.z;
        v = d.y / d.z;
    }
    const double half = 0.5 * side;
    int i = static_cast<int>((u + 1.0) * half);
    int j = static_cast<int>((v + 1.0) * half);
    i = i < 0 ? 0 : i >= side ? side - 1 : i;
    j = j < 0 ? 0 : j >= side ? side - 1 : j;
    return (face * side + i) * side + j;
}

}  // namespace accel_detail
