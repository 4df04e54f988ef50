#include <algorithm>
#include <cmath>

#include "geometry/accel/builder.h"

namespace accel_detail {

// The box of a cone or hyperboloid within the region, registering the
// guard its proof needs and lowering the index's margin cap; false, with
// nothing registered, when cone_box gives none. The box holds for rays
// that keep off the cone's asymptotic directions by its guard; rays that
// do not visit what it bounds whatever it says, as rays along a dir tube
// do (dir).
bool Builder::rely_on_cone(int cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box,
                           int& dir) {
    CullBox within;
    double cap = 0.0;
    DirectionGuard guard{};
    if (!cone_box(cones[static_cast<size_t>(cone)], base, slabs, within, cap, guard, tube_floor, tube_x_used,
                  tube_place.start))
        return false;
    int& place = cone_guard[static_cast<size_t>(cone)];
    if (place < 0) {
        place = static_cast<int>(guards.size());
        guards.push_back(guard);
    } else {
        // Relied on again within another region: the stricter guard.
        DirectionGuard& g = guards[static_cast<size_t>(place)];
        g.least = std::max(g.least, guard.least);
        g.computed_least = std::max(g.computed_least, guard.computed_least);
    }
    dir = cone_dir_base + place;
    tube_margin = std::min(tube_margin, cap);
    from_origin = true;
    // The quadric's lists are sorted for every ray that keeps off its
    // asymptotic directions by the guard (cone_box); a ray that does not
    // visits what relies on the box and checks its lists.
    nodes[static_cast<size_t>(cone_leaf[static_cast<size_t>(cone)])].sorted_reach = unbounded;
    box = within;
    return true;
}

const Node* Builder::lone_quadric(const Node& n, int Node::*which, std::vector<Slab>& slabs,
                                  CullBox& others) const {
    const Node* quadric = nullptr;
    for (int pos : n.live) {
        const Node& op = at(n.ops[static_cast<size_t>(pos)]);
        if (op.kind != NodeKind::leaf) return nullptr;
        if (op.*which >= 0) {
            if (quadric != nullptr) return nullptr;
            quadric = &op;
            continue;
        }
        Slab slab;
        const bool is_slab = tame_slab(op, slab);
        if (is_slab) slabs.push_back(slab);
        if (!is_slab && !box_useful(op.pbox)) return nullptr;
        others = box_meet(others, op.pbox);
    }
    return quadric;
}

// An intersection of one cone or hyperboloid and leaves whose lists are
// sorted for every guarded ray (tame slabs, leaves with proven boxes): a
// point of its spans lies in a span of every operand, so in the cone's box
// within the region the others bound (cone_box). This bounds an arrow's
// head, a cone cut by a slab across its axis.
void Builder::meet_cone(Node& n) {
    std::vector<Slab> slabs;
    CullBox others;
    const Node* cone = lone_quadric(n, &Node::cone, slabs, others);
    if (cone == nullptr) return;
    CullBox box;
    int dir = -1;
    if (!rely_on_cone(cone->cone, others, slabs, box, dir)) return;
    // The others' lists are sorted by their boxes.
    n.sorted_reach = unbounded;
    n.dir_tube = dir;
    n.edit().dir_box = box_meet(n.pbox, box);
    n.dir_dependent = true;
}

// A cone or hyperboloid subtrahend's box within a difference's bounded base
// (the base's box and slabs), for the hierarchy of met subtrahends.
bool Builder::cone_subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                                  CullBox& box, int& dir) {
    return rely_on_cone(op.cone, base, slabs, box, dir);
}

void Builder::close_directions(DirectionTable& table) {
    table.guards = std::move(guards);
    guards.clear();
}

}  // namespace accel_detail
