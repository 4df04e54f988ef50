// The records of a shape index: its nodes, the hierarchies of their
// operands' boxes, and the index itself. Shared by the code that builds an
// index and the code that answers rays with it; nothing here is for other
// callers.
#pragma once

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <vector>

#include "geometry/accel/accel.h"
#include "geometry/accel/cull_box.h"
#include "geometry/accel/direction_guard.h"
#include "geometry/solid.h"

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

// A chain operand that is a tame sphere, copied beside the chain so that a
// walk reads it without going through its node and shape.
struct ChainSphere {
    Sphere sphere;
    const Shape* shape = nullptr;  // null: the operand is not one
};

enum class NodeKind {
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

// count > 0: a leaf holding items[first, first + count); otherwise the
// children follow at this index + 1 and at right.
struct BvhNode {
    CullBox box;
    int first = 0;
    int count = 0;
    int right = 0;
};

// Four children's boxes side by side in single precision, rounded outward,
// so that one ray meets all four with a few vector operations: first the
// low planes, then the high ones, axis by axis, four children to an axis;
// an unused slot is inverted and never met.
struct WideNode {
    alignas(16) float side[24];  // [side][axis][child]
    int child[4];  // >= 0: a wide node; < 0: the operand at position -child - 1
};

struct Node {
    NodeKind kind = NodeKind::leaf;
    const Shape* shape = nullptr;  // leaf: the leaf; extent: the extent node
    std::vector<int> ops;          // node indices, in the written order
    std::vector<Gap> gaps;         // any_of, all_of: between ops i and i + 1; minus: for ops[i + 1]
    std::vector<int> rmq;          // shallowest gap of every power-of-two run, level by level
    bool left_to_right = true;     // which end the fold starts from
    // A chain written as union ( a , b , c ) leans left, one written as
    // union ( a , union ( b , c ) ) right: each then folds from its end
    // with one list held, the common case made cheap.
    enum class Lean { left, right, neither } lean = Lean::neither;
    std::vector<WideNode> wide;  // the hierarchy; node 0 is its root
    std::vector<int> bvh_items;  // op positions with bounded pboxes
    std::vector<int> loose;      // other op positions that can be non-empty
    std::vector<int> live;       // every op position that can be non-empty, in order
    std::vector<ChainSphere> spheres;  // any_of: by op position, when some are tame spheres
    // minus: the hierarchy holds leaf subtrahends by their pbox met with
    // the base's, which only lists within the base's pbox may rely on.
    bool meet = false;
    std::vector<int> met_before;  // minus, meet: how many such subtrahends before each position
    std::vector<TubeTest> tube_tests;  // minus, meet: by position, when some are turned cylinders
    // pbox holds every point of every span of the node's list; nbox is met
    // by the line whenever the list is not empty.
    CullBox pbox, nbox;
    // Whether testing them can ever say no: a box bounded nowhere cannot.
    bool pbox_useful = false, nbox_useful = false;
    // any_of: only unions, and the least gap between concatenated operands
    // (-infinity when some are unbounded or touch), for the set reading of
    // the list that first hit and any hit rely on.
    bool union_only = false;
    double concat_gap = unbounded;
    // any_of: a union of leaves with proven boxes, every concatenation
    // between operands apart by this much along some axis (-infinity when
    // not so): its lists are sorted for every guarded ray, and as a
    // subtrahend it may leave out operands away from the list so far.
    double clip_gap = -unbounded;
    // any_of taken away from a bounded base: the twin chain whose hierarchy
    // holds its operands' boxes within that base (union_within), or -1.
    int within = -1;
    // extent: how far the shape's pbox keeps inside the part of space that
    // its bound holds for every guarded line; -infinity when unproven.
    double clearance = -unbounded;
    int tube = -1;      // leaf: a turned cylinder's place among the builder's
    int cone = -1;      // leaf: a cone's or hyperboloid's place among the builder's
    int hint = -1;      // any_of: this chain's place in each group of hints
    bool tame = false;  // leaf: a sphere whose spans a guarded ray gets directly
    int need = 1;       // pool lists from the node's position on
    int scratch = 0;    // ints of index scratch from the node's offset on
};

inline int floor_log2(int n) {
    int k = 0;
    while ((2 << k) <= n) ++k;
    return k;
}

// The combination that joins operands i < j once every operand between
// them is dropped: the shallowest gap between them.
inline int joining_gap(const Node& n, int i, int j) {
    int len = j - i;
    int k = floor_log2(len);
    size_t row = static_cast<size_t>(k) * n.gaps.size();
    int a = n.rmq[row + static_cast<size_t>(i)];
    int b = n.rmq[row + static_cast<size_t>(j - (1 << k))];
    return n.gaps[static_cast<size_t>(a)].depth <= n.gaps[static_cast<size_t>(b)].depth ? a : b;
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
    // The directions rays must keep off for the boxes of the cones and
    // hyperboloids relied on to hold, and the axes of the turned cylinders
    // when there are more than a ray tests one by one: rays along them
    // skip no operand.
    accel_detail::DirectionTable directions;
    bool opaque = false;
    AccelSizes sizes{};
};
