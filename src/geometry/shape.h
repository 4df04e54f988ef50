// A node of a shape tree. A leaf owns its solid and shares its surface; a
// combination owns both operands. The nodes are strictly a tree: a shape
// used twice is copied node by node. Surfaces are immutable once shared:
// leaves that were copied from one another, or resurfaced together, hold
// the same one until a move, scaling or rotation must change a leaf's
// surface (one whose colours have a frame that moves with the shape), when
// that leaf gets a copy of its own first. Whole trees are moved, scaled,
// rotated and resurfaced in place, every leaf's surface moving with its
// solid.
//
// The walks over a tree here, in extent.h and in intersect_shape go by an
// explicit stack, so trees of any depth and chains of any length are safe
// on any thread's stack.
#pragma once

#include <memory>

#include "colour/surface.h"
#include "geometry/solid.h"

// overlap sits beside kind so that the record is 120 bytes, which the
// allocator serves from a 128-byte block: a scene keeps millions.
struct Shape {
    ShapeKind kind;
    int overlap = 0;                   // rewritten by shape_box before every render
    Solid solid;                       // leaves
    std::shared_ptr<const Surface> surface;  // leaves
    std::unique_ptr<Shape> left;       // combinations; for extent the shape itself
    std::unique_ptr<Shape> right;      // combinations; for extent the bounding shape

    // Unlinks the subtrees node by node rather than by recursion.
    ~Shape();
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
                                      std::shared_ptr<const Surface> surface);
std::unique_ptr<Shape> shape_new_combination(ShapeKind kind, std::unique_ptr<Shape> left,
                                             std::unique_ptr<Shape> right);
std::unique_ptr<Shape> shape_copy(const Shape& shape);
void shape_free(std::unique_ptr<Shape> shape);

// Whether child, an operand of parent (its left one when left), belongs to
// the same chain as parent: unions and symmetric differences mixed, or
// intersections, on either side, or differences along their left
// operands (the chain column of combine_rows, isect.h). The index reads
// such a chain as one fold over its operands, and every walk takes it as
// one level.
bool shape_same_chain(const Shape& parent, const Shape& child, bool left);

// Levels of nesting from this node down to its deepest leaf, a chain
// counting as one level: a leaf is 1, a combination one more than its
// deepest operand that is not in its chain.
int shape_depth(const Shape& shape);

// Each returns the surface and colour nodes it had to copy (for leaves
// whose shared surface moves), or -1 when memory ran out, which leaves the
// tree partly changed.
long shape_translate(Shape& shape, Axis axis, double distance);
long shape_trans(Shape& shape, Xyz by);  // x, then y, then z
long shape_rotate(Shape& shape, Axis axis, double angle);
// Factors are never 0 (the parser refuses them).
long shape_scale(Shape& shape, Axis axis, double factor);
long shape_scale(Shape& shape, Xyz factors);

// Every leaf gets surface, shared.
void shape_resurf(Shape& shape, const std::shared_ptr<const Surface>& surface);
