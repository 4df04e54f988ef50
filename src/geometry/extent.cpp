#include "geometry/extent.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/isect.h"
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

// A post-order fold over the tree by an explicit stack: leaf(node) gives a
// leaf's value, join(node, left, right) a combination's from its operands'.
template <class T, class ShapeT, class LeafFn, class JoinFn>
T fold_tree(ShapeT& root, LeafFn leaf, JoinFn join) {
    struct Item {
        ShapeT* s;
        bool operands_done;
    };
    std::vector<Item> stack{{&root, false}};
    std::vector<T> values;
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        ShapeT& s = *it.s;
        if (shape_kind_is_leaf(s.kind)) {
            values.push_back(leaf(s));
        } else if (!it.operands_done) {
            stack.push_back({it.s, true});
            stack.push_back({s.right.get(), false});
            stack.push_back({s.left.get(), false});
        } else {
            T r = values.back();
            values.pop_back();
            T l = values.back();
            values.pop_back();
            values.push_back(join(s, l, r));
        }
    }
    return values.back();
}

}  // namespace

Box shape_box(Shape& shape) {
    auto leaf = [](Shape& s) { return solid_box(solid_kind_of(s), s.solid); };
    auto join = [](Shape& s, const Box& l, const Box& r) -> Box {
        // The bound stands for the whole node; the shape's own box only
        // mattered for the flags inside it.
        if (s.kind == ShapeKind::extent) return r;
        s.overlap = operands_overlap(s, l, r);
        switch (merge_rule_of(s)) {
            case MergeRule::union_:
            case MergeRule::sdiff:
                return {{lesser(l.min.x, r.min.x), lesser(l.min.y, r.min.y), lesser(l.min.z, r.min.z)},
                        {greater(l.max.x, r.max.x), greater(l.max.y, r.max.y),
                         greater(l.max.z, r.max.z)}};
            case MergeRule::isect:
                return {{greater(l.min.x, r.min.x), greater(l.min.y, r.min.y),
                         greater(l.min.z, r.min.z)},
                        {lesser(l.max.x, r.max.x), lesser(l.max.y, r.max.y), lesser(l.max.z, r.max.z)}};
            case MergeRule::diff: return l;
        }
        return l;
    };
    return fold_tree<Box>(shape, leaf, join);
}

namespace {

int lists_join(int l, int r) { return saturate(static_cast<std::int64_t>(l > r ? l : r) + 2); }

// The most entries a take gives from lists of l and r entries: a merge
// writes at most one entry for each it reads.
std::int64_t take_entries(Take take, std::int64_t l, std::int64_t r) {
    switch (take) {
        case Take::left: return l;
        case Take::right: return r;
        case Take::nothing: return 0;
        case Take::merged:
        case Take::concatenated: return l + r;
    }
    return l + r;
}

int isects_leaf(const Shape& s) { return max_spans(solid_kind_of(s)); }

// 64 bits: a tree doubled through variables a few dozen times already
// needs more entries than an int can count.
int isects_join(const Shape& s, int left, int right) {
    std::int64_t l = left, r = right;
    // The bound's list is made in the extent's own list, then the shape's.
    if (s.kind == ShapeKind::extent) return saturate(l > r ? l : r);
    // What combining may take (isect.h), whatever the right list.
    const MergeRule rule = merge_rule_of(s);
    if (!s.overlap) return saturate(take_entries(combining(rule, false, RightList::other), l, r));
    std::int64_t most = 0;
    for (std::size_t right = 0; right < right_list_kinds; ++right) {
        std::int64_t n = take_entries(combining(rule, true, static_cast<RightList>(right)), l, r);
        most = n > most ? n : most;
    }
    return saturate(most);
}

}  // namespace

int count_lists(const Shape& shape) {
    return fold_tree<int>(
        shape, [](const Shape&) { return 1; }, [](const Shape&, int l, int r) { return lists_join(l, r); });
}

int count_isects(const Shape& shape) { return fold_tree<int>(shape, isects_leaf, isects_join); }

IsectSizes size_isect_lists(Shape& shape) {
    shape_box(shape);
    // Both counts in one walk of the tree.
    auto leaf = [](const Shape& s) { return IsectSizes{1, isects_leaf(s)}; };
    auto join = [](const Shape& s, IsectSizes l, IsectSizes r) {
        return IsectSizes{lists_join(l.lists, r.lists), isects_join(s, l.capacity, r.capacity)};
    };
    return fold_tree<IsectSizes>(shape, leaf, join);
}
