// A node of a shape tree. A leaf owns its solid and its surface; a
// combination owns both operands. Ownership is strictly a tree: a shape used
// twice is copied deeply. Whole trees are moved, scaled, rotated and
// resurfaced in place, every leaf's surface moving with its solid.
#pragma once

#include <memory>

#include "colour/surface.h"
#include "geometry/solid.h"

// A leaf's kind is its solid's kind, value for value, so that leaf code can
// hand it on as the solid's; a kind from union_ on is a combination.
enum class ShapeKind : int {
    plane = 0,
    biplane,
    sphere,
    quad,
    union_,  // "union" is a C++ keyword
    isect,
    diff,
    sdiff,
    extent,
};
static_assert(static_cast<int>(ShapeKind::plane) == static_cast<int>(SolidKind::plane));
static_assert(static_cast<int>(ShapeKind::biplane) == static_cast<int>(SolidKind::biplane));
static_assert(static_cast<int>(ShapeKind::sphere) == static_cast<int>(SolidKind::sphere));
static_assert(static_cast<int>(ShapeKind::quad) == static_cast<int>(SolidKind::quad));
static_assert(static_cast<int>(ShapeKind::union_) == static_cast<int>(SolidKind::quad) + 1,
              "every solid kind is a leaf kind and no combination is");

inline bool shape_kind_is_leaf(ShapeKind k) {
    return static_cast<int>(k) < static_cast<int>(ShapeKind::union_);
}
inline ShapeKind shape_kind_of(SolidKind k) { return static_cast<ShapeKind>(static_cast<int>(k)); }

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
