#include "geometry/shape.h"

#include <new>
#include <utility>
#include <vector>

#include "geometry/isect.h"

// Trees may be nested thousands of levels deep and a chain may hold
// millions of operands, so no walk below recurses: each keeps its own stack.

namespace {

// Left subtree before right, as every whole-tree operation visits leaves.
// fn returns false to stop the walk, which then returns false.
template <class LeafFn>
bool for_each_leaf(Shape& shape, LeafFn& fn) {
    std::vector<Shape*> stack{&shape};
    while (!stack.empty()) {
        Shape* s = stack.back();
        stack.pop_back();
        if (shape_kind_is_leaf(s->kind)) {
            if (!fn(*s)) return false;
            continue;
        }
        if (s->right) stack.push_back(s->right.get());
        if (s->left) stack.push_back(s->left.get());
    }
    return true;
}

// Changes a leaf's surface by change, unless the change would leave it as
// it is. A surface that other leaves share is copied first, so that they
// keep theirs; nodes counts what the copy took. False when memory runs out.
template <class Change>
bool change_surface(Shape& leaf, Change change, long& nodes) {
    if (!leaf.surface || !surface_moves(*leaf.surface)) return true;
    if (leaf.surface.use_count() > 1) {
        std::unique_ptr<Surface> fresh = surface_copy(*leaf.surface);
        if (!fresh) return false;
        nodes += 1 + colour_depth(*fresh->diffuse) + colour_depth(*fresh->specular);
        change(*fresh);
        leaf.surface = std::move(fresh);
        return true;
    }
    // Held by this leaf alone, and every surface is made as a mutable
    // object (surface_new or surface_copy), so changing it in place is safe.
    change(const_cast<Surface&>(*leaf.surface));
    return true;
}

// The result of a transformation: the nodes its copies took, or -1.
long made(bool ok, const long& nodes) { return ok ? nodes : -1; }

bool scale_leaf(Shape& leaf, Axis axis, double factor, long& nodes) {
    if (leaf.kind == ShapeKind::sphere) {
        // Records live inside the leaf, so the conversion needs no memory.
        Quadric q = sphere_to_quadric(leaf.solid.sphere);
        leaf.solid.quad = q;
        leaf.kind = ShapeKind::quad;
    }
    scale_solid(solid_kind_of(leaf), leaf.solid, axis, factor);
    return change_surface(
        leaf, [axis, factor](Surface& s) { surface_scale(s, axis, factor); }, nodes);
}

}  // namespace

Shape::~Shape() {
    if (!left && !right) return;
    std::vector<std::unique_ptr<Shape>> stack;
    if (left) stack.push_back(std::move(left));
    if (right) stack.push_back(std::move(right));
    while (!stack.empty()) {
        std::unique_ptr<Shape> s = std::move(stack.back());
        stack.pop_back();
        if (s->left) stack.push_back(std::move(s->left));
        if (s->right) stack.push_back(std::move(s->right));
        // s goes now, with no subtree left to recurse into.
    }
}

std::unique_ptr<Shape> shape_new_leaf(SolidKind kind, const Solid& solid,
                                      std::shared_ptr<const Surface> surface) {
    std::unique_ptr<Shape> leaf(
        new (std::nothrow) Shape{shape_kind_of(kind), 0, solid, nullptr, nullptr, nullptr});
    if (!leaf) return nullptr;
    leaf->surface = std::move(surface);
    return leaf;
}

std::unique_ptr<Shape> shape_new_combination(ShapeKind kind, std::unique_ptr<Shape> left,
                                             std::unique_ptr<Shape> right) {
    std::unique_ptr<Shape> node(new (std::nothrow) Shape{kind, 0, {}, nullptr, nullptr, nullptr});
    if (!node) return nullptr;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

std::unique_ptr<Shape> shape_copy(const Shape& shape) {
    auto copy_node = [](const Shape& s) {
        std::unique_ptr<Shape> n(new (std::nothrow) Shape{s.kind, 0, s.solid, nullptr, nullptr, nullptr});
        if (n) n->surface = s.surface;
        return n;
    };
    std::unique_ptr<Shape> root = copy_node(shape);
    if (!root) return nullptr;
    // Pairs of a node and its copy whose children are still to be copied;
    // on failure the partial copy goes with root.
    std::vector<std::pair<const Shape*, Shape*>> stack{{&shape, root.get()}};
    try {
        while (!stack.empty()) {
            auto [from, to] = stack.back();
            stack.pop_back();
            if (from->left) {
                to->left = copy_node(*from->left);
                if (!to->left) return nullptr;
                stack.emplace_back(from->left.get(), to->left.get());
            }
            if (from->right) {
                to->right = copy_node(*from->right);
                if (!to->right) return nullptr;
                stack.emplace_back(from->right.get(), to->right.get());
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return root;
}

void shape_free(std::unique_ptr<Shape> shape) { shape.reset(); }

bool shape_same_chain(const Shape& parent, const Shape& child, bool left) {
    if (shape_kind_is_leaf(parent.kind) || shape_kind_is_leaf(child.kind)) return false;
    // An extent is a guard, in no chain.
    if (parent.kind == ShapeKind::extent || child.kind == ShapeKind::extent) return false;
    const ChainGroup group = combine_row(merge_rule_of(parent)).chain;
    if (combine_row(merge_rule_of(child)).chain != group) return false;
    switch (group) {
        case ChainGroup::any_of:
        case ChainGroup::all_of: return true;
        // The subtrahends are taken from the base one after another.
        case ChainGroup::minus: return left;
    }
    return false;
}

int shape_depth(const Shape& shape) {
    // Post-order: a node's depth once both operands have theirs.
    struct Item {
        const Shape* s;
        bool children_done;
    };
    std::vector<Item> stack{{&shape, false}};
    std::vector<int> depths;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const Shape& s = *it.s;
        if (shape_kind_is_leaf(s.kind)) {
            depths.push_back(1);
            continue;
        }
        if (!it.children_done) {
            stack.push_back({it.s, true});
            if (s.right) stack.push_back({s.right.get(), false});
            if (s.left) stack.push_back({s.left.get(), false});
            continue;
        }
        int deepest = 0;
        if (s.right) {
            int d = depths.back();
            depths.pop_back();
            deepest = shape_same_chain(s, *s.right, false) ? d - 1 : d;
        }
        if (s.left) {
            int d = depths.back();
            depths.pop_back();
            int l = shape_same_chain(s, *s.left, true) ? d - 1 : d;
            if (l > deepest) deepest = l;
        }
        depths.push_back(1 + deepest);
    }
    return depths.back();
}

long shape_translate(Shape& shape, Axis axis, double distance) {
    long nodes = 0;
    auto fn = [axis, distance, &nodes](Shape& leaf) {
        translate_solid(solid_kind_of(leaf), leaf.solid, axis, distance);
        return change_surface(
            leaf, [axis, distance](Surface& s) { surface_translate(s, axis, distance); }, nodes);
    };
    return made(for_each_leaf(shape, fn), nodes);
}

long shape_trans(Shape& shape, Xyz by) {
    long nodes = 0;
    for (auto [axis, d] : {std::pair{Axis::x, by.x}, std::pair{Axis::y, by.y}, std::pair{Axis::z, by.z}}) {
        long n = shape_translate(shape, axis, d);
        if (n < 0) return -1;
        nodes += n;
    }
    return nodes;
}

long shape_rotate(Shape& shape, Axis axis, double angle) {
    long nodes = 0;
    auto fn = [axis, angle, &nodes](Shape& leaf) {
        rotate_solid(solid_kind_of(leaf), leaf.solid, axis, angle);
        return change_surface(
            leaf, [axis, angle](Surface& s) { surface_rotate(s, axis, angle); }, nodes);
    };
    return made(for_each_leaf(shape, fn), nodes);
}

long shape_scale(Shape& shape, Axis axis, double factor) {
    // Exactly 1 leaves everything alone, so a sphere stays a sphere.
    if (factor == 1.0) return 0;
    long nodes = 0;
    auto fn = [axis, factor, &nodes](Shape& leaf) { return scale_leaf(leaf, axis, factor, nodes); };
    return made(for_each_leaf(shape, fn), nodes);
}

long shape_scale(Shape& shape, Xyz factors) {
    // Only a sphere standing alone stays a sphere under equal factors; one
    // inside a combination becomes a quadric like any other scaling.
    if (shape.kind == ShapeKind::sphere && factors.x == factors.y && factors.y == factors.z) {
        scale_sphere_uniform(shape.solid.sphere, factors.x);
        long nodes = 0;
        bool ok = change_surface(
            shape,
            [factors](Surface& s) {
                surface_scale(s, Axis::x, factors.x);
                surface_scale(s, Axis::y, factors.y);
                surface_scale(s, Axis::z, factors.z);
            },
            nodes);
        return made(ok, nodes);
    }
    long nodes = 0;
    for (auto [axis, f] : {std::pair{Axis::x, factors.x}, std::pair{Axis::y, factors.y},
                           std::pair{Axis::z, factors.z}}) {
        long n = shape_scale(shape, axis, f);
        if (n < 0) return -1;
        nodes += n;
    }
    return nodes;
}

void shape_resurf(Shape& shape, const std::shared_ptr<const Surface>& surface) {
    auto fn = [&surface](Shape& leaf) {
        leaf.surface = surface;
        return true;
    };
    for_each_leaf(shape, fn);
}
