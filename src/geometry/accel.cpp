#include "geometry/accel.h"

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "geometry/extent.h"
#include "geometry/span.h"

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Only rays whose start lies this close to the origin, with a unit
// direction, may skip operands; any other ray folds over all of them. The
// solvers' errors are bounded only there.
constexpr double guard_start = 1e4;
// Leaves get finite boxes only within these ranges: beyond them, or with a
// tiny normal, the solvers' absolute thresholds can report crossings far
// from the solid (a plane of normal 1e-12 is "parallel" to every ray).
constexpr double solid_reach = 1e4;
constexpr double coefficient_min = 1e-3;
constexpr double coefficient_max = 1e3;
// Boxes grow by margin_rate (1 + |start| + reach) for each ray: far more
// than the rounding of any crossing the solvers report inside the ranges.
constexpr double margin_rate = 4e-6;
// The box test multiplies by 1 / dir; a zero component gets this instead,
// which keeps the products finite and the answer on the safe side.
constexpr double zero_inverse = 1e300;

// Axis-aligned; infinite coordinates where the node is unbounded. A box
// inverted on some axis holds nothing once it is grown by less than half
// the inversion.
struct CullBox {
    double side[2][3] = {{-unbounded, -unbounded, -unbounded}, {unbounded, unbounded, unbounded}};
    double* lo() { return side[0]; }
    double* hi() { return side[1]; }
    const double* lo() const { return side[0]; }
    const double* hi() const { return side[1]; }
};

bool box_bounded(const CullBox& b) {
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(b.lo()[a]) || !std::isfinite(b.hi()[a])) return false;
    return true;
}

bool box_useful(const CullBox& b) {
    for (int a = 0; a < 3; ++a)
        if (std::isfinite(b.lo()[a]) || std::isfinite(b.hi()[a])) return true;
    return false;
}

CullBox box_hull(const CullBox& l, const CullBox& r) {
    CullBox b;
    for (int a = 0; a < 3; ++a) {
        b.lo()[a] = std::min(l.lo()[a], r.lo()[a]);
        b.hi()[a] = std::max(l.hi()[a], r.hi()[a]);
    }
    return b;
}

CullBox box_meet(const CullBox& l, const CullBox& r) {
    CullBox b;
    for (int a = 0; a < 3; ++a) {
        b.lo()[a] = std::max(l.lo()[a], r.lo()[a]);
        b.hi()[a] = std::min(l.hi()[a], r.hi()[a]);
    }
    return b;
}

// Smaller is better: fewer unbounded axes first, then a smaller size.
double box_cost(const CullBox& b) {
    double cost = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (!std::isfinite(b.lo()[a]) || !std::isfinite(b.hi()[a]))
            cost += 1e300;
        else if (b.hi()[a] > b.lo()[a])
            cost += b.hi()[a] - b.lo()[a];
        else
            return -1.0;  // inverted: nothing can lie in it
    }
    return cost;
}

const CullBox& box_better(const CullBox& l, const CullBox& r) {
    return box_cost(r) < box_cost(l) ? r : l;
}

// Gap between two bounded boxes along the axis that separates them most;
// negative when they touch or overlap, -infinity when either is unbounded.
double box_separation(const CullBox& l, const CullBox& r) {
    if (!box_bounded(l) || !box_bounded(r)) return -unbounded;
    double gap = -unbounded;
    for (int a = 0; a < 3; ++a) gap = std::max({gap, l.lo()[a] - r.hi()[a], r.lo()[a] - l.hi()[a]});
    return gap;
}

bool within(double v, double reach) { return std::fabs(v) <= reach; }
bool coefficient_ok(double c) {
    return std::fabs(c) >= coefficient_min && std::fabs(c) <= coefficient_max;
}

// The single axis a plane's or slab's normal lies along, or -1.
int normal_axis(double a, double b, double c) {
    if (b == 0.0 && c == 0.0 && a != 0.0) return 0;
    if (a == 0.0 && c == 0.0 && b != 0.0) return 1;
    if (a == 0.0 && b == 0.0 && c != 0.0) return 2;
    return -1;
}

double axis_coefficient(int axis, double a, double b, double c) {
    return axis == 0 ? a : axis == 1 ? b : c;
}

enum class LeafBox { everywhere, bounded, never };

// The box that holds every crossing the solver reports for a guarded ray,
// where that is proven; otherwise the whole of space.
LeafBox leaf_cull_box(const Shape& leaf, CullBox& box) {
    box = CullBox{};
    switch (leaf.kind) {
        case ShapeKind::plane: {
            const Plane& p = leaf.solid.plane;
            if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0)
                return p.d <= 0.0 ? LeafBox::everywhere : LeafBox::never;
            int axis = normal_axis(p.a, p.b, p.c);
            if (axis < 0) return LeafBox::everywhere;
            double n = axis_coefficient(axis, p.a, p.b, p.c);
            double bound = -p.d / n;
            if (!coefficient_ok(n) || !within(bound, solid_reach)) return LeafBox::everywhere;
            if (n < 0.0)
                box.lo()[axis] = bound;
            else
                box.hi()[axis] = bound;
            return LeafBox::bounded;
        }
        case ShapeKind::biplane: {
            const Biplane& p = leaf.solid.biplane;
            if (!(-p.d1 < -p.d2)) return LeafBox::never;
            if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0)
                return (p.d1 > 0.0 && p.d2 <= 0.0) ? LeafBox::everywhere : LeafBox::never;
            int axis = normal_axis(p.a, p.b, p.c);
            if (axis < 0) return LeafBox::everywhere;
            double n = axis_coefficient(axis, p.a, p.b, p.c);
            double lo = n < 0.0 ? -p.d2 / n : -p.d1 / n;
            double hi = n < 0.0 ? -p.d1 / n : -p.d2 / n;
            if (!coefficient_ok(n) || !within(lo, solid_reach) || !within(hi, solid_reach))
                return LeafBox::everywhere;
            box.lo()[axis] = lo;
            box.hi()[axis] = hi;
            return LeafBox::bounded;
        }
        case ShapeKind::sphere: {
            const Sphere& s = leaf.solid.sphere;
            double r = std::fabs(s.radius);
            const double c[3] = {s.centre.x, s.centre.y, s.centre.z};
            if (!within(r, solid_reach)) return LeafBox::everywhere;
            for (int a = 0; a < 3; ++a)
                if (!within(c[a], solid_reach)) return LeafBox::everywhere;
            for (int a = 0; a < 3; ++a) {
                box.lo()[a] = c[a] - r;
                box.hi()[a] = c[a] + r;
            }
            return LeafBox::bounded;
        }
        case ShapeKind::quad:
        case ShapeKind::union_:
        case ShapeKind::isect:
        case ShapeKind::diff:
        case ShapeKind::sdiff:
        case ShapeKind::extent: break;
    }
    return LeafBox::everywhere;
}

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
    // extent: how far the shape's pbox keeps inside the part of space that
    // its bound holds for every guarded line; -infinity when unproven.
    double clearance = -unbounded;
    int hint = -1;    // any_of: this chain's place in each group of hints
    bool tame = false;  // leaf: a sphere whose spans a guarded ray gets directly
    int need = 1;     // pool lists from the node's position on
    int scratch = 0;  // ints of index scratch from the node's offset on
};

bool is_any_of(ShapeKind k) { return k == ShapeKind::union_ || k == ShapeKind::sdiff; }
bool is_all_of(ShapeKind k) { return k == ShapeKind::isect; }

// The operands of the chain under top, in order, and the combinations
// between them; iterative, since chains may be thousands deep.
void gather(const Shape& top, bool (*member)(ShapeKind), std::vector<const Shape*>& ops,
            std::vector<Gap>& gaps) {
    struct Item {
        const Shape* s;
        int depth;
        bool visited;
    };
    std::vector<Item> stack{{&top, 0, false}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        if (!member(it.s->kind)) {
            ops.push_back(it.s);
        } else if (it.visited) {
            gaps.push_back({it.s, it.depth});
        } else {
            stack.push_back({it.s->right.get(), it.depth + 1, false});
            stack.push_back({it.s, it.depth, true});
            stack.push_back({it.s->left.get(), it.depth + 1, false});
        }
    }
}

int floor_log2(int n) {
    int k = 0;
    while ((2 << k) <= n) ++k;
    return k;
}

void build_rmq(Node& n) {
    int count = static_cast<int>(n.gaps.size());
    int levels = floor_log2(count) + 1;
    n.rmq.assign(static_cast<size_t>(levels) * static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) n.rmq[static_cast<size_t>(i)] = i;
    for (int k = 1; k < levels; ++k) {
        int half = 1 << (k - 1);
        size_t row = static_cast<size_t>(k) * static_cast<size_t>(count);
        size_t prev = row - static_cast<size_t>(count);
        for (int i = 0; i + (1 << k) <= count; ++i) {
            int a = n.rmq[prev + static_cast<size_t>(i)];
            int b = n.rmq[prev + static_cast<size_t>(i + half)];
            n.rmq[row + static_cast<size_t>(i)] =
                n.gaps[static_cast<size_t>(a)].depth <= n.gaps[static_cast<size_t>(b)].depth ? a : b;
        }
    }
}

// The combination that joins operands i < j once every operand between
// them is dropped: the shallowest gap between them.
int joining_gap(const Node& n, int i, int j) {
    int len = j - i;
    int k = floor_log2(len);
    size_t row = static_cast<size_t>(k) * n.gaps.size();
    int a = n.rmq[row + static_cast<size_t>(i)];
    int b = n.rmq[row + static_cast<size_t>(j - (1 << k))];
    return n.gaps[static_cast<size_t>(a)].depth <= n.gaps[static_cast<size_t>(b)].depth ? a : b;
}

// Pool lists a fold over every operand needs in one direction: before
// operand a is evaluated, one list is held for each group still waiting
// for its partner; a combination needs a scratch list above the two it
// joins.
int fold_need(const std::vector<int>& op_need, const std::vector<Gap>& gaps, bool left_to_right) {
    int n = static_cast<int>(op_need.size());
    std::vector<int> pending;
    int need = 0;
    for (int a = 0; a < n; ++a) {
        int idx = left_to_right ? a : n - 1 - a;
        if (a > 0) {
            int g = left_to_right ? idx - 1 : idx;
            while (!pending.empty() && gaps[static_cast<size_t>(pending.back())].depth >
                                           gaps[static_cast<size_t>(g)].depth)
                pending.pop_back();
            pending.push_back(g);
        }
        need = std::max(need, static_cast<int>(pending.size()) +
                                  std::max(op_need[static_cast<size_t>(idx)], 2));
    }
    return need;
}

struct Builder {
    std::vector<Node>& nodes;
    int build(const Shape& s);
    int build_leaf(const Shape& s);
    int build_chain(const Shape& s, NodeKind kind);
    int build_minus(const Shape& s);
    int build_extent(const Shape& s);
    int make_never(const Shape& s) {
        Node n;
        n.kind = NodeKind::never;
        n.shape = &s;
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }
    const Node& at(int i) const { return nodes[static_cast<size_t>(i)]; }
};

double box_area(const CullBox& b) {
    double x = b.hi()[0] - b.lo()[0], y = b.hi()[1] - b.lo()[1], z = b.hi()[2] - b.lo()[2];
    return x * y + y * z + z * x;
}

// A binary hierarchy, one operand per leaf; widened below.
void build_binary(std::vector<BvhNode>& bvh, Node& n, const std::vector<Node>& nodes, int first,
                  int count) {
    auto pbox_of = [&](int pos) -> const CullBox& {
        return nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].pbox;
    };
    int index = static_cast<int>(bvh.size());
    bvh.push_back(BvhNode{});
    CullBox box = pbox_of(n.bvh_items[static_cast<size_t>(first)]);
    for (int i = 1; i < count; ++i)
        box = box_hull(box, pbox_of(n.bvh_items[static_cast<size_t>(first + i)]));
    bvh[static_cast<size_t>(index)].box = box;
    if (count == 1) {
        bvh[static_cast<size_t>(index)].first = first;
        bvh[static_cast<size_t>(index)].count = 1;
        return;
    }
    // The split with the least surface area heuristic cost, on the axis
    // where it is least; no side smaller than an eighth, so that the
    // hierarchy stays shallow whatever the scene.
    auto begin = n.bvh_items.begin() + first;
    const int least = std::max(1, count / 8);
    int best_axis = 0, best_split = count / 2;
    double best_cost = std::numeric_limits<double>::infinity();
    std::vector<double> right_area(static_cast<size_t>(count));
    for (int axis = 0; axis < 3; ++axis) {
        auto centre = [&](int pos) { return pbox_of(pos).lo()[axis] + pbox_of(pos).hi()[axis]; };
        // Ties broken by position, so that the build is the same everywhere.
        std::sort(begin, begin + count, [&](int l, int r) {
            double cl = centre(l), cr = centre(r);
            return cl < cr || (cl == cr && l < r);
        });
        CullBox acc = pbox_of(n.bvh_items[static_cast<size_t>(first + count - 1)]);
        for (int i = count - 1; i >= 1; --i) {
            acc = box_hull(acc, pbox_of(n.bvh_items[static_cast<size_t>(first + i)]));
            right_area[static_cast<size_t>(i)] = box_area(acc);
        }
        acc = pbox_of(n.bvh_items[static_cast<size_t>(first)]);
        for (int k = 1; k < count; ++k) {
            if (k > 1) acc = box_hull(acc, pbox_of(n.bvh_items[static_cast<size_t>(first + k - 1)]));
            if (k < least || count - k < least) continue;
            double cost = box_area(acc) * k + right_area[static_cast<size_t>(k)] * (count - k);
            if (cost < best_cost) {
                best_cost = cost;
                best_axis = axis;
                best_split = k;
            }
        }
    }
    auto centre = [&](int pos) { return pbox_of(pos).lo()[best_axis] + pbox_of(pos).hi()[best_axis]; };
    std::sort(begin, begin + count, [&](int l, int r) {
        double cl = centre(l), cr = centre(r);
        return cl < cr || (cl == cr && l < r);
    });
    build_binary(bvh, n, nodes, first, best_split);
    bvh[static_cast<size_t>(index)].right = static_cast<int>(bvh.size());
    build_binary(bvh, n, nodes, first + best_split, count - best_split);
}

// The nearest float on the far side of x, for boxes and bounds that must
// only grow when they lose precision.
float round_down(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) > x) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

float round_up(double x) {
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The same for the bounds of a walk, once per node visited: one float
// step further whatever the rounding did, which is on the safe side.
float widen_up(double x) {
    float f = static_cast<float>(x);
    return f < std::numeric_limits<float>::max() ? f + std::fabs(f) * 1.2e-7f + 1e-30f : f;
}

float widen_down(double x) {
    float f = static_cast<float>(x);
    return f > -std::numeric_limits<float>::max() ? f - std::fabs(f) * 1.2e-7f - 1e-30f : f;
}

// Up to four descendants of binary node b as the children of a new wide
// node: the largest inner one is opened until there are four.
int widen(const std::vector<BvhNode>& bvh, int b, Node& n) {
    int kids[4];
    int count = 0;
    const BvhNode& top = bvh[static_cast<size_t>(b)];
    if (top.count > 0) {
        kids[count++] = b;
    } else {
        kids[count++] = b + 1;
        kids[count++] = top.right;
        while (count < 4) {
            int open = -1;
            for (int i = 0; i < count; ++i) {
                const BvhNode& k = bvh[static_cast<size_t>(kids[i])];
                if (k.count == 0 && (open < 0 || box_area(k.box) > box_area(bvh[static_cast<size_t>(kids[open])].box)))
                    open = i;
            }
            if (open < 0) break;
            int inner = kids[open];
            kids[open] = inner + 1;
            kids[count++] = bvh[static_cast<size_t>(inner)].right;
        }
    }
    int index = static_cast<int>(n.wide.size());
    n.wide.push_back(WideNode{});
    for (int i = 0; i < 4; ++i) {
        WideNode& w = n.wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = std::numeric_limits<float>::infinity();
            w.side[12 + a * 4 + i] = -std::numeric_limits<float>::infinity();
        }
        w.child[i] = 0;
    }
    for (int i = 0; i < count; ++i) {
        const BvhNode& k = bvh[static_cast<size_t>(kids[i])];
        int child = k.count > 0 ? -(n.bvh_items[static_cast<size_t>(k.first)] + 1) : widen(bvh, kids[i], n);
        WideNode& w = n.wide[static_cast<size_t>(index)];
        for (int a = 0; a < 3; ++a) {
            w.side[a * 4 + i] = round_down(k.box.lo()[a]);
            w.side[12 + a * 4 + i] = round_up(k.box.hi()[a]);
        }
        w.child[i] = child;
    }
    return index;
}

// Sorts the live operands into the hierarchy or the loose list.
void index_operands(Node& n, const std::vector<Node>& nodes) {
    for (int pos : n.live) {
        if (box_bounded(nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].pbox))
            n.bvh_items.push_back(pos);
        else
            n.loose.push_back(pos);
    }
    if (n.bvh_items.empty()) return;
    std::vector<BvhNode> binary;
    build_binary(binary, n, nodes, 0, static_cast<int>(n.bvh_items.size()));
    widen(binary, 0, n);
}

int Builder::build(const Shape& s) {
    switch (s.kind) {
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad: return build_leaf(s);
        case ShapeKind::union_:
        case ShapeKind::sdiff: return build_chain(s, NodeKind::any_of);
        case ShapeKind::isect: return build_chain(s, NodeKind::all_of);
        case ShapeKind::diff: return build_minus(s);
        case ShapeKind::extent: return build_extent(s);
    }
    return make_never(s);
}

int Builder::build_leaf(const Shape& s) {
    Node n;
    n.shape = &s;
    LeafBox kind = leaf_cull_box(s, n.pbox);
    if (kind == LeafBox::never) return make_never(s);
    if (s.kind == ShapeKind::sphere) {
        const Sphere& sp = s.solid.sphere;
        n.tame = tame_value(sp.centre.x) && tame_value(sp.centre.y) && tame_value(sp.centre.z) &&
                 tame_value(sp.radius);
    }
    n.nbox = n.pbox;
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The hull of the pboxes of the chain's subtree at s, operands taken in
// order from next; the least gap between concatenated operands goes to gap.
CullBox concat_walk(const Shape& s, const Builder& b, const Node& n, size_t& next, double& gap) {
    if (!is_any_of(s.kind)) return b.at(n.ops[next++]).pbox;
    CullBox l = concat_walk(*s.left, b, n, next, gap);
    CullBox r = concat_walk(*s.right, b, n, next, gap);
    if (!s.overlap) gap = std::min(gap, box_separation(l, r));
    return box_hull(l, r);
}

int Builder::build_chain(const Shape& s, NodeKind kind) {
    bool (*member)(ShapeKind) = kind == NodeKind::any_of ? is_any_of : is_all_of;
    std::vector<const Shape*> operands;
    Node n;
    n.kind = kind;
    n.shape = &s;
    gather(s, member, operands, n.gaps);
    // An intersection without overlap is empty, and so is every
    // intersection above it.
    if (kind == NodeKind::all_of) {
        for (const Gap& g : n.gaps)
            if (!g.node->overlap) return make_never(s);
    }
    for (const Shape* op : operands) n.ops.push_back(build(*op));

    std::vector<int> op_need;
    int op_scratch = 0;
    bool first = true;
    for (size_t i = 0; i < n.ops.size(); ++i) {
        const Node& op = at(n.ops[i]);
        op_need.push_back(op.need);
        op_scratch = std::max(op_scratch, op.scratch);
        if (op.kind == NodeKind::never) {
            if (kind == NodeKind::all_of) return make_never(s);
            continue;
        }
        n.live.push_back(static_cast<int>(i));
        if (kind == NodeKind::any_of) {
            n.pbox = first ? op.pbox : box_hull(n.pbox, op.pbox);
            n.nbox = first ? op.nbox : box_hull(n.nbox, op.nbox);
        } else {
            n.pbox = first ? op.pbox : box_meet(n.pbox, op.pbox);
            n.nbox = first ? op.nbox : box_better(n.nbox, op.nbox);
        }
        first = false;
    }
    if (n.live.empty()) return make_never(s);
    n.nbox = box_better(n.nbox, n.pbox);

    build_rmq(n);
    int ltr = fold_need(op_need, n.gaps, true);
    int rtl = fold_need(op_need, n.gaps, false);
    n.left_to_right = ltr <= rtl;
    n.need = std::min(ltr, rtl);
    {
        const int last = static_cast<int>(n.gaps.size()) - 1;
        bool left = true, right = true;
        for (int i = 0; i <= last; ++i) {
            left = left && n.gaps[static_cast<size_t>(i)].depth == last - i;
            right = right && n.gaps[static_cast<size_t>(i)].depth == i;
        }
        if (left && n.left_to_right) n.lean = Node::Lean::left;
        if (right && !n.left_to_right) n.lean = Node::Lean::right;
    }
    // Room for the operands a ray meets and for the gaps of the fold.
    n.scratch = 2 * static_cast<int>(n.ops.size()) + op_scratch;

    if (kind == NodeKind::any_of) {
        n.union_only = true;
        for (const Gap& g : n.gaps)
            if (g.node->kind != ShapeKind::union_) n.union_only = false;
        if (n.union_only) {
            size_t next = 0;
            concat_walk(s, *this, n, next, n.concat_gap);
        }
        index_operands(n, nodes);
    }
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

int Builder::build_minus(const Shape& s) {
    std::vector<const Shape*> spine;
    const Shape* base = &s;
    while (base->kind == ShapeKind::diff) {
        spine.push_back(base);
        base = base->left.get();
    }
    std::reverse(spine.begin(), spine.end());
    Node n;
    n.kind = NodeKind::minus;
    n.shape = &s;
    n.ops.push_back(build(*base));
    const Node& b = at(n.ops[0]);
    if (b.kind == NodeKind::never) return make_never(s);
    int need = b.need;
    int op_scratch = b.scratch;
    n.pbox = b.pbox;
    n.nbox = box_better(b.nbox, b.pbox);
    for (const Shape* node : spine) {
        // Without overlap the subtrahend is never intersected at all.
        if (!node->overlap) continue;
        int op = build(*node->right);
        n.ops.push_back(op);
        n.gaps.push_back({node, 0});
        const Node& sub = at(op);
        need = std::max(need, 1 + std::max(sub.need, 2));
        op_scratch = std::max(op_scratch, sub.scratch);
        if (sub.kind != NodeKind::never) n.live.push_back(static_cast<int>(n.ops.size()) - 1);
    }
    n.need = need;
    n.scratch = static_cast<int>(n.ops.size()) + op_scratch;
    index_operands(n, nodes);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The part of space through which every guarded line meets every span of
// the bound: for axis slabs and axis half-spaces and their intersections,
// their own box. False for other bounds.
bool inner_box(const Builder& b, int bound, CullBox& inner) {
    const Node& n = b.at(bound);
    auto leaf_inner = [](const Node& leaf, CullBox& box) {
        if (leaf.kind != NodeKind::leaf) return false;
        ShapeKind k = leaf.shape->kind;
        if (k != ShapeKind::plane && k != ShapeKind::biplane) return false;
        // A slab or half-space with a proven box: bounded on one axis only.
        int bounded_sides = 0;
        for (int a = 0; a < 3; ++a) bounded_sides += std::isfinite(leaf.pbox.lo()[a]) + std::isfinite(leaf.pbox.hi()[a]);
        if (bounded_sides == 0) return false;
        box = leaf.pbox;
        return true;
    };
    if (n.kind == NodeKind::leaf) return leaf_inner(n, inner);
    if (n.kind != NodeKind::all_of) return false;
    inner = CullBox{};
    for (int op : n.ops) {
        CullBox box;
        if (!leaf_inner(b.at(op), box)) return false;
        inner = box_meet(inner, box);
    }
    return true;
}

int Builder::build_extent(const Shape& s) {
    Node n;
    n.kind = NodeKind::extent;
    n.shape = &s;
    n.ops.push_back(build(*s.left));
    n.ops.push_back(build(*s.right));
    const Node& shape = at(n.ops[0]);
    const Node& bound = at(n.ops[1]);
    if (shape.kind == NodeKind::never || bound.kind == NodeKind::never) return make_never(s);
    n.pbox = shape.pbox;
    n.nbox = box_better(box_better(bound.nbox, shape.nbox), shape.pbox);
    n.need = std::max(shape.need, bound.need);
    n.scratch = std::max(shape.scratch, bound.scratch);
    CullBox inner;
    if (box_bounded(shape.pbox) && inner_box(*this, n.ops[1], inner)) {
        double clear = unbounded;
        for (int a = 0; a < 3; ++a) {
            clear = std::min(clear, shape.pbox.lo()[a] - inner.lo()[a]);
            clear = std::min(clear, inner.hi()[a] - shape.pbox.hi()[a]);
        }
        n.clearance = clear;
    }
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// The largest finite coordinate of any leaf's box: the margin grows with it.
double leaf_reach(const std::vector<Node>& nodes) {
    double reach = 0.0;
    for (const Node& n : nodes) {
        if (n.kind != NodeKind::leaf) continue;
        for (int a = 0; a < 3; ++a) {
            if (std::isfinite(n.pbox.lo()[a])) reach = std::max(reach, std::fabs(n.pbox.lo()[a]));
            if (std::isfinite(n.pbox.hi()[a])) reach = std::max(reach, std::fabs(n.pbox.hi()[a]));
        }
    }
    return reach;
}

bool all_leaves_opaque(const Shape& s) {
    if (shape_kind_is_leaf(s.kind)) return s.surface->kt == 0.0;
    return all_leaves_opaque(*s.left) && all_leaves_opaque(*s.right);
}

// The operands of the top's set reading with every union chain and every
// extent that holds its shape opened up, in the written order: read as
// sets, nested unions are one union, and such an extent is its shape.
// Ties still go to the later operand, which is the later one here too.
void flatten(const std::vector<Node>& nodes, int node, std::vector<int>& items, double& gap,
             double& clearance, bool& opened) {
    const Node& n = nodes[static_cast<size_t>(node)];
    if (n.kind == NodeKind::any_of && n.union_only) {
        gap = std::min(gap, n.concat_gap);
        for (int pos : n.live) {
            int op = n.ops[static_cast<size_t>(pos)];
            const Node& child = nodes[static_cast<size_t>(op)];
            opened = opened || child.kind == NodeKind::any_of || child.kind == NodeKind::extent;
            flatten(nodes, op, items, gap, clearance, opened);
        }
        return;
    }
    if (n.kind == NodeKind::extent && n.clearance > 0.0) {
        clearance = std::min(clearance, n.clearance);
        flatten(nodes, n.ops[0], items, gap, clearance, opened);
        return;
    }
    items.push_back(node);
}

}  // namespace

struct ShapeAccel {
    const Shape* root = nullptr;
    std::vector<Node> nodes;
    // The top opened up as flatten does, or -1: one hierarchy for the
    // nearest hit and shadow tests where nested chains would each need
    // their own walk.
    int flat = -1;
    int chains = 0;  // any_of nodes, each with a hint per group
    int top = 0;
    double reach = 0.0;
    bool opaque = false;
    AccelSizes sizes{};
};

void AccelDeleter::operator()(ShapeAccel* accel) const { delete accel; }

ShapeAccelPtr accel_build(const Shape& root) {
    ShapeAccelPtr accel(new ShapeAccel);
    accel->root = &root;
    Builder b{accel->nodes};
    accel->top = b.build(root);
    accel->reach = leaf_reach(accel->nodes);
    accel->opaque = all_leaves_opaque(root);
    const Node& built = accel->nodes[static_cast<size_t>(accel->top)];
    if (built.kind == NodeKind::any_of && built.union_only) {
        Node f;
        f.kind = NodeKind::any_of;
        f.shape = built.shape;
        f.union_only = true;
        f.pbox = built.pbox;
        f.nbox = built.nbox;
        f.clearance = unbounded;
        bool opened = false;
        flatten(accel->nodes, accel->top, f.ops, f.concat_gap, f.clearance, opened);
        if (opened) {
            for (size_t i = 0; i < f.ops.size(); ++i) f.live.push_back(static_cast<int>(i));
            index_operands(f, accel->nodes);
            accel->nodes.push_back(std::move(f));
            accel->flat = static_cast<int>(accel->nodes.size()) - 1;
        }
    }
    for (Node& n : accel->nodes) {
        if (n.kind == NodeKind::any_of) n.hint = accel->chains++;
        n.pbox_useful = box_useful(n.pbox);
        n.nbox_useful = box_useful(n.nbox);
    }
    const Node& top = accel->nodes[static_cast<size_t>(accel->top)];
    accel->sizes = {top.need, count_isects(root), top.scratch};
    return accel;
}

AccelSizes accel_sizes(const ShapeAccel& accel) { return accel.sizes; }
const Shape& accel_root(const ShapeAccel& accel) { return *accel.root; }
bool accel_all_opaque(const ShapeAccel& accel) { return accel.opaque; }

bool accel_pool_init(const ShapeAccel& accel, IsectPool& pool) {
    try {
        pool.lists.clear();
        pool.lists.reserve(static_cast<size_t>(accel.sizes.lists));
        for (int k = 0; k < accel.sizes.lists; ++k) {
            std::unique_ptr<IsectList> list = new_isect_list(accel.sizes.capacity);
            if (!list) return false;
            pool.lists.push_back(std::move(list));
        }
        pool.scratch.assign(static_cast<size_t>(accel.sizes.scratch), 0);
        // Group 0 for nearest hits, then one per remembered light.
        pool.hints.assign(static_cast<size_t>(accel.chains) * (1 + accel_remembered_lights), -1);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    pool.accel = &accel;
    return true;
}

namespace {

// One ray against one index: the line, whether it may skip operands, and
// the pool it writes into.
struct Ray {
    const ShapeAccel& accel;
    Xyz start;
    Xyz dir;
    double s[3];
    double inv[3];
    double len2;  // dir's squared length
    double margin = 0.0;
    // Per axis, the side of a box the line meets first, and the start moved
    // so that the box test grows every box by the margin.
    int near_side[3];
    double near_start[3];
    double far_start[3];
    // The same in single precision, spread over four lanes for the wide
    // nodes, with where in a node each axis's near and far planes lie.
    __m128 near_start_4[3];
    __m128 far_start_4[3];
    __m128 inv_4[3];
    int near_plane[3];
    int far_plane[3];
    bool cull;
    std::unique_ptr<IsectList>* lists;
    int* scratch;
    int* hints = nullptr;  // the group this query reads and writes, if any
    double tmin = 0.0;

    Ray(const ShapeAccel& index, Xyz start_in, Xyz dir_in, IsectPool& pool, int group = -1)
        : accel(index), start(start_in), dir(dir_in), lists(pool.lists.data()),
          scratch(pool.scratch.data()) {
        if (group >= 0 && !pool.hints.empty())
            hints = pool.hints.data() + static_cast<size_t>(group) * static_cast<size_t>(index.chains);
        s[0] = start.x;
        s[1] = start.y;
        s[2] = start.z;
        len2 = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
        cull = tame_value(s[0]) && tame_value(s[1]) && tame_value(s[2]) && tame_direction(len2);
        // A ray that may not skip operands needs none of the rest.
        if (!cull) return;
        const double d[3] = {dir.x, dir.y, dir.z};
        double far = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])});
        margin = margin_rate * (1.0 + far + index.reach);
        for (int a = 0; a < 3; ++a) {
            inv[a] = d[a] == 0.0 ? zero_inverse : 1.0 / d[a];
            bool backwards = inv[a] < 0.0;
            near_side[a] = backwards ? 1 : 0;
            near_start[a] = backwards ? s[a] - margin : s[a] + margin;
            far_start[a] = backwards ? s[a] + margin : s[a] - margin;
            near_start_4[a] = _mm_set1_ps(static_cast<float>(near_start[a]));
            far_start_4[a] = _mm_set1_ps(static_cast<float>(far_start[a]));
            // Bounded, so that no product with a box plane overflows to a
            // not-a-number; the margin keeps the answer safe.
            inv_4[a] = _mm_set1_ps(static_cast<float>(std::clamp(inv[a], -1e30, 1e30)));
            near_plane[a] = (near_side[a] * 3 + a) * 4;
            far_plane[a] = ((1 - near_side[a]) * 3 + a) * 4;
        }
    }
    IsectList& list(int k) const { return *lists[k]; }
    const Node& node(int i) const { return accel.nodes[static_cast<size_t>(i)]; }
};

// The stretch [t0, t1] of the line inside the box grown by the margin;
// false when the line misses it. An inverted box is missed: its near plane
// lies beyond its far one.
bool line_meets(const Ray& r, const CullBox& b, double& t0, double& t1) {
    double lo = -unbounded, hi = unbounded;
    for (int a = 0; a < 3; ++a) {
        double u = (b.side[r.near_side[a]][a] - r.near_start[a]) * r.inv[a];
        double v = (b.side[1 - r.near_side[a]][a] - r.far_start[a]) * r.inv[a];
        lo = u > lo ? u : lo;
        hi = v < hi ? v : hi;
    }
    t0 = lo;
    t1 = hi;
    return lo <= hi;
}

bool line_meets(const Ray& r, const CullBox& b) {
    double t0, t1;
    return line_meets(r, b, t0, t1);
}

// Which of a wide node's children the line meets within [lo, hi]: bit i
// for child i, whose entry t goes to t0[i].
int children_met(const WideNode& w, const Ray& r, float lo, float hi, float* t0) {
    __m128 tlo = _mm_set1_ps(lo);
    __m128 thi = _mm_set1_ps(hi);
    const float* planes = w.side;
    for (int a = 0; a < 3; ++a) {
        __m128 u = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + r.near_plane[a]), r.near_start_4[a]),
                              r.inv_4[a]);
        __m128 v = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + r.far_plane[a]), r.far_start_4[a]),
                              r.inv_4[a]);
        tlo = _mm_max_ps(tlo, u);
        thi = _mm_min_ps(thi, v);
    }
    _mm_storeu_ps(t0, tlo);
    return _mm_movemask_ps(_mm_cmple_ps(tlo, thi));
}

constexpr float float_unbounded = std::numeric_limits<float>::infinity();

// False only when the node's list is provably empty for the line.
bool may_meet(const Ray& r, const Node& n) { return !n.nbox_useful || line_meets(r, n.nbox); }

// The same for the tree's top, where a chain's own hierarchy asks it anyway.
bool top_may_meet(const Ray& r, const Node& n) {
    if (n.kind == NodeKind::leaf) return true;
    if (n.kind == NodeKind::any_of && n.loose.empty()) return true;
    return may_meet(r, n);
}

void eval(int node, int pos, Ray& r, int sbase);

void leaf_spans(const Node& n, const Ray& r, SpanList& spans) {
    if (n.tame && r.cull)
        tame_sphere_spans(n.shape->solid.sphere, r.start, r.dir, r.len2, spans);
    else
        ray_spans(n.shape->kind, n.shape->solid, r.start, r.dir, spans);
}

void eval_leaf(const Node& n, int pos, Ray& r) {
    SpanList spans;
    leaf_spans(n, r, spans);
    IsectList& out = r.list(pos);
    out.count = spans.count;
    for (int i = 0; i < spans.count; ++i)
        out.isects[i] = Isect{spans.spans[i].t, n.shape, spans.spans[i].entering, 0};
}

void swap_lists(Ray& r, int a, int b) {
    if (a != b) std::swap(r.lists[a], r.lists[b]);
}

// The lists at l and r combined by node as the recursion combines its
// operands' lists; the result ends up at into (l or r); scratch is free.
void combine(const Shape& node, Ray& r, int l, int rr, int into, int scratch) {
    const IsectList& a = r.list(l);
    const IsectList& b = r.list(rr);
    enum class Take { left, right, nothing, merged, concatenated } take = Take::left;
    MergeRule rule = MergeRule::union_;
    switch (node.kind) {
        case ShapeKind::union_:
            take = !node.overlap               ? Take::concatenated
                   : list_is_empty(b)          ? Take::left
                   : list_is_whole_line(b)     ? Take::right
                                               : Take::merged;
            rule = MergeRule::union_;
            break;
        case ShapeKind::sdiff:
            take = !node.overlap ? Take::concatenated : list_is_empty(b) ? Take::left : Take::merged;
            rule = MergeRule::sdiff;
            break;
        case ShapeKind::isect:
            take = !node.overlap || list_is_empty(b) ? Take::nothing
                   : list_is_whole_line(b)            ? Take::left
                                                      : Take::merged;
            rule = MergeRule::isect;
            break;
        case ShapeKind::diff:
            take = !node.overlap || list_is_empty(b) ? Take::left
                   : list_is_whole_line(b)            ? Take::nothing
                                                      : Take::merged;
            rule = MergeRule::diff;
            break;
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad:
        case ShapeKind::extent: break;
    }
    switch (take) {
        case Take::left: swap_lists(r, into, l); return;
        case Take::right: swap_lists(r, into, rr); return;
        case Take::nothing: r.list(into).count = 0; return;
        case Take::merged: merge_lists(rule, a, b, r.list(scratch)); break;
        case Take::concatenated: concat_lists(a, b, r.list(scratch)); break;
    }
    swap_lists(r, into, scratch);
}

void sort_positions(int* p, int count) { std::sort(p, p + count); }

// The positions of the operands whose list may not be empty for the line,
// into out, in order; their number is returned.
int operands_met(const Node& n, const Ray& r, int* out) {
    int count = 0;
    if (!n.wide.empty()) {
        int stack[512];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const WideNode& w = n.wide[static_cast<size_t>(stack[--top])];
            float t0[4];
            int met = children_met(w, r, -float_unbounded, float_unbounded, t0);
            for (int i = 0; i < 4; ++i) {
                if (!(met & (1 << i))) continue;
                if (w.child[i] < 0)
                    out[count++] = -w.child[i] - 1;
                else
                    stack[top++] = w.child[i];
            }
        }
    }
    for (int pos : n.loose)
        if (may_meet(r, r.node(n.ops[static_cast<size_t>(pos)]))) out[count++] = pos;
    sort_positions(out, count);
    return count;
}

// Operands met folded into pos by their own combinations, in the tree's
// order of combining.
// A leaning chain folded from its end: the list so far at pos, each next
// operand at pos + 1, the two joined by the combination between them.
void eval_lean(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    const bool all = n.kind == NodeKind::all_of;
    const bool left = n.lean == Node::Lean::left;
    const int op_base = sbase + 2 * static_cast<int>(n.ops.size());
    int first = left ? met[0] : met[count - 1];
    eval(n.ops[static_cast<size_t>(first)], pos, r, op_base);
    for (int a = 1; a < count; ++a) {
        if (all && list_is_empty(r.list(pos))) return;
        int p = left ? met[a] : met[count - 1 - a];
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, op_base);
        if (left)
            combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        else
            combine(*n.gaps[static_cast<size_t>(p)].node, r, pos + 1, pos, pos, pos + 2);
    }
}

void eval_fold(const Node& n, const int* met, int count, int pos, Ray& r, int sbase) {
    if (count == 0) {
        r.list(pos).count = 0;
        return;
    }
    if (n.lean != Node::Lean::neither) {
        eval_lean(n, met, count, pos, r, sbase);
        return;
    }
    const bool all = n.kind == NodeKind::all_of;
    const int width = static_cast<int>(n.ops.size());
    int* pending = r.scratch + sbase + width;
    const int op_base = sbase + 2 * width;
    int held = 0, waiting = 0;
    auto join = [&](int g) {
        int upper = pos + held - 1, lower = pos + held - 2;
        int l = n.left_to_right ? lower : upper;
        int rr = n.left_to_right ? upper : lower;
        combine(*n.gaps[static_cast<size_t>(g)].node, r, l, rr, lower, pos + held);
        --held;
        return !(all && list_is_empty(r.list(lower)));
    };
    for (int a = 0; a < count; ++a) {
        int idx = n.left_to_right ? a : count - 1 - a;
        int p = met[idx];
        if (a > 0) {
            int prev = met[n.left_to_right ? idx - 1 : idx + 1];
            int g = joining_gap(n, std::min(prev, p), std::max(prev, p));
            while (waiting > 0 && n.gaps[static_cast<size_t>(pending[waiting - 1])].depth >
                                      n.gaps[static_cast<size_t>(g)].depth) {
                if (!join(pending[--waiting])) {
                    r.list(pos).count = 0;
                    return;
                }
            }
            pending[waiting++] = g;
        }
        eval(n.ops[static_cast<size_t>(p)], pos + held, r, op_base);
        ++held;
        // One empty operand empties a whole intersection.
        if (all && list_is_empty(r.list(pos + held - 1))) {
            r.list(pos).count = 0;
            return;
        }
    }
    while (waiting > 0) {
        if (!join(pending[--waiting])) {
            r.list(pos).count = 0;
            return;
        }
    }
}

void eval_any_of(const Node& n, int pos, Ray& r, int sbase) {
    if (!r.cull) {
        eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
        return;
    }
    int* met = r.scratch + sbase;
    int count = operands_met(n, r, met);
    eval_fold(n, met, count, pos, r, sbase);
}

void eval_all_of(const Node& n, int pos, Ray& r, int sbase) {
    if (r.cull) {
        for (int op : n.ops) {
            if (!may_meet(r, r.node(op))) {
                r.list(pos).count = 0;
                return;
            }
        }
    }
    eval_fold(n, n.live.data(), static_cast<int>(n.live.size()), pos, r, sbase);
}

void eval_minus(const Node& n, int pos, Ray& r, int sbase) {
    const int width = static_cast<int>(n.ops.size());
    eval(n.ops[0], pos, r, sbase + width);
    // Nothing taken away from nothing is nothing.
    if (list_is_empty(r.list(pos))) return;
    const int* met = n.live.data();
    int count = static_cast<int>(n.live.size());
    if (r.cull) {
        int* found = r.scratch + sbase;
        count = operands_met(n, r, found);
        met = found;
    }
    for (int i = 0; i < count; ++i) {
        int p = met[i];
        eval(n.ops[static_cast<size_t>(p)], pos + 1, r, sbase + width);
        combine(*n.gaps[static_cast<size_t>(p - 1)].node, r, pos, pos + 1, pos, pos + 2);
        if (list_is_empty(r.list(pos))) return;
    }
}

// The bound's crossings only decide whether to look further; when its box
// provably holds the shape with room to spare, they cannot say no.
bool bound_needed(const Node& n, const Ray& r) {
    return !(r.cull && n.clearance > 5.0 * r.margin);
}

void eval_extent(const Node& n, int pos, Ray& r, int sbase) {
    if (bound_needed(n, r)) {
        eval(n.ops[1], pos, r, sbase);
        if (list_is_empty(r.list(pos))) return;
    }
    eval(n.ops[0], pos, r, sbase);
}

void eval(int node, int pos, Ray& r, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::leaf: eval_leaf(n, pos, r); return;
        case NodeKind::never: r.list(pos).count = 0; return;
        case NodeKind::any_of: eval_any_of(n, pos, r, sbase); return;
        case NodeKind::all_of: eval_all_of(n, pos, r, sbase); return;
        case NodeKind::minus: eval_minus(n, pos, r, sbase); return;
        case NodeKind::extent: eval_extent(n, pos, r, sbase); return;
    }
}

// Increasing t (equal neighbours allowed) and no not-a-number: what the
// set reading of a list needs.
bool sorted_entries(const Isect* e, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::isnan(e[i].t)) return false;
        if (i > 0 && e[i].t < e[i - 1].t) return false;
    }
    return true;
}

// The first entry at or after tmin of a sorted list, as clip_list would
// make it entry 0: unknown when the line starts inside (that entry leaves).
HitAnswer first_of_list(const Isect* e, int count, double tmin, Isect& hit) {
    if (!sorted_entries(e, count)) return HitAnswer::unknown;
    for (int i = 0; i < count; ++i) {
        if (!(e[i].t >= tmin)) continue;
        if (!e[i].entering) return HitAnswer::unknown;
        hit = e[i];
        return HitAnswer::hit;
    }
    return HitAnswer::none;
}

// Whether a sorted list has a span reaching tmin that begins before d.
HitAnswer span_before(const Isect* e, int count, double tmin, double d) {
    if (!sorted_entries(e, count)) return HitAnswer::unknown;
    for (int i = 0; i + 1 < count; i += 2)
        if (e[i + 1].t >= tmin && e[i].t < d) return HitAnswer::hit;
    return HitAnswer::none;
}

// The same two for a leaf, straight from its spans.
bool sorted_spans(const SpanList& spans) {
    for (int i = 0; i < spans.count; ++i) {
        if (std::isnan(spans.spans[i].t)) return false;
        if (i > 0 && spans.spans[i].t < spans.spans[i - 1].t) return false;
    }
    return true;
}

HitAnswer first_of_leaf(const Node& n, const Ray& r, Isect& hit) {
    SpanList spans;
    leaf_spans(n, r, spans);
    // A tame sphere's two spans are in order and finite: nothing to check.
    if (!(n.tame && r.cull) && !sorted_spans(spans)) return HitAnswer::unknown;
    for (int i = 0; i < spans.count; ++i) {
        if (!(spans.spans[i].t >= r.tmin)) continue;
        if (!spans.spans[i].entering) return HitAnswer::unknown;
        hit = Isect{spans.spans[i].t, n.shape, 1, 0};
        return HitAnswer::hit;
    }
    return HitAnswer::none;
}

HitAnswer leaf_span_before(const Node& n, const Ray& r, double d) {
    SpanList spans;
    leaf_spans(n, r, spans);
    if (!(n.tame && r.cull) && !sorted_spans(spans)) return HitAnswer::unknown;
    for (int i = 0; i + 1 < spans.count; i += 2)
        if (spans.spans[i + 1].t >= r.tmin && spans.spans[i].t < d) return HitAnswer::hit;
    return HitAnswer::none;
}

// A chain whose list is the union of its operands' lists read as sets of
// spans: every combination a union, every concatenation between operands
// that cannot interleave.
bool reads_as_set(const Node& n, const Ray& r) {
    return n.union_only && n.concat_gap > 2.0 * r.margin;
}

// Visits the operands of a chain whose pbox stretch along the line reaches
// into [lo, hi], nearest box first; hi may shrink while the walk goes on.
// visit returns false to stop.
template <bool nearest_first, class Visit>
bool walk_chain(const Node& n, const Ray& r, double lo, const double& hi, Visit visit) {
    for (int pos : n.loose) {
        const Node& op = r.node(n.ops[static_cast<size_t>(pos)]);
        if (!may_meet(r, op)) continue;
        double t0, t1;
        if (op.pbox_useful && (!line_meets(r, op.pbox, t0, t1) || t1 < lo || t0 > hi)) continue;
        if (!visit(pos)) return false;
    }
    if (n.wide.empty()) return true;
    struct Entry {
        int child;
        float t0;
    };
    Entry stack[512];
    int top = 0;
    const float from = widen_down(lo);
    float reach = widen_up(hi);
    Entry e{0, -float_unbounded};
    for (;;) {
        if (e.t0 <= reach) {
            if (e.child < 0) {
                if (!visit(-e.child - 1)) return false;
                reach = widen_up(hi);
            } else {
                const WideNode& w = n.wide[static_cast<size_t>(e.child)];
                alignas(16) float t0[4];
                int met = children_met(w, r, from, reach, t0);
                if (met != 0 && !nearest_first) {
                    // Any order will do: the first child at once, the rest
                    // pushed as they come.
                    int i = __builtin_ctz(static_cast<unsigned>(met));
                    e = Entry{w.child[i], t0[i]};
                    for (met &= met - 1; met != 0; met &= met - 1) {
                        int j = __builtin_ctz(static_cast<unsigned>(met));
                        stack[top++] = Entry{w.child[j], t0[j]};
                    }
                    continue;
                }
                if (met != 0) {
                    // The nearest child is taken at once, the others pushed
                    // farthest first.
                    Entry found[4];
                    int k = 0;
                    for (; met != 0; met &= met - 1) {
                        int i = __builtin_ctz(static_cast<unsigned>(met));
                        Entry x{w.child[i], t0[i]};
                        int j = k++;
                        for (; j > 0 && found[j - 1].t0 > x.t0; --j) found[j] = found[j - 1];
                        found[j] = x;
                    }
                    for (int i = k - 1; i > 0; --i) stack[top++] = found[i];
                    e = found[0];
                    continue;
                }
            }
        }
        if (top == 0) return true;
        e = stack[--top];
    }
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase);

HitAnswer first_hit_chain(const Node& n, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    double best_t = limit;
    int best_pos = -1;
    bool unknown = false;
    auto consider = [&](int p) {
        Isect e;
        HitAnswer a = first_hit(n.ops[static_cast<size_t>(p)], pos, r, best_t, e, sbase);
        if (a == HitAnswer::unknown) {
            unknown = true;
            return false;
        }
        // At equal t the later operand's entry is the one a union keeps.
        if (a == HitAnswer::hit &&
            (e.t < best_t || (e.t == best_t && (best_pos < 0 || p > best_pos)))) {
            best_t = e.t;
            best_pos = p;
            hit = e;
        }
        return true;
    };
    // The operand that won last time, first: its hit, if it has one again,
    // cuts off most of the hierarchy.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    if (tried >= 0 && !consider(tried)) return HitAnswer::unknown;
    double reach = best_t + r.margin;
    walk_chain<true>(n, r, r.tmin - r.margin, reach, [&](int p) {
        bool go_on = p == tried || consider(p);
        reach = best_t + r.margin;
        return go_on;
    });
    if (unknown) return HitAnswer::unknown;
    if (best_pos < 0) return HitAnswer::none;
    if (remembered != nullptr) *remembered = best_pos;
    return HitAnswer::hit;
}

HitAnswer first_hit(int node, int pos, Ray& r, double limit, Isect& hit, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return first_of_leaf(n, r, hit);
        case NodeKind::extent:
            if (bound_needed(n, r)) {
                eval(n.ops[1], pos, r, sbase);
                if (list_is_empty(r.list(pos))) return HitAnswer::none;
            }
            return first_hit(n.ops[0], pos, r, limit, hit, sbase);
        case NodeKind::any_of:
            if (reads_as_set(n, r)) return first_hit_chain(n, pos, r, limit, hit, sbase);
            break;
        case NodeKind::all_of:
        case NodeKind::minus: break;
    }
    eval(node, pos, r, sbase);
    const IsectList& l = r.list(pos);
    return first_of_list(l.isects.get(), l.count, r.tmin, hit);
}

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase);

HitAnswer any_hit_chain(const Node& n, int pos, Ray& r, double d, int sbase) {
    // What blocked this light last time is tried first.
    int* remembered = r.hints != nullptr ? r.hints + n.hint : nullptr;
    int tried = remembered != nullptr ? *remembered : -1;
    HitAnswer answer = HitAnswer::none;
    if (tried >= 0) answer = any_hit(n.ops[static_cast<size_t>(tried)], pos, r, d, sbase);
    if (answer != HitAnswer::none) return answer;
    const double reach = d + r.margin;
    walk_chain<false>(n, r, r.tmin - r.margin, reach, [&](int p) {
        if (p == tried) return true;
        answer = any_hit(n.ops[static_cast<size_t>(p)], pos, r, d, sbase);
        if (answer == HitAnswer::hit && remembered != nullptr) *remembered = p;
        return answer == HitAnswer::none;
    });
    return answer;
}

HitAnswer any_hit(int node, int pos, Ray& r, double d, int sbase) {
    const Node& n = r.node(node);
    switch (n.kind) {
        case NodeKind::never: return HitAnswer::none;
        case NodeKind::leaf: return leaf_span_before(n, r, d);
        case NodeKind::extent:
            if (bound_needed(n, r)) {
                eval(n.ops[1], pos, r, sbase);
                if (list_is_empty(r.list(pos))) return HitAnswer::none;
            }
            return any_hit(n.ops[0], pos, r, d, sbase);
        case NodeKind::any_of:
            if (reads_as_set(n, r)) return any_hit_chain(n, pos, r, d, sbase);
            break;
        case NodeKind::all_of:
        case NodeKind::minus: break;
    }
    eval(node, pos, r, sbase);
    const IsectList& l = r.list(pos);
    return span_before(l.isects.get(), l.count, r.tmin, d);
}

// The flattened top reads as the tree does for this ray: every opened chain
// as a set and every opened extent as its shape.
bool flat_holds(const ShapeAccel& accel, const Ray& r) {
    if (accel.flat < 0) return false;
    const Node& f = r.node(accel.flat);
    return f.concat_gap > 2.0 * r.margin && f.clearance > 5.0 * r.margin;
}

}  // namespace

void accel_intersect(const ShapeAccel& accel, Xyz start, Xyz dir, IsectPool& pool) {
    Ray r(accel, start, dir, pool);
    const Node& top = r.node(accel.top);
    if (r.cull && !top_may_meet(r, top)) {
        r.list(0).count = 0;
        return;
    }
    eval(accel.top, 0, r, 0);
}

HitAnswer accel_first_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin,
                          IsectPool& pool, Isect& hit) {
    Ray r(accel, start, dir, pool, 0);
    if (!r.cull) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    if (flat_holds(accel, r)) return first_hit_chain(r.node(accel.flat), 0, r, unbounded, hit, 0);
    return first_hit(accel.top, 0, r, unbounded, hit, 0);
}

HitAnswer accel_any_hit(const ShapeAccel& accel, Xyz start, Xyz dir, double tmin, double d,
                        IsectPool& pool, int light) {
    int group = light >= 0 && light < accel_remembered_lights ? 1 + light : -1;
    Ray r(accel, start, dir, pool, group);
    if (!r.cull || !accel.opaque || !(d > tmin)) return HitAnswer::unknown;
    r.tmin = tmin;
    const Node& top = r.node(accel.top);
    if (!top_may_meet(r, top)) return HitAnswer::none;
    if (flat_holds(accel, r)) return any_hit_chain(r.node(accel.flat), 0, r, d, 0);
    return any_hit(accel.top, 0, r, d, 0);
}
