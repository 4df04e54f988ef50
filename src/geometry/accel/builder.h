// The build of a shape index: one node per chain, difference, extent and
// leaf of the tree, each with its culling boxes and, where it pays, a
// hierarchy of its operands' boxes.
#pragma once

#include <cstdint>
#include <unordered_map>

#include <algorithm>
#include <utility>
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
    double& start_limit;                  // the index's, lowered by every proof relied on
    std::vector<Tube> tubes;              // every turned cylinder met, by Node::tube
    const double* origin;                 // what the hierarchies' boxes are kept relative to
    // Turned cylinders relied on whose axes the index does not guard, once
    // it guards as many as it may: rays along them visit what their boxes
    // bound instead.
    struct DirTube {
        double axis[3];
        double least;
    };
    std::vector<DirTube> dir_tubes;
    // dir_tubes by their axis, rounded to a grid (dir_table.cpp), so that
    // finding an axis already listed does not read them all.
    std::unordered_map<std::uint64_t, std::vector<int>> dir_tube_cells;
    // Some box relied on other than a cylinder's (tubes_used) has a proof
    // stated for distances from the origin (turned ellipsoids, cones,
    // turned blocks).
    bool from_origin = false;
    // The reach the boxes of turned quadrics are made for: at least floor
    // (the scene's own, once known), and the largest used goes to x_used.
    long double tube_floor = 0;
    long double tube_x_used = 0;
    std::vector<Cone> cones;              // every cone or hyperboloid met, by Node::cone
    std::vector<int> cone_guard;          // by cone, its place among the guards, or -1
    std::vector<int> cone_leaf;           // by cone, the leaf that holds it
    std::vector<DirectionGuard> guards;   // of every cone whose box is relied on
    // Some cylinder's box is relied on (a turned one's, tube_box, or an
    // axis-aligned quadric's): its proof is stated for distances from the
    // origin, or, where tube_place is set (the index is kept relative to
    // the scene's centre), from that centre.
    bool tubes_used = false;
    TubePlace tube_place;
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
    // dir: the dir tube the box depends on, or -1.
    void meet_cone(Node& n);
    bool cone_subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                             CullBox& box, int& dir);
    // A box a cone's guard holds: its dir is cone_dir_base plus the guard's
    // place, which the dir table renumbers after the dir tubes.
    static constexpr int cone_dir_base = 1 << 28;
    bool rely_on_cone(int cone, const CullBox& base, const std::vector<Slab>& slabs, CullBox& box, int& dir);
    // Hands the guards of the cones relied on to the index's table, whose
    // cells are filled once the index is final (accel_build).
    void close_directions(DirectionTable& table);
    bool subtrahend_box(const Node& op, const CullBox& base, const std::vector<Slab>& slabs,
                        CullBox& box, TubeTest& test, int& dir);
    // Guards the tube's axis for the whole index if it may (-1), or makes it
    // a dir tube and gives its number.
    int guard_or_dir(const Tube& tube);
    // Marks n as dir_dependent, and unsorted for the rules fixed at build
    // time, when one of its live operands is.
    void absorb_dir(Node& n) const;
    int make_never(const Shape& s) {
        Node n;
        n.kind = NodeKind::never;
        n.shape = &s;
        n.sorted_reach = unbounded;
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size()) - 1;
    }
    const Node& at(int i) const { return nodes[static_cast<size_t>(i)]; }
    // A turned cylinder leaf whose axis the index now guards: its lists are
    // sorted for every ray that may skip operands (tube_box).
    void guarded_tube(int leaf) { nodes[static_cast<size_t>(leaf)].sorted_reach = unbounded; }
    // A chain's sortedness and its unsorted operands read again, after some
    // of them were found sorted.
    void resort_chain(int chain);
    // Whether n is sorted for every ray that may skip operands, which a rule
    // fixed at build time relies on: then those rays start no farther out
    // than its reach.
    bool sorted_throughout(const Node& n) const {
        if (n.dir_dependent || !(n.sorted_reach >= tame_reach)) return false;
        start_limit = std::min(start_limit, n.sorted_reach);
        return true;
    }
};

// The table of dir tubes' uses, by cell of directions (dir_table.cpp).
// The dir tubes come first, then the cones' guards of the direction table.
void build_dir_table(const std::vector<Builder::DirTube>& tubes, const DirectionTable& cones,
                     std::vector<Node>& nodes, DirTable& table);

// The chain's operands that are not sorted for every guarded ray, however
// far it starts, and their reaches, from its ops.
inline void mark_unsorted(Node& n, const std::vector<Node>& nodes) {
    ChainPart& part = n.edit();
    part.unsorted.clear();
    part.unsorted_reach.clear();
    for (int pos : n.live)
        if (nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].sorted_reach < unbounded) part.unsorted.push_back(pos);
    if (part.unsorted.empty()) return;
    part.unsorted_reach.assign(n.ops.size(), unbounded);
    for (int pos : part.unsorted)
        part.unsorted_reach[static_cast<size_t>(pos)] = nodes[static_cast<size_t>(n.ops[static_cast<size_t>(pos)])].sorted_reach;
}

// Keys beside the positions they belong to, in increasing order of key,
// ties in increasing position: the order the hierarchy's operands are
// taken in along an axis.
void sort_keys(std::vector<std::pair<double, int>>& keys);

// The chain's GapMinima, from its gaps.
void build_rmq(Node& n);

// A tame slab leaf as a Slab; false for other nodes.
bool tame_slab(const Node& leaf, Slab& slab, double reach = solid_reach);

// The hierarchy of a node's live operands, by the boxes given for each op
// position, or by their pboxes; and the chain's tame spheres beside it.
// Their single-precision boxes are kept relative to origin.
void index_boxes(Node& n, const std::vector<CullBox>& boxes, const std::vector<Node>& nodes,
                 const double* origin);
void index_operands(Node& n, const std::vector<Node>& nodes, const double* origin);
void copy_spheres(Node& n, const std::vector<Node>& nodes);

}  // namespace accel_detail
