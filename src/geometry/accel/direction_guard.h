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

#include <atomic>
#include <cmath>
#include <memory>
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
//
// A quadric's asymptotic directions cross a few hundred cells, and most
// cells are never looked up (a camera sees a part of the sphere of
// directions): so the cells are filled in square blocks, each when a ray
// first looks up one of its cells, from the guards the block lists (every
// guard some direction of the block may fail, so those of each of its
// cells too), into room the table keeps from the start, with scratch the
// ray's pool keeps: tracing allocates nothing. A ray whose block is not
// filled (another thread is filling it, or the room ran out) reads the
// block's own list instead, which holds its cell's. The lists do not
// depend on who fills a block or when, so render threads share one table.
struct DirectionTable {
    int side = 0;   // 0: no guards, every direction passes
    int block = 0;  // cells along a block's side, a power of 2; side is a whole number of blocks
    int shift = 0;  // log2 block, so that a ray's lookup divides by shifting
    int blocks = 0; // along a face's side
    std::vector<int> first;  // by block, 3 (side / block)^2 + 1 offsets into items
    std::vector<int> items;  // positions in guards, ascending within a block
    std::vector<DirectionGuard> guards;
    // The most guards a block lists, and the scratch a fill of such a
    // block needs (scratch_ints).
    int most = 0;
    // By block: where its cells' lists begin in room, or one of these.
    static constexpr int empty = -1, filling = -2, unfilled = -3;
    mutable std::unique_ptr<std::atomic<int>[]> at;
    // A block's cells' lists: block^2 + 1 offsets from the end of them,
    // cell by cell (row by row), then the guards, ascending in each cell.
    mutable std::unique_ptr<int[]> room;
    size_t room_size = 0;
    mutable std::atomic<size_t> room_used{0};

    DirectionTable() = default;
    DirectionTable(const DirectionTable&) = delete;
    DirectionTable& operator=(const DirectionTable&) = delete;

    // The ints of a pool's scratch that a fill may take.
    size_t scratch_ints() const;
    // The guards some direction of d's cell may fail, ascending, in
    // [*list, *end). scratch holds scratch_ints() ints, or is null: the
    // block's list then.
    void lookup(Xyz d, int* scratch, const int*& list, const int*& end) const;
    // Fills the block if no one has yet and there is room; its place in
    // room, or unfilled.
    int fill(size_t block_index, int* scratch) const;
};

// Sorts the table's guards into blocks and keeps room for their cells'
// lists.
void build_direction_table(DirectionTable& table);

inline double square_term(const double* q, Xyz d) {
    // Written as the quadric's solver writes A, so that it computes the
    // same value.
    return q[0] * (d.x * d.x) + q[1] * (d.y * d.y) + q[2] * (d.z * d.z) + q[3] * d.x * d.y +
           q[4] * d.y * d.z + q[5] * d.x * d.z;
}

// The face of d and its cell's row i and column j on it.
inline void direction_cell(int side, Xyz d, int& face, int& i, int& j) {
    double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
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
    i = static_cast<int>((u + 1.0) * half);
    j = static_cast<int>((v + 1.0) * half);
    i = i < 0 ? 0 : i >= side ? side - 1 : i;
    j = j < 0 ? 0 : j >= side ? side - 1 : j;
}

inline void DirectionTable::lookup(Xyz d, int* scratch, const int*& list, const int*& end) const {
    int face, i, j;
    direction_cell(side, d, face, i, j);
    const size_t b = static_cast<size_t>((face * blocks + (i >> shift)) * blocks + (j >> shift));
    int place = at[b].load(std::memory_order_acquire);
    if (place == empty && scratch != nullptr) place = fill(b, scratch);
    if (place < 0) {
        list = items.data() + first[b];
        end = items.data() + first[b + 1];
        return;
    }
    const int* cells = room.get() + place;
    const int* guards_at = cells + block * block + 1;
    const size_t c = static_cast<size_t>(((i & (block - 1)) << shift) + (j & (block - 1)));
    list = guards_at + cells[c];
    end = guards_at + cells[c + 1];
}

}  // namespace accel_detail
