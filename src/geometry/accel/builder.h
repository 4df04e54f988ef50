// The build of a shape index: one node per chain, difference, extent and
// leaf of the tree, each with its culling boxes and, where it pays, a
// hierarchy of its operands' boxes.
#pragma once

#include <vector>

#include "geometry/accel/direction_guard.h"
#include "geometry/accel/leaf_box.h"
#include "geometry/accel/node.h"

namespace accel_detail {

struct Builder {
    std::vector<Node>& nodes;
    double* axis_guard;  // the index's, raised by every cylinder built
    std::vector<AxisGuard>& tube_guards;  // the index's, for every turned cylinder relied on
    double& tube_margin;                  // the index's, lowered by the same
    std::vector<Tube> tubes;              // every turned cylinder met, by Node::tube
    std::vector<Cone> cones;              // every cone or hyperboloid met, by Node::cone
    std::vector<int> cone_guard;          // by cone, its place among the guards, or -1
    std::vector<DirectionGuard> guards;   // of every cone whose box is relied on
    int build(const Shape& s);
    int build_leaf(const Shape& s);
    int build_chain(const Shape& s, NodeKind kind);
    static Node::Lean lean_of(const Node& n);
    void index_union(const Shape& s, Node& n);
    int build_minus(const Shape& s);
    int build_extent(const Shape& s);
    void index_subtrahends(Node& n);
    void base_slabs(const Node& base, std::vector<Slab>& slabs) const;
    bool union_within(int chain, const CullBox& base, const std::vector<Slab>& slabs);
    // The one leaf of an intersection chain that is a turned cylinder
    // (which = &Node::tube) or a cone (&Node::cone), when every other
    // operand is a leaf whose list is sorted for every guarded ray (a tame
    // slab, a leaf with a proven box); its region is bounded by those slabs
    // and the meet of the others' boxes. Null otherwise.
    const Node* lone_quadric(const Node& n, int Node::*which, std::vector<Slab>& slabs, CullBox& others) const;
    void meet_tube(Node& n);
    void meet_cone(Node& n);
    bool cone_subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                             CullBox& box);
    bool rely_on_cone(int cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box);
    // Hands the guards of the cones relied on to the index's table.
    void close_directions(DirectionTable& table);
    bool subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                        CullBox& box, TubeTest& test);
    int make_never(const Shape& s) {
        Node n;
        n.kind = NodeKind::never;
        n.shape = &s;
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }
    const Node& at(int i) const { return nodes[static_cast<size_t>(i)]; }
};

// A tame slab leaf as a Slab; false for other nodes.
bool tame_slab(const Node& leaf, Slab& slab);

// The hierarchy of a node's live operands, by the boxes given for each op
// position, or by their pboxes; and the chain's tame spheres beside it.
void index_boxes(Node& n, const std::vector<CullBox>& boxes, const std::vector<Node>& nodes);
void index_operands(Node& n, const std::vector<Node>& nodes);
void copy_spheres(Node& n, const std::vector<Node>& nodes);

}  // namespace accel_detail
