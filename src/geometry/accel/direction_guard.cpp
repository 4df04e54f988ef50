#include "geometry/accel/direction_guard.h"

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <limits>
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
inline bool rectangle_clear(const FacePolynomial& p, double least, double u0, double u1, double v0, double v1) {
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

// The rectangle test of the square (i0, j0, size) of a face of cells of
// side step, grown by cell_growth.
inline bool square_clear(const FacePolynomial& p, double least, double step, int i0, int j0, int size) {
    const double u0 = -1 + step * i0 - cell_growth, u1 = -1 + step * (i0 + size) + cell_growth;
    const double v0 = -1 + step * j0 - cell_growth, v1 = -1 + step * (j0 + size) + cell_growth;
    return rectangle_clear(p, least, u0, u1, v0, v1);
}

// rectangle_clear for two rectangles at once, one a lane, by the same
// operations in the same order: the same answers to the bit.
inline int rectangles_clear(const FacePolynomial& p, double least, __m128d u0, __m128d u1, __m128d v0, __m128d v1) {
    const double* q = p.q;
    const __m128d half = _mm_set1_pd(0.5), hair = _mm_set1_pd(1e-15);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    auto k = [](double x) { return _mm_set1_pd(x); };
    const __m128d uc = _mm_mul_pd(_mm_add_pd(u0, u1), half), vc = _mm_mul_pd(_mm_add_pd(v0, v1), half);
    const __m128d hu = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(u1, u0), half), hair);
    const __m128d hv = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(v1, v0), half), hair);
    __m128d value = _mm_add_pd(k(q[0]), _mm_mul_pd(k(q[1]), uc));
    value = _mm_add_pd(value, _mm_mul_pd(k(q[2]), vc));
    value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(k(q[3]), uc), uc));
    value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(k(q[4]), uc), vc));
    value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(k(q[5]), vc), vc));
    const __m128d du =
        _mm_add_pd(_mm_add_pd(k(q[1]), _mm_mul_pd(k(2 * q[3]), uc)), _mm_mul_pd(k(q[4]), vc));
    const __m128d dv =
        _mm_add_pd(_mm_add_pd(k(q[2]), _mm_mul_pd(k(q[4]), uc)), _mm_mul_pd(k(2 * q[5]), vc));
    __m128d spread = _mm_add_pd(_mm_mul_pd(_mm_and_pd(du, magnitude), hu), _mm_mul_pd(_mm_and_pd(dv, magnitude), hv));
    spread = _mm_add_pd(spread, _mm_mul_pd(_mm_mul_pd(k(std::fabs(q[3])), hu), hu));
    spread = _mm_add_pd(spread, _mm_mul_pd(_mm_mul_pd(k(std::fabs(q[4])), hu), hv));
    spread = _mm_add_pd(spread, _mm_mul_pd(_mm_mul_pd(k(std::fabs(q[5])), hv), hv));
    const __m128d slack = k(4e-14 * p.size);
    const __m128d norm = _mm_add_pd(_mm_add_pd(k(1.0), _mm_max_pd(_mm_mul_pd(u0, u0), _mm_mul_pd(u1, u1))),
                                    _mm_max_pd(_mm_mul_pd(v0, v0), _mm_mul_pd(v1, v1)));
    const __m128d left = _mm_sub_pd(_mm_sub_pd(_mm_and_pd(value, magnitude), spread), slack);
    const __m128d right = _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(k(least), norm), k(1.001001001001002)), k(1 + 1e-14));
    return _mm_movemask_pd(_mm_cmpgt_pd(left, right));
}

// rasterise below a square that is not clear: its four quarters are tested
// together, two at a time.
template <class Emit>
void descend(const FacePolynomial& p, double least, double step, int i0, int j0, int size, int stop, Emit& emit) {
    if (size == stop) {
        emit(i0, j0);
        return;
    }
    const int half = size / 2;
    const __m128d v0 = _mm_set_pd(-1 + step * (j0 + half) - cell_growth, -1 + step * j0 - cell_growth);
    const __m128d v1 = _mm_set_pd(-1 + step * (j0 + size) + cell_growth, -1 + step * (j0 + half) + cell_growth);
    // Bit 2 di + dj: the quarter (di, dj) is clear.
    int clear = 0;
    for (int di = 0; di < 2; ++di) {
        const int i = i0 + di * half;
        const __m128d u0 = _mm_set1_pd(-1 + step * i - cell_growth), u1 = _mm_set1_pd(-1 + step * (i + half) + cell_growth);
        clear |= rectangles_clear(p, least, u0, u1, v0, v1) << 2 * di;
    }
    for (int k = 0; k < 4; ++k)
        if (!(clear >> k & 1)) descend(p, least, step, i0 + (k >> 1) * half, j0 + (k & 1) * half, half, stop, emit);
}

// Calls emit(i, j) with the corner of every size-stop square under the
// square (i0, j0, size) of the face that the guard may fail: its cell when
// stop is 1, its block when stop is a block's side. A square is listed only
// where every square above it is too, so a block's cells filled from the
// block's list are those a fill from the whole face would give.
template <class Emit>
void rasterise(const FacePolynomial& p, double least, int side, int i0, int j0, int size, int stop, Emit& emit) {
    const double step = 2.0 / side;
    if (!square_clear(p, least, step, i0, j0, size)) descend(p, least, step, i0, j0, size, stop, emit);
}

// Cells enough that a cell holds a few guards on average (a quadric's
// asymptotic directions cross a few hundred cells), bounded so that the
// table stays small.
int table_side(size_t guards) {
    int side = 16;
    while (side < 256 && static_cast<double>(side) * side < 16.0 * static_cast<double>(guards)) side *= 2;
    return side;
}

// The (square, guard) pairs by square into first and items, keeping their
// order within a square: a counting sort.
void by_square(const std::vector<std::pair<int, int>>& pairs, size_t squares, std::vector<int>& first,
               std::vector<int>& items) {
    first.assign(squares + 1, 0);
    for (const auto& [square, guard] : pairs) ++first[static_cast<size_t>(square) + 1];
    for (size_t c = 0; c < squares; ++c) first[c + 1] += first[c];
    items.resize(pairs.size());
    std::vector<int> next(first.begin(), first.end() - 1);
    for (const auto& [square, guard] : pairs) items[static_cast<size_t>(next[static_cast<size_t>(square)]++)] = guard;
}

}  // namespace

// Room for a fill's cells: as many a guard as a guard's asymptotic
// directions cross in a block of 16 by 16 cells about twice over (a
// quadric's guard is a thin band about them), for the table and for a
// pool's scratch; a block that finds too little is read by its own list.
constexpr size_t room_per_guard = 32;
// Cells along a block's side at most: a fill counts its cells on the stack.
constexpr int block_most = 16;

size_t DirectionTable::scratch_ints() const {
    return side == 0 ? 0 : static_cast<size_t>(most) * (1 + room_per_guard);
}

int DirectionTable::fill(size_t block_index, int* scratch) const {
    int place = empty;
    if (!at[block_index].compare_exchange_strong(place, filling, std::memory_order_acq_rel,
                                                 std::memory_order_acquire))
        return place;  // filled, or being filled by another thread: its list meanwhile
    const int face = static_cast<int>(block_index) / (blocks * blocks);
    const int i0 = static_cast<int>(block_index) / blocks % blocks * block;
    const int j0 = static_cast<int>(block_index) % blocks * block;
    const int listed = first[block_index + 1] - first[block_index];
    const int* guard_of = items.data() + first[block_index];
    // Each listed guard's cells, one after another, and where its own end.
    int* ends = scratch;
    int* cell_of = scratch + most;
    const size_t cap = room_per_guard * static_cast<size_t>(most);
    const int count = block * block;
    int counts[block_most * block_most + 1] = {};
    size_t used = 0;
    bool fits = true;
    for (int k = 0; k < listed && fits; ++k) {
        const DirectionGuard& guard = guards[static_cast<size_t>(guard_of[k])];
        auto emit = [&](int i, int j) {
            if (used == cap) {
                fits = false;
                return;
            }
            const int c = (i - i0) * block + j - j0;
            cell_of[used++] = c;
            ++counts[c + 1];
        };
        // Listed, so its own square is not clear.
        descend(on_face(guard.square, face), guard.least, 2.0 / side, i0, j0, block, 1, emit);
        ends[k] = static_cast<int>(used);
    }
    const size_t need = static_cast<size_t>(count) + 1 + used;
    size_t start = room_used.load(std::memory_order_relaxed);
    do {
        if (!fits || start + need > room_size) {
            at[block_index].store(unfilled, std::memory_order_release);
            return unfilled;
        }
    } while (!room_used.compare_exchange_weak(start, start + need, std::memory_order_relaxed));
    // The cells' offsets, then each cell's guards in the order listed: a
    // counting sort.
    int* out = room.get() + start;
    int* guards_at = out + count + 1;
    int next[block_most * block_most];
    out[0] = 0;
    for (int c = 0; c < count; ++c) {
        next[c] = out[c];
        out[c + 1] = out[c] + counts[c + 1];
    }
    size_t from = 0;
    for (int k = 0; k < listed; ++k) {
        for (size_t x = from; x < static_cast<size_t>(ends[k]); ++x) guards_at[next[cell_of[x]]++] = guard_of[k];
        from = static_cast<size_t>(ends[k]);
    }
    place = static_cast<int>(start);
    at[block_index].store(place, std::memory_order_release);
    return place;
}

void build_direction_table(DirectionTable& table) {
    table.first.clear();
    table.items.clear();
    table.side = table.block = table.shift = table.blocks = table.most = 0;
    table.at.reset();
    table.room.reset();
    table.room_size = 0;
    table.room_used.store(0, std::memory_order_relaxed);
    if (table.guards.empty()) return;
    const int side = table_side(table.guards.size());
    // A block lists a few times the guards a cell does, and a camera's rays
    // look up a few dozen blocks.
    const int block = std::min(side, block_most);
    const int blocks = side / block;
    std::vector<std::pair<int, int>> pairs;
    for (size_t g = 0; g < table.guards.size(); ++g)
        for (int face = 0; face < 3; ++face) {
            auto emit = [&](int i, int j) {
                pairs.emplace_back((face * blocks + i / block) * blocks + j / block, static_cast<int>(g));
            };
            rasterise(on_face(table.guards[g].square, face), table.guards[g].least, side, 0, 0, side, block, emit);
        }
    // By block, and within a block by guard, as the guards were taken in
    // order.
    const size_t count = static_cast<size_t>(3) * static_cast<size_t>(blocks) * static_cast<size_t>(blocks);
    by_square(pairs, count, table.first, table.items);
    for (size_t b = 0; b < count; ++b) table.most = std::max(table.most, table.first[b + 1] - table.first[b]);
    table.at = std::make_unique<std::atomic<int>[]>(count);
    for (size_t b = 0; b < count; ++b) table.at[b].store(DirectionTable::empty, std::memory_order_relaxed);
    // Kept, not touched: only the blocks filled take pages. Without it every
    // ray reads its block's list.
    const size_t want = count * (static_cast<size_t>(block) * static_cast<size_t>(block) + 1) +
                        room_per_guard * table.items.size();
    // Where the system will not give that much, half as much is still
    // room for the blocks most rays look up.
    for (table.room_size = std::min(want, static_cast<size_t>(std::numeric_limits<int>::max()));
         table.room_size > 0; table.room_size /= 2) {
        table.room.reset(new (std::nothrow) int[table.room_size]);
        if (table.room) break;
    }
    table.side = side;
    table.block = block;
    while (1 << table.shift < block) ++table.shift;
    table.blocks = blocks;
}

}  // namespace accel_detail
