// The records of a shape index: its nodes, the hierarchies of their
// operands' boxes, and the index itself. Shared by the code that builds an
// index and the code that answers rays with it; nothing here is for other
// callers.
#pragma once

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/accel/cull_box.h"
#include "geometry/accel/direction_guard.h"
#include "geometry/accel/thin_vector.h"
#include "geometry/solid.h"
#include "geometry/span.h"

namespace accel_detail {

// A direction rays must lean off for the boxes of the turned cylinders
// along it to hold: |dir x axis|^2 >= least.
struct AxisGuard {
    double axis[3];
    double least;
};


// A turned cylinder subtrahend's axis, and how near to it a line must pass
// for any point of the tube's spans within the base: a line farther off
// meets none, whatever its box says.
struct TubeTest {
    double centre[3];
    double axis[3];
    double reach2 = -1.0;  // the squared distance; negative: not a tube
};

// An operand whose box holds only for rays that lean off some turned
// cylinder's axis, at its position in the node that holds it: rays along
// that axis visit it whatever its box says.
struct DirUse {
    int node;
    int pos;
    int tube;  // among the table's guards
};

// For every cell of a grid over the sphere of directions (a cube's faces,
// cells by cells each), the operands whose boxes do not hold for some
// direction in it: uses[start[c], start[c + 1]).
struct DirTable {
    int cells = 0;  // along each side of a face; 0 when there is nothing to look up
    std::vector<int> start;   // by cell, into listed
    std::vector<int> listed;  // the dir tubes some direction of the cell may fail
    // By dir tube: its uses, uses[use_start[t], use_start[t + 1]), and the
    // lean off its axis a ray needs for their boxes to hold, tested as
    // across_tubes tests the axes guarded for every ray.
    // The uses of the cones' guards follow, numbered from tube_count in the
    // order of the direction table's guards.
    std::vector<int> use_start;
    std::vector<DirUse> uses;
    std::vector<AxisGuard> guards;
    int tube_count = 0;
};

// The cell of a direction, on the cube's face its largest component points
// to; cells along each side of a face.
inline int dir_cell(const double d[3], int cells) {
    const double x = std::fabs(d[0]), y = std::fabs(d[1]), z = std::fabs(d[2]);
    const int k = x >= y && x >= z ? 0 : y >= z ? 1 : 2;
    const double m = std::fabs(d[k]);
    if (!(m > 0)) return 0;
    const int face = 2 * k + (d[k] < 0 ? 1 : 0);
    auto index = [&](double u) {
        int i = static_cast<int>((u / m + 1) * 0.5 * cells);
        return i < 0 ? 0 : i >= cells ? cells - 1 : i;
    };
    return (face * cells + index(d[(k + 1) % 3])) * cells + index(d[(k + 2) % 3]);
}

// A chain operand that is a tame sphere, copied beside the chain so that a
// walk reads it without going through its node and shape.
struct ChainSphere {
    Sphere sphere;
    const Shape* shape = nullptr;  // null: the operand is not one
};

enum class NodeKind : unsigned char {
    leaf,
    never,   // empty for every ray
    any_of,  // a tree of unions and symmetric differences
    all_of,  // a tree of intersections
    minus,   // a base with subtrahends taken away one after another
    extent,  // ops[0] the shape, ops[1] its bound
};

// A combination between two operands of a chain, and how deep it sits in
// the chain: the shallowest one between two operands combines them.
struct Gap {
    const Shape* node;
    int depth;
};

// The shallowest gap of any run of a chain's gaps, the leftmost of equal
// ones, in constant time and a few bytes a gap (joining_gap asks it).
// Runs of up to 32 gaps are read from the mask of their last gap: bit b
// of gap g's is set when gap g - b is shallower than every gap after it up
// to g, or as shallow; the farthest such gap of a run is its shallowest.
// Longer runs take the ends from their blocks of 32 gaps this way, and the
// whole blocks between from a sparse table of each block's shallowest.
struct GapMinima {
    static constexpr int block = 32;
    ThinVector<std::uint32_t> window;  // by gap
    ThinVector<int> blocks;  // level k: the shallowest of the 2^k blocks from each block
    int block_count = 0;
};

// Four children's boxes side by side in single precision, rounded outward,
// so that one ray meets all four with a few vector operations: first the
// low planes, then the high ones, axis by axis, four children to an axis;
// an unused slot is inverted and never met.
struct WideNode {
    alignas(16) float side[24];  // [side][axis][child]
    int child[4];  // >= 0: a wide node; < 0: the operand at position -child - 1
};

struct ChainPart;

// A node of the index. What only chains and differences keep is in its
// part (ChainPart), made when the build first writes to it: a leaf, as
// most nodes of a big scene are, reads the one shared empty part and is
// less than half the size it would be with its own.
struct Node {
    // A chain written as union ( a , b , c ) leans left, one written as
    // union ( a , union ( b , c ) ) right: each then folds from its end
    // with one list held, the common case made cheap.
    enum class Lean : unsigned char { left, right, neither };

    NodeKind kind = NodeKind::leaf;
    Lean lean = Lean::neither;
    bool left_to_right = true;     // which end the fold starts from
    // Whether testing pbox and nbox can ever say no: a box bounded nowhere cannot.
    bool pbox_useful = false, nbox_useful = false;
    bool tame = false;  // leaf: a sphere whose spans a guarded ray gets directly
    // An intersection that bounds a turned cylinder whose axis the index
    // does not guard, or a cone: its box dir_box (in its part) holds for
    // every ray that leans off that axis or keeps off the cone's asymptotic
    // directions (dir_tube: once built, its place in the dir table, the dir
    // tubes first, then the cones), its pbox and nbox for every ray.
    // dir_dependent: the node or one below it is such; then rules fixed at
    // build time do not read it as sorted.
    bool dir_dependent = false;
    int dir_tube = -1;
    int tube = -1;      // leaf: a turned cylinder's place among the builder's
    int cone = -1;      // leaf: a cone's or hyperboloid's place among the builder's
    int hint = -1;      // any_of: this chain's place in each group of hints
    int need = 1;       // pool lists from the node's position on
    int scratch = 0;    // ints of index scratch from the node's offset on
    int self = -1;  // this node's index
    const Shape* shape = nullptr;  // leaf: the leaf; extent: the extent node
    ThinVector<int> ops;          // node indices, in the written order
    // all_of bounding a turned cylinder: the distance test of its spans,
    // which the walks ask of every operand they visit.
    ThinVector<TubeTest> own_tube;
    // The fields every evaluation of a chain reads stay here too, so that
    // evaluating one reads no other record.
    ThinVector<Gap> gaps;         // any_of, all_of: between ops i and i + 1; minus: for ops[i + 1]
    ThinVector<int> live;         // every op position that can be non-empty, in order
    // nbox and pbox are met by the line whenever the list is not empty;
    // where the node is sorted, pbox also holds every point of every span
    // of its list.
    CullBox pbox, nbox;
    // extent: how far the shape's pbox keeps inside the part of space that
    // its bound holds for every guarded line; -infinity when unproven.
    double clearance = -unbounded;
    // How far from the origin (on any axis) a guarded ray may start for
    // every list the node gives it to be sorted, alternate from an entering
    // entry and hold only numbers, apart from what concatenations of
    // interleaving operands do (concat_gap); negative when no ray may. The
    // set reading of a list, and every rule that reads pbox as holding its
    // points, need it: a leaf whose crossings may overflow or not be numbers
    // has none, and neither has any node above it.
    double sorted_reach = -1.0;

    // An operand at a position whose box in this node's hierarchy holds
    // only off the axis of some dir tube.
    struct DirSlot {
        int tube;
        int pos;
    };

    // The part to read: the node's own, or the shared empty one.
    const ChainPart& part() const;
    // The part to write, made on first use.
    ChainPart& edit();
    bool has_part() const { return part_ != nullptr; }

private:
    std::unique_ptr<ChainPart> part_;
};

struct ChainPart {
    GapMinima rmq;                // any_of, all_of leaning neither way: for joining_gap
    // minus: the hierarchy holds leaf subtrahends by their pbox met with
    // the base's, which only lists within the base's pbox may rely on.
    bool meet = false;
    // any_of: only unions, and the least gap between concatenated operands
    // (-infinity when some are unbounded or touch), for the set reading of
    // the list that first hit and any hit rely on.
    bool union_only = false;
    // any_of taken away from a bounded base: the twin chain whose hierarchy
    // holds its operands' boxes within that base (union_within), or -1.
    int within = -1;
    ThinVector<WideNode> wide;  // the hierarchy; node 0 is its root
    ThinVector<int> loose;      // op positions not in the hierarchy that can be non-empty
    ThinVector<ChainSphere> spheres;  // any_of: by op position, when some are tame spheres
    ThinVector<int> met_before;  // minus, meet: how many such subtrahends before each position
    ThinVector<TubeTest> tube_tests;  // minus, meet: by position, when some are turned cylinders
    double concat_gap = unbounded;
    // any_of: a union of leaves with proven boxes, every concatenation
    // between operands apart by this much along some axis (-infinity when
    // not so): its lists are sorted for every guarded ray, and as a
    // subtrahend it may leave out operands away from the list so far.
    double clip_gap = -unbounded;
    CullBox dir_box;  // see Node::dir_tube
    ThinVector<Node::DirSlot> dir_uses;
    // any_of: the positions of the live operands that are not sorted for
    // every guarded ray, which the nearest hit and the shadow test check
    // before anything else when the ray starts beyond their reach; and by
    // position the reach of each operand (empty when none is one of them).
    ThinVector<int> unsorted;
    ThinVector<double> unsorted_reach;
};

// What every node without a part of its own reads.
inline constinit const ChainPart no_part{};

inline const ChainPart& Node::part() const { return part_ ? *part_ : no_part; }

inline ChainPart& Node::edit() {
    if (!part_) part_ = std::make_unique<ChainPart>();
    return *part_;
}

inline int floor_log2(int n) { return n <= 1 ? 0 : 31 - std::countl_zero(static_cast<unsigned>(n)); }

// The shallowest of gaps [lo, hi], hi - lo < 32, the leftmost of equals.
inline int window_shallowest(const GapMinima& q, int lo, int hi) {
    const int span = hi - lo;
    const std::uint32_t run = span >= 31 ? ~std::uint32_t{0} : (std::uint32_t{2} << span) - 1;
    // Never zero: bit 0, gap hi itself, is always set.
    const std::uint32_t m = q.window[static_cast<size_t>(hi)] & run;
    return hi - (31 - std::countl_zero(m));
}

// The combination that joins operands i < j once every operand between
// them is dropped: the shallowest gap between them, the leftmost of equals.
inline int joining_gap(const Node& n, const ChainPart& part, int i, int j) {
    const GapMinima& q = part.rmq;
    const int lo = i, hi = j - 1;
    if (hi - lo < GapMinima::block) return window_shallowest(q, lo, hi);
    auto depth = [&](int g) { return n.gaps[static_cast<size_t>(g)].depth; };
    // The rest of lo's block, the whole blocks after it, the start of hi's;
    // a later one wins only when shallower.
    int best = window_shallowest(q, lo, lo | (GapMinima::block - 1));
    const int first = lo / GapMinima::block + 1, last = hi / GapMinima::block - 1;
    if (first <= last) {
        const int k = floor_log2(last - first + 1);
        const size_t row = static_cast<size_t>(k) * static_cast<size_t>(q.block_count);
        const int a = q.blocks[row + static_cast<size_t>(first)];
        const int b = q.blocks[row + static_cast<size_t>(last - (1 << k) + 1)];
        const int m = depth(a) <= depth(b) ? a : b;
        if (depth(m) < depth(best)) best = m;
    }
    const int end = window_shallowest(q, hi & ~(GapMinima::block - 1), hi);
    return depth(end) < depth(best) ? end : best;
}

}  // namespace accel_detail

struct ShapeAccel {
    const Shape* root = nullptr;
    std::vector<accel_detail::Node> nodes;
    // The top opened up as flatten does, or -1: one hierarchy for the
    // nearest hit and shadow tests where nested chains would each need
    // their own walk.
    int flat = -1;
    int chains = 0;  // any_of nodes, each with a hint per group
    int top = 0;
    double reach = 0.0;
    // The least squared length of a ray's direction across each axis
    // (dy² + dz² for x, and so on) for which the boxes of the cylinders
    // along that axis hold; 0 where there are none. Rays nearer to an axis
    // skip no operand.
    double axis_guard[3] = {0.0, 0.0, 0.0};
    // The same for the turned cylinders whose boxes a difference relies on,
    // and the largest margin a ray may have for those boxes to hold: rays
    // from farther off skip no operand.
    std::vector<accel_detail::AxisGuard> tube_guards;
    double tube_margin = accel_detail::unbounded;
    // How far out on any axis a ray may start and skip operands: as far as
    // every proof relied on allows.
    double start_limit = accel_detail::far_reach;
    // What the hierarchies' single-precision boxes are kept relative to;
    // with relative set, the scene's centre, and its size and distance from
    // the origin on any axis, from which rays' margins are reckoned.
    double origin[3] = {0.0, 0.0, 0.0};
    bool relative = false;
    double size = 0.0, place = 0.0;
    // tight: every box relied on is a sphere's, an axis slab's or an axis
    // half-space's, whose roundings are known closely enough for a margin
    // that grows with the square of a ray's distance over the least radius
    // (Ray says how), far smaller than the usual one for a start far away.
    // The hull of the leaves' boxes, its centre and half its widest side.
    bool tight = false;
    double hull_centre[3] = {0.0, 0.0, 0.0};
    double hull_size = 0.0, hull_place = 0.0;
    double least_radius = accel_detail::unbounded;  // of the spheres with boxes
    double least_normal = accel_detail::unbounded;  // of the half-spaces with boxes
    // 7.5 eps / least_radius and 1e-10 / least_normal, each rounded up by
    // more than its own rounding, so that a ray's margin takes products
    // where it took quotients and is never smaller for it.
    double radius_rate = 0.0, normal_rate = 0.0;
    // The operands rays along each cell of directions must visit whatever
    // their boxes say.
    accel_detail::DirTable dirs;
    // The directions rays must keep off for the boxes of the cones and
    // hyperboloids relied on to hold: rays along them skip no operand.
    accel_detail::DirectionTable directions;
    bool opaque = false;
    AccelSizes sizes{};
};
