#include "geometry/extent.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "geometry/span.h"

namespace {

constexpr double box_infinity = 1e20;

Box infinite_box() {
    return {{-box_infinity, -box_infinity, -box_infinity},
            {box_infinity, box_infinity, box_infinity}};
}

// Inverted on every axis: it overlaps nothing, vanishes in a union and
// empties an intersection.
Box empty_box() {
    return {{box_infinity, box_infinity, box_infinity},
            {-box_infinity, -box_infinity, -box_infinity}};
}

double lesser(double a, double b) { return b < a ? b : a; }
double greater(double a, double b) { return b > a ? b : a; }

Box plane_box(const Plane& p) {
    Box box = infinite_box();
    // Without a normal the half-space is everything or nothing; the
    // divisions below would give infinities or not-a-number.
    if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0) return p.d <= 0.0 ? box : empty_box();
    if (p.b == 0.0 && p.c == 0.0) {
        if (p.a < 0.0)
            box.min.x = -p.d / p.a;
        else
            box.max.x = -p.d / p.a;
    } else if (p.a == 0.0 && p.c == 0.0) {
        if (p.b < 0.0)
            box.min.y = -p.d / p.b;
        else
            box.max.y = -p.d / p.b;
    } else if (p.a == 0.0 && p.b == 0.0) {
        if (p.c < 0.0)
            box.min.z = -p.d / p.c;
        else
            box.max.z = -p.d / p.c;
    }
    return box;
}

void slab_range(double n, double d1, double d2, double& lo, double& hi) {
    if (n < 0.0) {
        lo = -d2 / n;
        hi = -d1 / n;
    } else {
        lo = -d1 / n;
        hi = -d2 / n;
    }
}

Box biplane_box(const Biplane& p) {
    // Matches the crossings: a slab with -d1 >= -d2 holds no point.
    if (!(-p.d1 < -p.d2)) return empty_box();
    Box box = infinite_box();
    if (p.a == 0.0 && p.b == 0.0 && p.c == 0.0) {
        // w is 0 everywhere: all of space or nothing, never a division by 0.
        return (p.d1 > 0.0 && p.d2 <= 0.0) ? box : empty_box();
    }
    if (p.b == 0.0 && p.c == 0.0)
        slab_range(p.a, p.d1, p.d2, box.min.x, box.max.x);
    else if (p.a == 0.0 && p.c == 0.0)
        slab_range(p.b, p.d1, p.d2, box.min.y, box.max.y);
    else if (p.a == 0.0 && p.b == 0.0)
        slab_range(p.c, p.d1, p.d2, box.min.z, box.max.z);
    return box;
}

Box sphere_box(const Sphere& s) {
    // A negative radius describes the same ball; its box must not invert.
    double r = std::fabs(s.radius);
    return {{s.centre.x - r, s.centre.y - r, s.centre.z - r},
            {s.centre.x + r, s.centre.y + r, s.centre.z + r}};
}

Box leaf_box(const Shape& leaf) {
    switch (leaf.kind) {
        case ShapeKind::plane: return plane_box(leaf.solid.plane);
        case ShapeKind::biplane: return biplane_box(leaf.solid.biplane);
        case ShapeKind::sphere: return sphere_box(leaf.solid.sphere);
        case ShapeKind::quad: return infinite_box();
        case ShapeKind::union_:
        case ShapeKind::isect:
        case ShapeKind::diff:
        case ShapeKind::sdiff:
        case ShapeKind::extent: break;
    }
    return infinite_box();
}

// Strict on every axis: boxes that only touch, and inverted boxes, do not
// overlap.
bool boxes_overlap(const Box& l, const Box& r) {
    return l.max.x > r.min.x && r.max.x > l.min.x && l.max.y > r.min.y && r.max.y > l.min.y &&
           l.max.z > r.min.z && r.max.z > l.min.z;
}

bool spheres_overlap(const Sphere& s1, const Sphere& s2) {
    double reach = std::fabs(s1.radius) + std::fabs(s2.radius);
    Xyz d = xyz_sub(s1.centre, s2.centre);
    return reach * reach >= xyz_dot(d, d);
}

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
    if (shape_kind_is_leaf(shape.kind)) return leaf_box(shape);
    Box l = shape_box(*shape.left);
    Box r = shape_box(*shape.right);
    switch (shape.kind) {
        case ShapeKind::union_:
        case ShapeKind::sdiff:
            shape.overlap = operands_overlap(shape, l, r);
            return {{lesser(l.min.x, r.min.x), lesser(l.min.y, r.min.y), lesser(l.min.z, r.min.z)},
                    {greater(l.max.x, r.max.x), greater(l.max.y, r.max.y),
                     greater(l.max.z, r.max.z)}};
        case ShapeKind::isect:
            shape.overlap = operands_overlap(shape, l, r);
            return {{greater(l.min.x, r.min.x), greater(l.min.y, r.min.y),
                     greater(l.min.z, r.min.z)},
                    {lesser(l.max.x, r.max.x), lesser(l.max.y, r.max.y), lesser(l.max.z, r.max.z)}};
        case ShapeKind::diff: shape.overlap = operands_overlap(shape, l, r); return l;
        // The bound stands for the whole node; the shape's own box only
        // mattered for the flags inside it.
        case ShapeKind::extent: return r;
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad: break;
    }
    return l;
}

int count_lists(const Shape& shape) {
    if (shape_kind_is_leaf(shape.kind)) return 1;
    int l = count_lists(*shape.left);
    int r = count_lists(*shape.right);
    return saturate(static_cast<std::int64_t>(l > r ? l : r) + 2);
}

int count_isects(const Shape& shape) {
    switch (shape.kind) {
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad: return max_spans(shape.kind);
        case ShapeKind::union_:
        case ShapeKind::isect:
        case ShapeKind::diff:
        case ShapeKind::sdiff:
        case ShapeKind::extent: break;
    }
    // 64 bits: a tree doubled through variables a few dozen times already
    // needs more entries than an int can count.
    std::int64_t l = count_isects(*shape.left);
    std::int64_t r = count_isects(*shape.right);
    switch (shape.kind) {
        case ShapeKind::union_:
        case ShapeKind::sdiff: return saturate(l + r);
        case ShapeKind::isect: return shape.overlap ? saturate(l + r) : 0;
        case ShapeKind::diff: return shape.overlap ? saturate(l + r) : saturate(l);
        case ShapeKind::extent: return saturate(l > r ? l : r);
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad: break;
    }
    return 0;
}

IsectSizes size_isect_lists(Shape& shape) {
    shape_box(shape);
    return {count_lists(shape), count_isects(shape)};
}
