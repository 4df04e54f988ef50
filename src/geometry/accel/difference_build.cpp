#include <algorithm>
#include <cmath>
#include <utility>

#include "geometry/accel/builder.h"

namespace accel_detail {

// A difference's subtrahend changes its list only where its spans overlap
// those of the list so far, which lie in the base's pbox. Subtrahends that
// are leaves go into the hierarchy by their pbox met with the base's: a
// line that misses it has no t in both a subtrahend's span and the list's,
// and then merge_lists(diff) gives the list as it was, entry for entry. By
// its sweep (a sorted, alternating list A; any B whose entries are numbers):
// - when it takes an entry of B, A is outside, since the first entry of B
//   taken while inside A's span [A(2k), A(2k + 1)] would lie in it (the
//   last A entry consumed was compared with this B entry or was followed by
//   one of B taken while inside, earlier still);
// - when it takes A(i), the B entries consumed form a prefix; an odd one
//   would put A(i) between B(j - 1) and B(j), in the hull of a pair of B.
// Nothing of B is written and every entry of A is copied with its own
// flags; no ties, since a tie is a shared t. A whole-line B cannot be
// skipped (its span holds the list's). The leaves' spans, read as the
// hulls of their pairs, lie in their pboxes for every guarded ray;
// eval_minus checks at run time that the list so far is sorted,
// alternating and within the base's first and last entries (so in the
// base's pbox, which is convex) before it skips one, and folds over every
// subtrahend left when not.
// A turned cylinder's spans are bounded within the base only, by
// tube_box, its axis guarded; so are a cone's, by cone_box, its asymptotic
// directions guarded.
void Builder::index_subtrahends(Node& n) {
    std::vector<CullBox> boxes;
    std::vector<Slab> slabs;
    base_slabs(at(n.ops[0]), slabs);
    ChainPart& part = n.edit();
    part.met_before.assign(1, 0);
    bool clipped = false;
    for (size_t pos = 0; pos < n.ops.size(); ++pos) {
        const Node& op = nodes[static_cast<size_t>(n.ops[pos])];
        CullBox box = op.pbox;
        TubeTest test;
        int dir = -1;
        bool met = pos > 0 && subtrahend_box(op, n.pbox, slabs, box, test, dir);
        if (met && op.tube >= 0) guarded_tube(n.ops[pos]);
        if (met && dir >= 0) {
            part.dir_uses.push_back({dir, static_cast<int>(pos)});
            n.dir_dependent = true;
        }
        boxes.push_back(box);
        part.tube_tests.push_back(test);
        part.met_before.push_back(part.met_before.back() + (met ? 1 : 0));
        bool clip = pos > 0 && op.kind == NodeKind::any_of && op.part().clip_gap > -unbounded;
        if (pos > 0 && op.kind == NodeKind::any_of && !clip) {
            clip = union_within(n.ops[pos], n.pbox, slabs);
            resort_chain(n.ops[pos]);
        }
        clipped = clipped || clip;
    }
    // Without either, the list so far need never be checked.
    part.meet = part.met_before.back() > 0 || clipped;
    if (!part.meet) part.met_before.clear();
    bool tubes_met = std::any_of(part.tube_tests.begin(), part.tube_tests.end(),
                                 [](const TubeTest& t) { return t.reach2 >= 0.0; });
    if (!part.meet || !tubes_met) part.tube_tests.clear();
    index_boxes(n, boxes, nodes, origin);
}

// A union of turned cylinders or cones (and of leaves with proven boxes)
// taken away from a base gets a twin, the same chain with a hierarchy of its
// operands' boxes within the base, for the clipped evaluation between the
// base's first and last entries (subtract_met). Its lists are sorted when
// every combination in it merges, as unions of operands whose sizing boxes
// overlap do: a merge of sorted lists is sorted, and the operands' own are
// for every guarded ray. True when the twin was made.
bool Builder::union_within(int chain, const CullBox& base, const std::vector<Slab>& slabs) {
    const Node& u = at(chain);
    if (!u.part().union_only) return false;
    for (const Gap& g : u.gaps)
        if (!g.node->overlap) return false;
    bool tubes = false;
    std::vector<CullBox> boxes;
    std::vector<Node::DirSlot> twin_dirs;
    for (int op : u.ops) {
        const Node& o = at(op);
        CullBox box;
        TubeTest unused;
        if (o.kind == NodeKind::never) {
            boxes.push_back(box);
            continue;
        }
        int dir = -1;
        if (!subtrahend_box(o, base, slabs, box, unused, dir)) return false;
        if (dir >= 0) twin_dirs.push_back({dir, static_cast<int>(boxes.size())});
        if (o.tube >= 0) guarded_tube(op);
        tubes = tubes || o.tube >= 0 || o.cone >= 0;
        boxes.push_back(box);
    }
    if (!tubes) return false;
    Node twin;
    twin.kind = NodeKind::any_of;
    twin.shape = u.shape;
    twin.ops = u.ops;
    twin.gaps = u.gaps;
    twin.edit().rmq = u.part().rmq;
    twin.left_to_right = u.left_to_right;
    twin.lean = u.lean;
    twin.live = u.live;
    twin.pbox = base;
    twin.nbox = base;
    twin.edit().union_only = true;
    twin.edit().clip_gap = unbounded;
    twin.need = u.need;
    twin.scratch = u.scratch;
    twin.edit().dir_uses.assign(twin_dirs.begin(), twin_dirs.end());
    index_boxes(twin, boxes, nodes, origin);
    nodes.push_back(std::move(twin));
    nodes[static_cast<size_t>(chain)].edit().within = static_cast<int>(nodes.size()) - 1;
    return true;
}

// A tame slab leaf as a Slab; false for other nodes.
bool tame_slab(const Node& leaf, Slab& slab, double reach) {
    if (leaf.kind != NodeKind::leaf || leaf.shape->kind != ShapeKind::biplane) return false;
    const Biplane& p = leaf.shape->solid.biplane;
    if (!slab_tame(p, reach)) return false;
    long double len = std::sqrt(static_cast<long double>(p.a) * p.a + static_cast<long double>(p.b) * p.b +
                                static_cast<long double>(p.c) * p.c);
    slab = Slab{{p.a / len, p.b / len, p.c / len}, -p.d1 / len, -p.d2 / len};
    if (slab.lo > slab.hi) std::swap(slab.lo, slab.hi);
    return true;
}

// The slabs every point of a list of the base lies in, between its first
// and last entries: a tame slab's, or those of an intersection of leaves
// whose lists are sorted for every guarded ray (as meet_slab_block asks).
void Builder::base_slabs(const Node& base, std::vector<Slab>& slabs) const {
    std::vector<const Node*> leaves;
    if (base.kind == NodeKind::leaf) {
        leaves.push_back(&base);
    } else if (base.kind == NodeKind::all_of) {
        for (int pos : base.live) {
            const Node& op = at(base.ops[static_cast<size_t>(pos)]);
            if (op.kind != NodeKind::leaf) return;
            bool slab = op.shape->kind == ShapeKind::biplane && slab_tame(op.shape->solid.biplane);
            if (!slab && !box_useful(op.pbox)) return;
            leaves.push_back(&op);
        }
    }
    Slab slab;
    for (const Node* leaf : leaves)
        if (tame_slab(*leaf, slab)) slabs.push_back(slab);
}

// The box of a leaf subtrahend within the base's, for the hierarchy of met
// subtrahends; false for other subtrahends, which keep their own.
bool Builder::subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                             CullBox& box, TubeTest& test, int& dir) {
    if (op.kind != NodeKind::leaf) return false;
    if (op.cone >= 0) return cone_subtrahend_box(op, base, slabs, box, dir);
    if (op.tube < 0) {
        // A leaf bounded nowhere would only add the base's box.
        if (!box_useful(op.pbox)) return false;
        box = box_meet(op.pbox, base);
        return true;
    }
    const Tube& tube = tubes[static_cast<size_t>(op.tube)];
    double cap = 0.0;
    CullBox within;
    TubeTest t;
    if (!tube_box(tube, base, slabs, within, cap, t, tube_floor, tube_x_used, tube_place)) return false;
    dir = guard_or_dir(tube);
    tube_margin = std::min(tube_margin, cap);
    tubes_used = true;
    box = within;
    test = t;
    return true;
}

int Builder::build_minus(const Shape& s) {
    // The differences along the left operands, from s down; the base is the
    // last one's left operand.
    std::vector<const Shape*> spine{&s};
    while (shape_same_chain(*spine.back(), *spine.back()->left, true))
        spine.push_back(spine.back()->left.get());
    const Shape* base = spine.back()->left.get();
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
        static_assert(combining(MergeRule::diff, false, RightList::other) == Take::left);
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
    if (box_bounded(n.pbox))
        index_subtrahends(n);
    else
        index_operands(n, nodes, origin);
    // The subtrahends' cylinders whose axes are guarded now are sorted.
    // (index_subtrahends may have added nodes: b is read again.)
    n.sorted_reach = at(n.ops[0]).sorted_reach;
    for (int pos : n.live) n.sorted_reach = std::min(n.sorted_reach, at(n.ops[static_cast<size_t>(pos)]).sorted_reach);
    // A subtrahend whose box holds only off its axis may leave the list out
    // of order for rays along it.
    if (n.dir_dependent || at(n.ops[0]).dir_dependent) {
        n.dir_dependent = true;
        n.sorted_reach = -1.0;
    }
    absorb_dir(n);
    nodes.push_back(std::move(n));
    return static_cast<int>(nodes.size()) - 1;
}

}  // namespace accel_detail
