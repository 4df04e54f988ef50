// A node of a shape tree. A leaf owns its solid and its surface; a
// combination owns both operands. Ownership is strictly a tree: a shape used
// twice is copied deeply. Whole trees are moved, scaled, rotated and
// resurfaced in place, every leaf's surface moving with its solid.
#pragma once

#include <memory>

#include "colour/surface.h"
#include "geometry/solid.h"

struct Shape {
    ShapeKind kind;
    Solid solid;                       // leaves
    std::unique_ptr<Surface> surface;  // leaves
    std::unique_ptr<Shape> left;       // combinations; for extent the shape itself
    std::unique_ptr<Shape> right;      // combinations; for extent the bounding shape
    int overlap = 0;                   // rewritten by shape_box before every render
};

// Only for a leaf.
inline SolidKind solid_kind_of(const Shape& leaf) {
    return static_cast<SolidKind>(static_cast<int>(leaf.kind));
}
// Only for a combination.
inline Combination combination_of(const Shape& node) {
    return static_cast<Combination>(static_cast<int>(node.kind));
}

std::unique_ptr<Shape> shape_new_leaf(SolidKind kind, const Solid& solid,
                                      std::unique_ptr<Surface> surface);
std::unique_ptr<Shape> shape_new_combination(ShapeKind kind, std::unique_ptr<Shape> left,
                                             std::unique_ptr<Shape> right);
std::unique_ptr<Shape> shape_copy(const Shape& shape);
void shape_free(std::unique_ptr<Shape> shape);

// Levels from this node down to its deepest leaf; a leaf is 1.
int shape_depth(const Shape& shape);

void shape_translate(Shape& shape, Axis axis, double distance);
void shape_trans(Shape& shape, Xyz by);  // x, then y, then z
void shape_rotate(Shape& shape, Axis axis, double angle);
// Factors are never 0 (the parser refuses them).
void shape_scale(Shape& shape, Axis axis, double factor);
void shape_scale(Shape& shape, Xyz factors);

// Every leaf gets its own copy of surface; the caller keeps surface.
bool shape_resurf(Shape& shape, const Surface& surface);
