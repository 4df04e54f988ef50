#include "geometry/shape.h"

#include <new>
#include <utility>

// The walks below recurse once per level, and trees may be thousands of
// levels deep: keep their frames small (no large locals, nothing but
// references passed down).

namespace {

// Left subtree before right, as every whole-tree operation visits leaves.
template <class LeafFn>
void for_each_leaf(Shape& shape, LeafFn& fn) {
    if (shape_kind_is_leaf(shape.kind)) {
        fn(shape);
        return;
    }
    if (shape.left) for_each_leaf(*shape.left, fn);
    if (shape.right) for_each_leaf(*shape.right, fn);
}

void scale_leaf(Shape& leaf, Axis axis, double factor) {
    if (leaf.kind == ShapeKind::sphere) {
        // Records live inside the leaf, so the conversion needs no memory
        // and cannot fail.
        Quadric q = sphere_to_quadric(leaf.solid.sphere);
        leaf.solid.quad = q;
        leaf.kind = ShapeKind::quad;
    }
    scale_solid(solid_kind_of(leaf), leaf.solid, axis, factor);
    if (leaf.surface) surface_scale(*leaf.surface, axis, factor);
}

bool resurf_tree(Shape& shape, const Surface& surface) {
    if (!shape_kind_is_leaf(shape.kind)) {
        if (shape.left && !resurf_tree(*shape.left, surface)) return false;
        if (shape.right && !resurf_tree(*shape.right, surface)) return false;
        return true;
    }
    std::unique_ptr<Surface> fresh = surface_copy(surface);
    if (!fresh) return false;
    // The old surface goes only once its replacement exists.
    surface_free(std::move(shape.surface));
    shape.surface = std::move(fresh);
    return true;
}

}  // namespace

std::unique_ptr<Shape> shape_new_leaf(SolidKind kind, const Solid& solid,
                                      std::unique_ptr<Surface> surface) {
    std::unique_ptr<Shape> leaf(
        new (std::nothrow) Shape{shape_kind_of(kind), solid, nullptr, nullptr, nullptr, 0});
    if (!leaf) return nullptr;
    leaf->surface = std::move(surface);
    return leaf;
}

std::unique_ptr<Shape> shape_new_combination(ShapeKind kind, std::unique_ptr<Shape> left,
                                             std::unique_ptr<Shape> right) {
    std::unique_ptr<Shape> node(new (std::nothrow) Shape{kind, {}, nullptr, nullptr, nullptr, 0});
    if (!node) return nullptr;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

std::unique_ptr<Shape> shape_copy(const Shape& shape) {
    std::unique_ptr<Shape> node(
        new (std::nothrow) Shape{shape.kind, shape.solid, nullptr, nullptr, nullptr, 0});
    if (!node) return nullptr;
    if (shape_kind_is_leaf(shape.kind)) {
        if (shape.surface) {
            node->surface = surface_copy(*shape.surface);
            if (!node->surface) return nullptr;
        }
        return node;
    }
    // On failure the partial copy is released by node's destructor.
    if (shape.left) {
        node->left = shape_copy(*shape.left);
        if (!node->left) return nullptr;
    }
    if (shape.right) {
        node->right = shape_copy(*shape.right);
        if (!node->right) return nullptr;
    }
    return node;
}

void shape_free(std::unique_ptr<Shape> shape) {
    if (!shape) return;
    if (shape_kind_is_leaf(shape->kind)) {
        surface_free(std::move(shape->surface));
        return;
    }
    shape_free(std::move(shape->left));
    shape_free(std::move(shape->right));
}

int shape_depth(const Shape& shape) {
    if (shape_kind_is_leaf(shape.kind)) return 1;
    int left = shape.left ? shape_depth(*shape.left) : 0;
    int right = shape.right ? shape_depth(*shape.right) : 0;
    return 1 + (left > right ? left : right);
}

void shape_translate(Shape& shape, Axis axis, double distance) {
    auto fn = [axis, distance](Shape& leaf) {
        translate_solid(solid_kind_of(leaf), leaf.solid, axis, distance);
        if (leaf.surface) surface_translate(*leaf.surface, axis, distance);
    };
    for_each_leaf(shape, fn);
}

void shape_trans(Shape& shape, Xyz by) {
    shape_translate(shape, Axis::x, by.x);
    shape_translate(shape, Axis::y, by.y);
    shape_translate(shape, Axis::z, by.z);
}

void shape_rotate(Shape& shape, Axis axis, double angle) {
    auto fn = [axis, angle](Shape& leaf) {
        rotate_solid(solid_kind_of(leaf), leaf.solid, axis, angle);
        if (leaf.surface) surface_rotate(*leaf.surface, axis, angle);
    };
    for_each_leaf(shape, fn);
}

void shape_scale(Shape& shape, Axis axis, double factor) {
    // Exactly 1 leaves everything alone, so a sphere stays a sphere.
    if (factor == 1.0) return;
    auto fn = [axis, factor](Shape& leaf) { scale_leaf(leaf, axis, factor); };
    for_each_leaf(shape, fn);
}

void shape_scale(Shape& shape, Xyz factors) {
    // Only a sphere standing alone stays a sphere under equal factors; one
    // inside a combination becomes a quadric like any other scaling.
    if (shape.kind == ShapeKind::sphere && factors.x == factors.y && factors.y == factors.z) {
        scale_sphere_uniform(shape.solid.sphere, factors.x);
        if (shape.surface) {
            surface_scale(*shape.surface, Axis::x, factors.x);
            surface_scale(*shape.surface, Axis::y, factors.y);
            surface_scale(*shape.surface, Axis::z, factors.z);
        }
        return;
    }
    shape_scale(shape, Axis::x, factors.x);
    shape_scale(shape, Axis::y, factors.y);
    shape_scale(shape, Axis::z, factors.z);
}

bool shape_resurf(Shape& shape, const Surface& surface) { return resurf_tree(shape, surface); }
