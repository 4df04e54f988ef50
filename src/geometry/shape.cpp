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

void translate_tree(Shape& shape, Axis axis, double distance) {
    auto fn = [axis, distance](Shape& leaf) {
        translate_solid(leaf.kind, leaf.solid, axis, distance);
        if (!leaf.surface) return;
        switch (axis) {
            case Axis::x: surface_trans_x(*leaf.surface, distance); break;
            case Axis::y: surface_trans_y(*leaf.surface, distance); break;
            case Axis::z: surface_trans_z(*leaf.surface, distance); break;
        }
    };
    for_each_leaf(shape, fn);
}

void rotate_tree(Shape& shape, Axis axis, double angle) {
    auto fn = [axis, angle](Shape& leaf) {
        rotate_solid(leaf.kind, leaf.solid, axis, angle);
        if (!leaf.surface) return;
        switch (axis) {
            case Axis::x: surface_rot_x(*leaf.surface, angle); break;
            case Axis::y: surface_rot_y(*leaf.surface, angle); break;
            case Axis::z: surface_rot_z(*leaf.surface, angle); break;
        }
    };
    for_each_leaf(shape, fn);
}

void scale_surface(Surface* surface, Axis axis, double factor) {
    if (!surface) return;
    switch (axis) {
        case Axis::x: surface_scale_x(*surface, factor); break;
        case Axis::y: surface_scale_y(*surface, factor); break;
        case Axis::z: surface_scale_z(*surface, factor); break;
    }
}

bool scale_tree(Shape& shape, Axis axis, double factor) {
    if (!shape_kind_is_leaf(shape.kind)) {
        if (shape.left && !scale_tree(*shape.left, axis, factor)) return false;
        if (shape.right && !scale_tree(*shape.right, axis, factor)) return false;
        return true;
    }
    if (shape.kind == ShapeKind::sphere) {
        // Records live inside the leaf, so the conversion needs no memory
        // and cannot fail.
        Quadric q = sphere_to_quadric(shape.solid.sphere);
        shape.solid.quad = q;
        shape.kind = ShapeKind::quad;
    }
    scale_solid(shape.kind, shape.solid, axis, factor);
    scale_surface(shape.surface.get(), axis, factor);
    return true;
}

bool scale_axis(Shape& shape, Axis axis, double factor) {
    // Exactly 1 leaves everything alone, so a sphere stays a sphere.
    if (factor == 1.0) return true;
    return scale_tree(shape, axis, factor);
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

std::unique_ptr<Shape> shape_new_leaf(ShapeKind kind, const Solid& solid,
                                      std::unique_ptr<Surface> surface) {
    std::unique_ptr<Shape> leaf(new (std::nothrow) Shape{kind, solid, nullptr, nullptr, nullptr, 0});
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

void shape_trans_x(Shape& shape, double distance) { translate_tree(shape, Axis::x, distance); }
void shape_trans_y(Shape& shape, double distance) { translate_tree(shape, Axis::y, distance); }
void shape_trans_z(Shape& shape, double distance) { translate_tree(shape, Axis::z, distance); }

void shape_trans(Shape& shape, Xyz by) {
    shape_trans_x(shape, by.x);
    shape_trans_y(shape, by.y);
    shape_trans_z(shape, by.z);
}

void shape_rot_x(Shape& shape, double angle) { rotate_tree(shape, Axis::x, angle); }
void shape_rot_y(Shape& shape, double angle) { rotate_tree(shape, Axis::y, angle); }
void shape_rot_z(Shape& shape, double angle) { rotate_tree(shape, Axis::z, angle); }

bool shape_scale_x(Shape& shape, double factor) { return scale_axis(shape, Axis::x, factor); }
bool shape_scale_y(Shape& shape, double factor) { return scale_axis(shape, Axis::y, factor); }
bool shape_scale_z(Shape& shape, double factor) { return scale_axis(shape, Axis::z, factor); }

bool shape_scale(Shape& shape, Xyz factors) {
    // Only a sphere standing alone stays a sphere under equal factors; one
    // inside a combination becomes a quadric like any other scaling.
    if (shape.kind == ShapeKind::sphere && factors.x == factors.y && factors.y == factors.z) {
        scale_sphere_uniform(shape.solid.sphere, factors.x);
        if (shape.surface) {
            surface_scale_x(*shape.surface, factors.x);
            surface_scale_y(*shape.surface, factors.y);
            surface_scale_z(*shape.surface, factors.z);
        }
        return true;
    }
    return shape_scale_x(shape, factors.x) && shape_scale_y(shape, factors.y) &&
           shape_scale_z(shape, factors.z);
}

bool shape_resurf(Shape& shape, const Surface& surface) { return resurf_tree(shape, surface); }
