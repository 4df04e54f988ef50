#include "geometry/accel/direction_guard.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace accel_detail {

namespace {

// A on one face as a polynomial in its two free components (u, v), the
// face's own component set to 1: q0 + q1 u + q2 v + q3 u^2 + q4 u v + q5 v^2;
// size is the sum of |q|.
struct FacePolynomial {
    double q[6];
    double size;
};

FacePolynomial on_face(const double* s, int face) {
    // s: a, b, c, d, e, f of A = a x^2 + b y^2 + c z^2 + d x y + e y z + f x z.
    const double a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5];
    FacePolynomial p;
    switch (face) {
        case 0: p = {{a, d, f, b, e, c}, 0.0}; break;  // (1, u, v)
        case 1: p = {{b, d, e, a, f, c}, 0.0}; break;  // (u, 1, v)
        default: p = {{c, f, e, a, d, b}, 0.0}; break;  // (u, v, 1)
    }
    for (double k : p.q) p.size += std::fabs(k);
    return p;
}

// Whether every direction (1, u, v) of the rectangle, scaled to a squared
// length of at least 0.999, has |A| >= least. A of the scaled direction is
// |d|^2 Q(u, v) / (1 + u^2 + v^2), so it suffices that |Q| exceeds least
// (1 + u^2 + v^2) / 0.999 on the rectangle; Q is bounded about the centre
// by its gradient there and its second-order terms. In double, with |u|
// and |v| at most 1 and a hair: the centre and half-widths are widened past
// their rounding; the value, the gradient's spread and the bound each round
// by well under 32 eps of size, and the slack is ten times that; the right
// side is raised past its few roundings.
bool rectangle_clear(const FacePolynomial& p, double least, double u0, double u1, double v0, double v1) {
    const double* q = p.q;
    const double uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
    const double hu = (u1 - u0) / 2 + 1e-15, hv = (v1 - v0) / 2 + 1e-15;
    const double value = q[0] + q[1] * uc + q[2] * vc + q[3] * uc * uc + q[4] * uc * vc + q[5] * vc * vc;
    const double du = q[1] + 2 * q[3] * uc + q[4] * vc;
    const double dv = q[2] + q[4] * uc + 2 * q[5] * vc;
    const double spread = std::fabs(du) * hu + std::fabs(dv) * hv + std::fabs(q[3]) * hu * hu +
                          std::fabs(q[4]) * hu * hv + std::fabs(q[5]) * hv * hv;
    const double slack = 4e-14 * p.size;
    const double norm = 1 + std::max(u0 * u0, u1 * u1) + std::max(v0 * v0, v1 * v1);
    // 1.001001001001002 is 1 / 0.999 rounded up, and a hair more.
    return std::fabs(value) - spread - slack > least * norm * 1.001001001001002 * (1 + 1e-14);
}

// The lookup's rounding moves a ratio by a few units in the last place;
// every cell is tested grown by far more.
constexpr double cell_growth = 1e-9;

// Appends to out the cell of every size-1 square under the square (i0,
// j0, size) of the face that the guard may fail.
void rasterise(const FacePolynomial& p, double least, int side, int face, int i0, int j0, int size, int guard,
               std::vector<std::pair<int, int>>& out) {
    const double step = 2.0 / side;
    const double u0 = -1 + step * i0 - cell_growth, u1 = -1 + step * (i0 + size) + cell_growth;
    const double v0 = -1 + step * j0 - cell_growth, v1 = -1 + step * (j0 + size) + cell_growth;
    if (rectangle_clear(p, least, u0, u1, v0, v1)) return;
    if (size == 1) {
        out.emplace_back((face * side + i0) * side + j0, guard);
        return;
    }
    const int half = size / 2;
    for (int di = 0; di < 2; ++di)
        for (int dj = 0; dj < 2; ++dj)
            rasterise(p, least, side, face, i0 + di * half, j0 + dj * half, half, guard, out);
}

// Cells enough that a cell holds a few guards on average (a quadric's
// asymptotic directions cross a few hundred cells), bounded so that the
// table stays small.
int table_side(size_t guards) {
    int side = 16;
    while (side < 256 && static_cast<double>(side) * side < 16.0 * static_cast<double>(guards)) side *= 2;
    return side;
}

}  // namespace

void build_direction_table(DirectionTable& table) {
    table.first.clear();
    table.items.clear();
    if (table.guards.empty()) {
        table.side = 0;
        return;
    }
    const int side = table_side(table.guards.size());
    std::vector<std::pair<int, int>> pairs;
    for (size_t g = 0; g < table.guards.size(); ++g)
        for (int face = 0; face < 3; ++face)
            rasterise(on_face(table.guards[g].square, face), table.guards[g].least, side, face, 0, 0, side,
                      static_cast<int>(g), pairs);
    // By cell, and within a cell by guard, as the guards were taken in
    // order: a counting sort.
    const size_t cells = static_cast<size_t>(3) * static_cast<size_t>(side) * static_cast<size_t>(side);
    table.first.assign(cells + 1, 0);
    for (const auto& [cell, guard] : pairs) ++table.first[static_cast<size_t>(cell) + 1];
    for (size_t c = 0; c < cells; ++c) table.first[c + 1] += table.first[c];
    table.items.resize(pairs.size());
    std::vector<int> next(table.first.begin(), table.first.end() - 1);
    for (const auto& [cell, guard] : pairs) table.items[static_cast<size_t>(next[static_cast<size_t>(cell)]++)] = guard;
    table.side = side;
}

}  // namespace accel_detail
