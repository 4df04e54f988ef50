#include <algorithm>
#include <cmath>

#include "geometry/accel/builder.h"

namespace accel_detail {

// The box of a cone or hyperboloid within the region, registering the
// guard its proof needs and lowering the index's margin cap; false, with
// nothing registered, when cone_box gives none.
bool Builder::rely_on_cone(int cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box) {
    CullBox within;
    double cap = 0.0;
    DirectionGuard guard{};
    if (!cone_box(cones[static_cast<size_t>(cone)], base, slabs, within, cap, guard)) return false;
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
    tube_margin = std::min(tube_margin, cap);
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
    if (!rely_on_cone(cone->cone, others, slabs, box)) return;
    n.pbox = box_meet(n.pbox, box);
}

// A cone or hyperboloid subtrahend's box within a difference's bounded base
// (the base's box and slabs), for the hierarchy of met subtrahends.
bool Builder::cone_subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                                  CullBox& box) {
    return rely_on_cone(op.cone, base, slabs, box);
}

namespace {

// The lean a ray needs off a turned cylinder's axis u, as a guard of the
// table: |d x u|^2 = d^T (I - u u^T) d is a square term too, never
// negative. Its exact value with the rounded coefficients is within 1e-14
// of the lean off the tube's own axis, far below the 1e-8 of lean by which
// the axis guard's least exceeds what the tube's box needs.
DirectionGuard axis_guard_of(const AxisGuard& g) {
    const double* u = g.axis;
    DirectionGuard d{};
    const double square[6] = {1 - u[0] * u[0], 1 - u[1] * u[1], 1 - u[2] * u[2],
                              -2 * u[0] * u[1], -2 * u[1] * u[2], -2 * u[0] * u[2]};
    double k2 = 0;
    for (int k = 0; k < 6; ++k) {
        d.square[k] = square[k];
        k2 += std::fabs(square[k]);
    }
    d.least = g.least - 1e-12;
    // The ray's A within 7.1 u K2 of the exact one.
    d.computed_least = g.least + 1e-15 * k2;
    return d;
}

}  // namespace

void Builder::close_directions(DirectionTable& table) {
    table.guards = std::move(guards);
    guards.clear();
    if (tube_guards.size() > static_cast<size_t>(tube_axes_max)) {
        for (const AxisGuard& g : tube_guards) table.guards.push_back(axis_guard_of(g));
        tube_guards.clear();
    }
    build_direction_table(table);
}

}  // namespace accel_detail
