#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/accel/builder.h"

namespace accel_detail {

namespace {

// The operands of the chain under top (shape_same_chain), in order, and
// the combinations between them; iterative, since chains may be thousands
// deep.
void gather(const Shape& top, std::vector<const Shape*>& ops, ThinVector<Gap>& gaps) {
    struct Item {
        const Shape* s;
        int depth;
        bool visited;
        bool in_chain;
    };
    std::vector<Item> stack{{&top, 0, false, true}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const Shape& s = *it.s;
        if (!it.in_chain) {
            ops.push_back(it.s);
        } else if (it.visited) {
            gaps.push_back({it.s, it.depth});
        } else {
            stack.push_back({s.right.get(), it.depth + 1, false, shape_same_chain(s, *s.right, false)});
            stack.push_back({it.s, it.depth, true, true});
            stack.push_back({s.left.get(), it.depth + 1, false, shape_same_chain(s, *s.left, true)});
        }
    }
}

// Pool lists a fold over every operand needs in one direction: before
// operand a is evaluated, one list is held for each group still waiting
// for its partner; a combination needs a scratch list above the two it
// joins.
int fold_need(const std::vector<int>& op_need, const ThinVector<Gap>& gaps, bool left_to_right) {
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

// The hull of the pboxes of the chain at top, operands taken in order from
// its first; the least gap between concatenated operands, as
// box_separation measures it, goes to box_gap and, as axis_separation
// does, to axis_gap. By an explicit stack, since a chain may be millions
// of operands long.
CullBox concat_walk(const Shape& top, const Builder& b, const Node& n, double& box_gap, double& axis_gap) {
    // A combination of the chain at stage 0 walks its left side next, at 1
    // its right, at 2 joins their hulls, which lie on hulls in that order.
    struct Step {
        const Shape* s;
        int stage;
    };
    std::vector<Step> todo{{&top, 0}};
    std::vector<CullBox> hulls;
    size_t next = 0;
    auto walk = [&](const Shape& parent, const Shape& side, bool left) {
        if (shape_same_chain(parent, side, left)) {
            todo.push_back({&side, 0});
            return;
        }
        // A list that may be out of order or hold not-a-number may put its
        // entries anywhere in a concatenation: no gap for it.
        const Node& op = b.at(n.ops[next++]);
        hulls.push_back(b.sorted_throughout(op) ? op.pbox : CullBox{});
    };
    while (!todo.empty()) {
        Step& step = todo.back();
        const Shape& s = *step.s;
        if (step.stage == 0) {
            step.stage = 1;
            walk(s, *s.left, true);
        } else if (step.stage == 1) {
            step.stage = 2;
            walk(s, *s.right, false);
        } else {
            todo.pop_back();
            const CullBox r = hulls.back();
            hulls.pop_back();
            const CullBox l = hulls.back();
            if (!s.overlap) {
                // box_separation, with axis_separation taken once for both.
                const double apart = axis_separation(l, r);
                axis_gap = std::min(axis_gap, apart);
                box_gap = std::min(box_gap, box_bounded(l) && box_bounded(r) ? apart : -unbounded);
            }
            hulls.back() = box_hull(l, r);
        }
    }
    return hulls.back();
}

// A union's lists are sorted when its operands' are and no concatenation
// interleaves them: leaves with proven boxes give sorted, finite spans for
// guarded rays (a tame sphere, a slab or half-space, a quadric of
// quad_cull_box), merges keep lists sorted, and a concatenation of lists
// whose spans lie apart along an axis (more than the margin twice) is
// sorted too, since that coordinate runs one way along the line: the
// least gap of axis_separation between concatenated operands, when it
// holds.
double union_clip_gap(const Builder& b, const Node& n, double axis_gap) {
    if (!n.part().union_only) return -unbounded;
    for (int op : n.ops) {
        const Node& o = b.at(op);
        if (o.kind == NodeKind::never) continue;
        if (o.kind != NodeKind::leaf || !box_useful(o.pbox)) return -unbounded;
    }
    return axis_gap;
}

// For an intersection chain of leaves whose lists are sorted for every
// guarded ray: its pbox met with the box of its turned slabs.
bool meet_slab_block(Node& n, const std::vector<Node>& nodes) {
    std::vector<const Biplane*> slabs;
    for (int pos : n.live) {
        const Node& op = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])];
        if (op.kind != NodeKind::leaf) return false;
        if (op.shape->kind == ShapeKind::biplane) {
            if (!slab_tame(op.shape->solid.biplane)) return false;
            slabs.push_back(&op.shape->solid.biplane);
        } else if (!box_useful(op.pbox)) {
            return false;
        }
    }
    CullBox block;
    if (!(slabs.size() >= 3 && slab_block_box(slabs, block))) return false;
    n.pbox = box_meet(n.pbox, block);
    return true;
}

}  // namespace

void build_rmq(Node& n) {
    GapMinima& q = n.edit().rmq;
    const int count = static_cast<int>(n.gaps.size());
    auto depth = [&](int g) { return n.gaps[static_cast<size_t>(g)].depth; };
    // Each gap's mask from the one before: the gaps a shallower one ends
    // are dropped, nearest first, and the gap itself added.
    q.window.assign(static_cast<size_t>(count), 0);
    std::uint32_t m = 0;
    for (int g = 0; g < count; ++g) {
        m <<= 1;
        while (m != 0 && depth(g - std::countr_zero(m)) > depth(g)) m &= m - 1;
        m |= 1;
        q.window[static_cast<size_t>(g)] = m;
    }
    q.block_count = (count + GapMinima::block - 1) / GapMinima::block;
    const int levels = floor_log2(q.block_count) + 1;
    const size_t width = static_cast<size_t>(q.block_count);
    q.blocks.assign(static_cast<size_t>(levels) * width, 0);
    for (int b = 0; b < q.block_count; ++b)
        q.blocks[static_cast<size_t>(b)] =
            window_shallowest(q, b * GapMinima::block, std::min(count, (b + 1) * GapMinima::block) - 1);
    for (int k = 1; k < levels; ++k) {
        const int half = 1 << (k - 1);
        const size_t row = static_cast<size_t>(k) * width, prev = row - width;
        for (int b = 0; b + (1 << k) <= q.block_count; ++b) {
            const int x = q.blocks[prev + static_cast<size_t>(b)];
            const int y = q.blocks[prev + static_cast<size_t>(b + half)];
            q.blocks[row + static_cast<size_t>(b)] = depth(x) <= depth(y) ? x : y;
        }
    }
}

// An intersection of one turned cylinder and leaves whose lists are sorted
// for every guarded ray (tame slabs, leaves with proven boxes): a point of
// its spans lies in a span of every operand, so in the cylinder's box
// within the region the others bound. This bounds a turned rod, or a
// cylinder cut by a block.
void Builder::meet_tube(Node& n) {
    int cylinder = -1;
    std::vector<Slab> slabs;
    CullBox others;
    for (int pos : n.live) {
        const Node& op = at(n.ops[static_cast<size_t>(pos)]);
        if (op.kind != NodeKind::leaf) return;
        if (op.tube >= 0) {
            if (cylinder >= 0) return;
            cylinder = n.ops[static_cast<size_t>(pos)];
            continue;
        }
        // The cylinder's proof bounds its slabs' rounding by the reach it is
        // made for, not by solid_reach.
        Slab slab;
        const bool is_slab = tame_slab(op, slab, tube_reach_max);
        if (is_slab) slabs.push_back(slab);
        if (!is_slab && !box_useful(op.pbox)) return;
        others = box_meet(others, op.pbox);
    }
    if (cylinder < 0) return;
    const Tube& tube = tubes[static_cast<size_t>(at(cylinder).tube)];
    CullBox box;
    double cap = 0.0;
    TubeTest test;
    if (!tube_box(tube, others, slabs, box, cap, test, tube_floor, tube_x_used, tube_place)) return;
    if (test.reach2 >= 0.0) n.own_tube.assign(1, test);
    const int dir = guard_or_dir(tube);
    tube_margin = std::min(tube_margin, cap);
    // The others' lists are sorted by their boxes; the cylinder's is for
    // every ray that leans off its axis.
    guarded_tube(cylinder);
    n.sorted_reach = unbounded;
    tubes_used = true;
    if (dir < 0) {
        n.pbox = box_meet(n.pbox, box);
        return;
    }
    n.dir_tube = dir;
    n.edit().dir_box = box_meet(n.pbox, box);
    n.dir_dependent = true;
}

void Builder::absorb_dir(Node& n) const {
    for (int pos : n.live) {
        if (!at(n.ops[static_cast<size_t>(pos)]).dir_dependent) continue;
        n.dir_dependent = true;
        // Its list is sorted only where every such operand's is, which its
        // parents check as they check any unsorted operand.
        n.sorted_reach = -1.0;
        return;
    }
}

void Builder::resort_chain(int chain) {
    Node& n = nodes[static_cast<size_t>(chain)];
    n.sorted_reach = unbounded;
    for (int pos : n.live) n.sorted_reach = std::min(n.sorted_reach, at(n.ops[static_cast<size_t>(pos)]).sorted_reach);
    if (n.kind == NodeKind::any_of) mark_unsorted(n, nodes);
}

int Builder::build_chain(const Shape& s, NodeKind kind) {
    std::vector<const Shape*> operands;
    Node n;
    n.kind = kind;
    n.shape = &s;
    gather(s, operands, n.gaps);
    // An intersection without overlap is empty, and so is every
    // intersection above it.
    static_assert(combining(MergeRule::isect, false, RightList::other) == Take::nothing);
    if (kind == NodeKind::all_of) {
        for (const Gap& g : n.gaps)
            if (!g.node->overlap) return make_never(s);
    }
    for (const Shape* op : operands) n.ops.push_back(build(*op));

    std::vector<int> op_need;
    int op_scratch = 0;
    bool first = true;
    n.sorted_reach = unbounded;
    for (size_t i = 0; i < n.ops.size(); ++i) {
        const Node& op = at(n.ops[i]);
        op_need.push_back(op.need);
        op_scratch = std::max(op_scratch, op.scratch);
        if (op.kind == NodeKind::never) {
            if (kind == NodeKind::all_of) return make_never(s);
            continue;
        }
        n.live.push_back(static_cast<int>(i));
        n.sorted_reach = std::min(n.sorted_reach, op.sorted_reach);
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
    if (kind == NodeKind::all_of) {
        // A point of an intersection's span lies in a span of every operand
        // only where every operand's list is sorted: one holding
        // not-a-number or out of order can make the merges keep entries of
        // the others anywhere along them. An intersection is empty when any
        // operand is, whatever the lists hold, so the best of their boxes
        // still rules lines out.
        if (!sorted_throughout(n)) n.pbox = n.nbox;
        from_origin = meet_slab_block(n, nodes) || from_origin;
        meet_tube(n);
        meet_cone(n);
    }
    n.nbox = box_better(n.nbox, n.pbox);

    int ltr = fold_need(op_need, n.gaps, true);
    int rtl = fold_need(op_need, n.gaps, false);
    n.left_to_right = ltr <= rtl;
    n.need = std::min(ltr, rtl);
    n.lean = lean_of(n);
    // Only the general fold looks up the gap joining two operands; a
    // leaning chain's is always the one beside them.
    if (n.lean == Node::Lean::neither) build_rmq(n);
    if (n.lean == Node::Lean::left) {
        // The lists fold_from_right holds, with an operand's lists and a
        // scratch list above them.
        int op_most = 2;
        for (int need : op_need) op_most = std::max(op_most, need);
        n.need = std::max(n.need, 1 + lean_window + op_most);
    }
    // Room for the operands a ray meets and for the gaps of the fold.
    n.scratch = 2 * static_cast<int>(n.ops.size()) + op_scratch;
    if (kind == NodeKind::any_of) index_union(s, n);
    absorb_dir(n);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

// A chain whose every gap is one level deeper than the next (left-leaning)
// or than the one before (right-leaning), folded from that end, takes the
// lighter fold.
Node::Lean Builder::lean_of(const Node& n) {
    const int last = static_cast<int>(n.gaps.size()) - 1;
    bool left = true, right = true;
    for (int i = 0; i <= last; ++i) {
        left = left && n.gaps[static_cast<size_t>(i)].depth == last - i;
        right = right && n.gaps[static_cast<size_t>(i)].depth == i;
    }
    if (left && n.left_to_right) return Node::Lean::left;
    if (right && !n.left_to_right) return Node::Lean::right;
    return n.lean;
}

// What the nearest hit and the clipped union need of a chain of unions and
// symmetric differences, and its hierarchy.
void Builder::index_union(const Shape& s, Node& n) {
    n.edit().union_only = true;
    for (const Gap& g : n.gaps)
        if (g.node->kind != ShapeKind::union_) n.edit().union_only = false;
    double axis_gap = unbounded;
    if (n.part().union_only) concat_walk(s, *this, n, n.edit().concat_gap, axis_gap);
    n.edit().clip_gap = union_clip_gap(*this, n, axis_gap);
    mark_unsorted(n, nodes);
    index_operands(n, nodes, origin);
    copy_spheres(n, nodes);
}

}  // namespace accel_detail
