// Random trees (the free style of support/random_tree.h) against brute
// force: every point of a ray is classified with the primitives' own inside
// rules combined by the tree's operators, and the list from intersect_shape
// must say the same away from its crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "geometry/span.h"
#include "support/random_tree.h"
#include "support/scene_builders.h"

namespace {

using namespace random_tree;

// Whether p lies in a primitive, boundary included, except that a biplane is half open: with d1 =
// 1 and d2 = -1 it holds w = 1 but not w = -1.
bool leaf_holds(const Shape& leaf, Xyz p) {
    if (leaf.kind == ShapeKind::biplane) {
        const Biplane& b = leaf.solid.biplane;
        double w = b.a * p.x + b.b * p.y + b.c * p.z;
        return w + b.d1 > 0 && w + b.d2 <= 0;
    }
    return solid_value(solid_kind_of(leaf), leaf.solid, p) <= 0;
}

bool ray_meets_leaf(const Shape& leaf, Xyz start, Xyz dir) {
    SpanList spans;
    ray_spans(solid_kind_of(leaf), leaf.solid, start, dir, spans);
    return spans.count > 0;
}

// Classifies p by recursion over the tree's operators. The ray comes along because an extent's
// answer depends on the whole ray, so the same p can be in for one direction and out for another.
bool holds(const Shape& s, Xyz p, Xyz start, Xyz dir) {
    switch (s.kind) {
        case ShapeKind::plane:
        case ShapeKind::biplane:
        case ShapeKind::sphere:
        case ShapeKind::quad: return leaf_holds(s, p);
        case ShapeKind::union_: return holds(*s.left, p, start, dir) || holds(*s.right, p, start, dir);
        case ShapeKind::isect: return holds(*s.left, p, start, dir) && holds(*s.right, p, start, dir);
        case ShapeKind::diff: return holds(*s.left, p, start, dir) && !holds(*s.right, p, start, dir);
        case ShapeKind::sdiff: return holds(*s.left, p, start, dir) != holds(*s.right, p, start, dir);
        case ShapeKind::extent:
            // The bound is asked about the ray, not about p: a point outside the bound still
            // counts if the ray meets the bound elsewhere. The right operand is read as a
            // primitive, so it must be a leaf.
            return ray_meets_leaf(*s.right, start, dir) && holds(*s.left, p, start, dir);
    }
    return false;
}

// Takes in the bounds of extents as well, since both operands of every inner node are walked.
void collect_leaves(const Shape& s, std::vector<const Shape*>& out) {
    if (shape_kind_is_leaf(s.kind)) {
        out.push_back(&s);
        return;
    }
    collect_leaves(*s.left, out);
    collect_leaves(*s.right, out);
}

// What the list says about the point at t, which lies on no crossing.
bool list_holds(const IsectList& list, double t) {
    // The last crossing before t decides, so the list must be sorted. With entries (1, 1) and (3,
    // 0), t = 2 gives inside and t = 4 outside; before the first crossing, or with an empty list,
    // the answer is outside.
    int state = 0;
    for (int i = 0; i < list.count && list.isects[i].t < t; ++i) state = list.isects[i].entering;
    return state == 1;
}

std::string describe(const IsectList& list) {
    std::ostringstream out;
    // Seventeen digits are enough to give back each double exactly.
    out.precision(17);
    for (int i = 0; i < list.count; ++i)
        out << "(" << list.isects[i].t << ", " << list.isects[i].entering << ") ";
    return out.str();
}

}  // namespace

TEST(IntersectShapeProperty, AgreesWithPointClassification) {
    constexpr double near_crossing = 1e-6;
    constexpr double finite_limit = 1e19;
    Gen gen{.rng = Rng(20240611), .transparent = false, .style = TreeStyle::free};
    // A reference, not a copy: trees and rays draw from one stream, so a failing tree is reached
    // only by running those before it.
    Rng& rng = gen.rng;
    int samples_checked = 0;
    for (int tree_no = 0; tree_no < 800; ++tree_no) {
        gen.bounded = tree_no % 2 == 1;
        auto tree = gen.tree(1 + pick(rng, 4));
        IsectSizes sizes{};
        IsectPool pool = pool_for(*tree, &sizes);
        std::vector<const Shape*> leaves;
        collect_leaves(*tree, leaves);
        for (int ray_no = 0; ray_no < 30; ++ray_no) {
            Xyz start = random_vector(rng, 4);
            Xyz dir = free_direction(rng);
            intersect_shape(*tree, start, dir, pool);
            const IsectList& list = pool[0];
            SCOPED_TRACE(::testing::Message() << "tree " << tree_no << " ray " << ray_no << ": "
                                              << describe(list));
            ASSERT_LE(list.count, sizes.capacity);
            ASSERT_EQ(list.count % 2, 0);
            std::vector<double> finite;
            for (int i = 0; i < list.count; ++i) {
                const Isect& e = list.isects[i];
                // Entries and exits must strictly alternate, beginning with an entry; equal t
                // values are allowed.
                ASSERT_EQ(e.entering, i % 2 == 0 ? 1 : 0);
                if (i > 0) {
                    ASSERT_LE(list.isects[i - 1].t, e.t);
                }
                ASSERT_NE(std::find(leaves.begin(), leaves.end(), e.shape), leaves.end());
                // Crossings this far out get no normal check and no samples around them, but they
                // stay in the list and still count in list_holds.
                if (std::fabs(e.t) >= finite_limit) continue;
                finite.push_back(e.t);
                // The leaf's normal, negated where flagged, points out of the
                // combined solid: against the ray where it enters.
                Xyz p = xyz_add_scaled(start, dir, e.t);
                Xyz n = xyz_normalise(shape_normal(*e.shape, p));
                // For a ray along +x leaving a block into a sphere cut from it, the sphere's own
                // normal is about -x; negated it is +x, so facing is positive and the crossing is
                // an exit.
                if (e.reversed) n = xyz_negate(n);
                double facing = xyz_dot(n, dir);
                // At a grazing hit the sign of the dot product is down to rounding, so it is not
                // tested.
                if (std::fabs(facing) > 1e-6) {
                    EXPECT_EQ(facing < 0, e.entering == 1) << "at " << e.t;
                }
            }
            // Samples crowd where errors would show. Finite crossings at 1 and 3 give 0.9999,
            // 1.0001, 2, 2.9999 and 3.0001, followed by random points and two far ones for spans
            // without a near end.
            std::vector<double> ts;
            for (size_t i = 0; i < finite.size(); ++i) {
                ts.push_back(finite[i] - 1e-4);
                ts.push_back(finite[i] + 1e-4);
                if (i + 1 < finite.size()) ts.push_back(0.5 * (finite[i] + finite[i + 1]));
            }
            for (int n = 0; n < 12; ++n) ts.push_back(uniform(rng, -15, 15));
            ts.push_back(-1e3);
            ts.push_back(1e3);
            for (double t : ts) {
                // Too close to a crossing, rounding may put p on either side. The margin is far
                // below the 1e-4 offsets, so those samples drop out only when another crossing
                // lies beside them.
                bool near = false;
                for (double c : finite) near = near || std::fabs(t - c) <= near_crossing;
                if (near) continue;
                Xyz p = xyz_add_scaled(start, dir, t);
                EXPECT_EQ(list_holds(list, t), holds(*tree, p, start, dir)) << "at t = " << t;
                ++samples_checked;
            }
        }
    }
    // Guards against the skipping above hollowing out the test: 24000 rays with at least 14
    // samples each offer 336000 before any are skipped.
    EXPECT_GT(samples_checked, 200000);
}
