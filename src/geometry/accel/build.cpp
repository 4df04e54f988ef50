#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "geometry/accel/builder.h"
#include "geometry/extent.h"
#include "geometry/span.h"

namespace accel_detail {

// A combination is folded with the others of its chain (shape_same_chain)
// by one node; an extent's bound is a guard, in no chain.
int Builder::build(const Shape& s) {
    if (shape_kind_is_leaf(s.kind)) return build_leaf(s);
    if (s.kind == ShapeKind::extent) return build_extent(s);
    switch (combine_row(merge_rule_of(s)).chain) {
        case ChainGroup::any_of: return build_chain(s, NodeKind::any_of);
        case ChainGroup::all_of: return build_chain(s, NodeKind::all_of);
        case ChainGroup::minus: return build_minus(s);
    }
    return make_never(s);
}

int Builder::build_leaf(const Shape& s) {
    Node n;
    n.shape = &s;
    LeafBox kind = leaf_cull_box(s, n.pbox, axis_guard, start_limit);
    if (kind == LeafBox::never) return make_never(s);
    const bool axis_quad = kind == LeafBox::bounded && s.kind == ShapeKind::quad;
    Tube tube;
    double cap = 0.0;
    if (kind == LeafBox::everywhere && s.kind == ShapeKind::quad) {
        if (quad_tube(s.solid.quad, tube)) {
            n.tube = static_cast<int>(tubes.size());
            tubes.push_back(tube);
        } else if (turned_ellipsoid_box(s.solid.quad, n.pbox, cap, tube_floor, tube_x_used)) {
            tube_margin = std::min(tube_margin, cap);
            kind = LeafBox::bounded;
        } else if (Cone cone; quad_cone(s.solid.quad, cone)) {
            n.cone = static_cast<int>(cones.size());
            cones.push_back(cone);
            cone_guard.push_back(-1);
        }
    }
    if (axis_quad) {
        // Its proof reckons with the rays' margins from the origin; an
        // index kept relative to the scene's centre grows its box by its
        // own rounding instead, or keeps none.
        tubes_used = true;
        if (tube_place.origin != nullptr) {
            double quad_cap = 0.0;
            if (quad_box_from(s.solid.quad, tube_place, tube_floor, n.pbox, quad_cap, tube_x_used)) {
                tube_margin = std::min(tube_margin, quad_cap);
            } else {
                n.pbox = CullBox{};
                kind = LeafBox::everywhere;
            }
        }
    } else if (kind == LeafBox::bounded && s.kind == ShapeKind::quad) {
        from_origin = true;
    }
    n.sorted_reach = kind == LeafBox::bounded ? unbounded : leaf_sorted_reach(s);
    n.tame = s.kind == ShapeKind::sphere && tame_sphere(s.solid.sphere);
    n.nbox = n.pbox;
    const bool is_cone = n.cone >= 0;
    nodes.push_back(std::move(n));
    const int self = static_cast<int>(nodes.size()) - 1;
    if (is_cone) cone_leaf.push_back(self);
    return self;
}

namespace {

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

}  // namespace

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
    n.sorted_reach = shape.sorted_reach;
    if (shape.dir_dependent) {
        n.dir_dependent = true;
        n.sorted_reach = -1.0;
    }
    // Only a sorted shape's points lie in its pbox; an entry that is not a
    // number lies nowhere, and the bound may then be empty where it is not.
    CullBox inner;
    if (box_bounded(shape.pbox) && inner_box(*this, n.ops[1], inner) && sorted_throughout(shape)) {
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

namespace {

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

// By an explicit stack, since a chain may be millions of operands long.
bool all_leaves_opaque(const Shape& root) {
    std::vector<const Shape*> stack{&root};
    while (!stack.empty()) {
        const Shape& s = *stack.back();
        stack.pop_back();
        if (shape_kind_is_leaf(s.kind)) {
            if (s.surface->kt != 0.0) return false;
            continue;
        }
        stack.push_back(s.right.get());
        stack.push_back(s.left.get());
    }
    return true;
}

// The operands of the top's set reading with every union chain and every
// extent that holds its shape opened up, in the written order: read as
// sets, nested unions are one union, and such an extent is its shape.
// Ties still go to the later operand, which is the later one here too.
void flatten(const std::vector<Node>& nodes, int node, ThinVector<int>& items, double& gap,
             double& clearance, bool& opened) {
    const Node& n = nodes[static_cast<size_t>(node)];
    if (n.kind == NodeKind::any_of && n.part().union_only) {
        gap = std::min(gap, n.part().concat_gap);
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

}  // namespace accel_detail

using namespace accel_detail;

void AccelDeleter::operator()(ShapeAccel* accel) const { delete accel; }

namespace {

// The index with its hierarchies' single-precision boxes kept relative to
// origin; from_origin says whether some proof relied on other than a
// cylinder's is stated for distances from the origin of space, and tubes
// whether a cylinder's is relied on (made for at, where at.origin is set:
// the index is then kept relative to the scene's centre).
// The boxes of turned quadrics are made for at least tube_floor, and the
// largest reach they were made for goes to tube_x.
ShapeAccelPtr build_from(const Shape& root, const double* origin, long double tube_floor, size_t nodes,
                         bool& from_origin, bool& tubes, long double& tube_x, const TubePlace& at) {
    ShapeAccelPtr accel(new ShapeAccel);
    accel->nodes.reserve(nodes);
    accel->root = &root;
    for (int a = 0; a < 3; ++a) accel->origin[a] = origin[a];
    Builder b{accel->nodes, accel->axis_guard, accel->tube_guards, accel->tube_margin, accel->start_limit, {}, origin, {}, {}, false, 0, 0, {}, {}, {}, {}, false, {}};
    b.tube_floor = tube_floor;
    b.tube_place = at;
    accel->top = b.build(root);
    tube_x = b.tube_x_used;
    b.close_directions(accel->directions);
    accel->reach = leaf_reach(accel->nodes);
    accel->opaque = all_leaves_opaque(root);
    const Node& built = accel->nodes[static_cast<size_t>(accel->top)];
    if (built.kind == NodeKind::any_of && built.part().union_only) {
        Node f;
        f.kind = NodeKind::any_of;
        f.shape = built.shape;
        f.edit().union_only = true;
        f.pbox = built.pbox;
        f.nbox = built.nbox;
        f.clearance = unbounded;
        bool opened = false;
        flatten(accel->nodes, accel->top, f.ops, f.edit().concat_gap, f.clearance, opened);
        if (opened) {
            for (size_t i = 0; i < f.ops.size(); ++i) f.live.push_back(static_cast<int>(i));
            mark_unsorted(f, accel->nodes);
            index_operands(f, accel->nodes, origin);
            copy_spheres(f, accel->nodes);
            accel->nodes.push_back(std::move(f));
            accel->flat = static_cast<int>(accel->nodes.size()) - 1;
        }
    }
    for (size_t i = 0; i < accel->nodes.size(); ++i) accel->nodes[i].self = static_cast<int>(i);
    build_dir_table(b.dir_tubes, accel->directions, accel->nodes, accel->dirs);
    for (Node& n : accel->nodes) {
        if (n.kind == NodeKind::any_of) n.hint = accel->chains++;
        n.pbox_useful = box_useful(n.pbox);
        n.nbox_useful = box_useful(n.nbox);
    }
    const Node& top = accel->nodes[static_cast<size_t>(accel->top)];
    accel->sizes = {top.need, count_isects(root), top.scratch};
    from_origin = b.from_origin;
    tubes = b.tubes_used;
    return accel;
}

// The largest finite coordinate of the boxes of the tree's leaves, as the
// index gives them; and about how many nodes the index of the tree makes
// (a leaf each, one for every run of combinations of a kind, one more for
// each difference), so that the build reserves them once instead of
// copying its nodes each time their number doubles.
long double leaves_reach(const Shape& root, size_t& nodes) {
    long double reach = 0;
    nodes = 4;
    std::vector<std::pair<const Shape*, ShapeKind>> stack{{&root, root.kind}};
    while (!stack.empty()) {
        const auto [s, parent] = stack.back();
        stack.pop_back();
        if (!shape_kind_is_leaf(s->kind)) {
            if (s == &root || s->kind != parent) ++nodes;
            if (s->kind == ShapeKind::diff) ++nodes;
            stack.push_back({s->left.get(), s->kind});
            stack.push_back({s->right.get(), s->kind});
            continue;
        }
        ++nodes;
        CullBox box;
        double guard[3] = {0, 0, 0};
        double limit = far_reach;
        if (leaf_cull_box(*s, box, guard, limit) != LeafBox::bounded) continue;
        for (int a = 0; a < 3; ++a)
            for (double v : {box.lo()[a], box.hi()[a]})
                if (std::isfinite(v)) reach = std::max<long double>(reach, std::fabs(v));
    }
    return reach;
}

// The centre of the hull of the leaves' finite box sides, and the farthest
// such side from it, on any axis.
void leaf_hull(const std::vector<Node>& nodes, double centre[3], double& size) {
    double lo[3] = {unbounded, unbounded, unbounded}, hi[3] = {-unbounded, -unbounded, -unbounded};
    for (const Node& n : nodes) {
        if (n.kind != NodeKind::leaf) continue;
        for (int a = 0; a < 3; ++a)
            for (double v : {n.pbox.lo()[a], n.pbox.hi()[a]})
                if (std::isfinite(v)) {
                    lo[a] = std::min(lo[a], v);
                    hi[a] = std::max(hi[a], v);
                }
    }
    size = 0.0;
    for (int a = 0; a < 3; ++a) {
        centre[a] = lo[a] <= hi[a] ? lo[a] + (hi[a] - lo[a]) / 2 : 0.0;
        if (lo[a] <= hi[a]) size = std::max(size, (hi[a] - lo[a]) / 2);
    }
    // Outward by the rounding of the halving.
    size *= 1 + 1e-15;
}

}  // namespace

ShapeAccelPtr accel_build(const Shape& root, const Xyz* eye) {
    const double zero[3] = {0.0, 0.0, 0.0};
    // How far out on an axis the eye lies, from a point; 0 without one, or
    // for one that is not a number.
    auto eye_reach = [eye](const double* from) {
        if (eye == nullptr) return 0.0L;
        const long double e = std::max({std::fabs(eye->x - static_cast<long double>(from[0])),
                                        std::fabs(eye->y - static_cast<long double>(from[1])),
                                        std::fabs(eye->z - static_cast<long double>(from[2]))});
        return std::isfinite(e) ? e * (1 + 1e-12L) : 0.0L;
    };
    TubePlace at_origin;
    at_origin.start = eye_reach(zero);
    bool from_origin = false, tubes = false;
    long double tube_x = 0;
    // Turned quadrics' boxes bound how far a ray may start by what each
    // was made for: made for the whole scene's reach, one near the origin
    // lets rays start as far as the others do. The leaves' boxes give that
    // reach first; where a turned quadric's own part reaches farther, the
    // index is made again for that.
    size_t nodes = 0;
    const long double scene = leaves_reach(root, nodes);
    ShapeAccelPtr accel = build_from(root, zero, scene, nodes, from_origin, tubes, tube_x, at_origin);
    if (accel->tube_margin < unbounded && tube_x > scene) {
        accel.reset();
        accel = build_from(root, zero, tube_x, nodes, from_origin, tubes, tube_x, at_origin);
    }
    // A scene whose boxes all have proofs that hold relative to where it
    // is (spheres, axis slabs and half-spaces, and cylinders made for it),
    // lying farther from the origin than its own size: its rays'
    // margins grow with their distance from the scene, not from the origin,
    // and its hierarchies keep their single-precision boxes relative to its
    // centre, so that it culls as well anywhere.
    double centre[3], size = 0.0;
    leaf_hull(accel->nodes, centre, size);
    double place = std::max({std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2])});
    if (!from_origin && place > 2 * size && std::isfinite(place)) {
        const TubePlace at{centre, place, size, eye_reach(centre)};
        accel.reset();
        accel = build_from(root, centre, size, nodes, from_origin, tubes, tube_x, at);
        // As above, for reaches from the centre.
        if (accel->tube_margin < unbounded && tube_x > size) {
            const long double floor = tube_x;
            accel.reset();
            accel = build_from(root, centre, floor, nodes, from_origin, tubes, tube_x, at);
        }
        accel->relative = true;
        accel->size = size;
        accel->place = place;
    }
    // The tight margins reckon only spheres', slabs' and half-spaces'
    // rounding.
    if (!from_origin && !tubes && std::isfinite(place) && std::isfinite(size)) {
        accel->tight = true;
        for (int a = 0; a < 3; ++a) accel->hull_centre[a] = centre[a];
        accel->hull_size = size;
        accel->hull_place = place;
        for (const Node& n : accel->nodes) {
            if (n.kind != NodeKind::leaf || !box_useful(n.pbox)) continue;
            if (n.shape->kind == ShapeKind::sphere)
                accel->least_radius = std::min(accel->least_radius, std::fabs(n.shape->solid.sphere.radius));
            if (n.shape->kind == ShapeKind::plane) {
                const Plane& p = n.shape->solid.plane;
                accel->least_normal = std::min(accel->least_normal, std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c));
            }
        }
        if (!(accel->least_radius > 0)) accel->tight = false;
        accel->radius_rate = 7.5 * tight_eps / accel->least_radius * (1 + 1e-15);
        if (accel->least_normal < unbounded) accel->normal_rate = 1e-10 / accel->least_normal * (1 + 1e-15);
    }
    // Filled only now: an index made again for a farther reach or another
    // origin would have filled it for nothing.
    build_direction_table(accel->directions);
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
        pool.directions.assign(accel.directions.scratch_ints(), 0);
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
