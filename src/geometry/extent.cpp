/*
 * Sizes the lists for intersecting a ray with a tree in two passes. The first works from the
 * leaves up, joining the operands' boxes and noting in the nodes whether the operands can meet;
 * the second counts lists and entries, letting those flags drop operands that add nothing. The
 * counts mirror the walk in isect.cpp, where adding an entry checks no capacity, so a change to
 * either side must be matched in the other.
 */
#include "geometry/extent.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "geometry/span.h"

namespace {

double lesser(double a, double b) { return b < a ? b : a; }
double greater(double a, double b) { return b > a ? b : a; }

// Strict on every axis: boxes that only touch, and inverted boxes, do not
// overlap.
bool boxes_overlap(const Box& l, const Box& r) {
    return l.max.x > r.min.x && r.max.x > l.min.x && l.max.y > r.min.y && r.max.y > l.min.y &&
           l.max.z > r.min.z && r.max.z > l.min.z;
}

bool spheres_overlap(const Sphere& s1, const Sphere& s2) {
    // A negative scale factor leaves a negative radius, hence fabs. Squares are compared to avoid
    // a root, and spheres that just touch count as overlapping.
    double reach = std::fabs(s1.radius) + std::fabs(s2.radius);
    Xyz d = xyz_sub(s1.centre, s2.centre);
    return reach * reach >= xyz_dot(d, d);
}

// Two spheres get a closer test, since their boxes can meet where they do not: unit spheres at (0,
// 0, 0) and (1.5, 1.5, 0) have a squared distance of 4.5 against a squared reach of 4.
int operands_overlap(const Shape& node, const Box& l, const Box& r) {
    const Shape& left = *node.left;
    const Shape& right = *node.right;
    if (left.kind == ShapeKind::sphere && right.kind == ShapeKind::sphere)
        return spheres_overlap(left.solid.sphere, right.solid.sphere) ? 1 : 0;
    return boxes_overlap(l, r) ? 1 : 0;
}

int saturate(std::int64_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

Box shape_box(Shape& shape) {
    if (shape_kind_is_leaf(shape.kind)) return solid_box(solid_kind_of(shape), shape.solid);
    Box l = shape_box(*shape.left);
    Box r = shape_box(*shape.right);
    switch (combination_of(shape)) {
        case Combination::union_:
        case Combination::sdiff:
            shape.overlap = operands_overlap(shape, l, r);
            return {{lesser(l.min.x, r.min.x), lesser(l.min.y, r.min.y), lesser(l.min.z, r.min.z)},
                    {greater(l.max.x, r.max.x), greater(l.max.y, r.max.y),
                     greater(l.max.z, r.max.z)}};
        case Combination::isect:
            shape.overlap = operands_overlap(shape, l, r);
            return {{greater(l.min.x, r.min.x), greater(l.min.y, r.min.y),
                     greater(l.min.z, r.min.z)},
                    {lesser(l.max.x, r.max.x), lesser(l.max.y, r.max.y), lesser(l.max.z, r.max.z)}};
        // Cutting away never enlarges the left operand, so its box still bounds the result.
        case Combination::diff: shape.overlap = operands_overlap(shape, l, r); return l;
        // The bound stands for the whole node; the shape's own box only
        // mattered for the flags inside it.
        case Combination::extent: return r;
    }
    return l;
}

int count_lists(const Shape& shape) {
    if (shape_kind_is_leaf(shape.kind)) return 1;
    int l = count_lists(*shape.left);
    int r = count_lists(*shape.right);
    // A merge into list k holds its operands in k + 1 and k + 2, so a union of two leaves needs 1
    // + 2 = 3 lists.
    return saturate(static_cast<std::int64_t>(l > r ? l : r) + 2);
}

int count_isects(const Shape& shape) {
    if (shape_kind_is_leaf(shape.kind)) return max_spans(solid_kind_of(shape));
    // 64 bits: a tree doubled through variables a few dozen times already
    // needs more entries than an int can count.
    std::int64_t l = count_isects(*shape.left);
    std::int64_t r = count_isects(*shape.right);
    switch (combination_of(shape)) {
        case Combination::union_:
        // Each entry a merge writes uses up at least one operand entry, so the sum is room enough.
        case Combination::sdiff: return saturate(l + r);
        case Combination::isect: return shape.overlap ? saturate(l + r) : 0;
        case Combination::diff: return shape.overlap ? saturate(l + r) : saturate(l);
        // Bound and shape are intersected one after the other into the same list, so the larger
        // need suffices.
        case Combination::extent: return saturate(l > r ? l : r);
    }
    return 0;
}

IsectSizes size_isect_lists(Shape& shape) {
    // Must come first: count_isects reads the flags set here.
    shape_box(shape);
    return {count_lists(shape), count_isects(shape)};
}
