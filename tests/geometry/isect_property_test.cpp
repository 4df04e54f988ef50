// Random trees against brute force: every point of a ray is classified with
// the primitives' own inside rules combined by the tree's operators, and the
// list from intersect_shape must say the same away from its crossings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "support/scene_builders.h"
#include "geometry/span.h"

namespace {

using Rng = std::mt19937;

double uniform(Rng& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}
// The distribution includes both ends, so n - 1 gives 0 to n - 1; n must be at least 1.
int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

Xyz random_vector(Rng& rng, double extent) {
    return {uniform(rng, -extent, extent), uniform(rng, -extent, extent),
            uniform(rng, -extent, extent)};
}

Xyz random_direction(Rng& rng) {
    // One direction in five lies along an axis. Its zero components make rays exactly parallel to
    // axis slabs, which the random directions would hardly ever do.
    if (pick(rng, 5) == 0) {
        const Xyz axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        return axes[pick(rng, 6)];
    }
    std::normal_distribution<double> n(0, 1);
    Xyz d{n(rng), n(rng), n(rng)};
    // Unit length makes t a distance, so the fixed tolerances in the test mean the same for every
    // ray.
    return xyz_normalise(d);
}

// The size stays within 0.5 to 2 and is never 0, so a scaling never flattens a solid; a negative
// factor mirrors it.
double random_factor(Rng& rng) {
    if (pick(rng, 4) == 0) return 1.0;
    double f = uniform(rng, 0.5, 2);
    return pick(rng, 4) == 0 ? -f : f;
}

// Bounded trees keep their leaves' boxes finite, so that the overlap flags
// decide more of the work; only translations keep spheres and axis slabs so.
void random_move(Shape& s, Rng& rng, bool bounded) {
    // Bounded trees go straight to case 0 without drawing a kind.
    switch (bounded ? 0 : pick(rng, 6)) {
        case 0: shape_trans(s, random_vector(rng, 1.5)); break;
        case 1: shape_rotate(s, Axis::x, uniform(rng, -3, 3)); break;
        case 2: shape_rotate(s, Axis::y, uniform(rng, -3, 3)); break;
        case 3: shape_rotate(s, Axis::z, uniform(rng, -3, 3)); break;
        case 4: {
            // One draw serves all three axes, so proportions are kept; case 5 draws one for each
            // axis and can turn a ball into an ellipsoid.
            double f = random_factor(rng);
            shape_scale(s, {f, f, f});
            break;
        }
        case 5:
            shape_scale(s, {random_factor(rng), random_factor(rng), random_factor(rng)});
            break;
    }
}

Primitive random_primitive(Rng& rng, bool bounded) {
    // The weights are four spheres, one half-space, two slabs and one solid from the default
    // branch in eight; the repeated entries do the weighting.
    const int bounded_kinds[] = {0, 1, 0, 1, 3, 4, 4, 11};
    switch (bounded ? bounded_kinds[pick(rng, 8)] : pick(rng, 12)) {
        case 0:
        case 1: {
            double r = uniform(rng, 0.3, 2);
            return solid_new_sphere(pick(rng, 8) == 0 ? -r : r);
        }
        case 2: {
            Xyz n = random_vector(rng, 1);
            return solid_new_plane(n.x, n.y, n.z, uniform(rng, -1, 1));
        }
        case 3: {
            double v = uniform(rng, -2, 2);
            switch (pick(rng, 6)) {
                case 0: return solid_new_x_lt(v);
                case 1: return solid_new_x_gt(v);
                case 2: return solid_new_y_lt(v);
                case 3: return solid_new_y_gt(v);
                case 4: return solid_new_z_lt(v);
                default: return solid_new_z_gt(v);
            }
        }
        case 4: {
            // A width of at least 0.2 keeps the slab from being empty; empty ones come from the
            // default branch.
            double lo = uniform(rng, -2, 1), hi = lo + uniform(rng, 0.2, 2);
            switch (pick(rng, 3)) {
                case 0: return solid_new_x_in(lo, hi);
                case 1: return solid_new_y_in(lo, hi);
                default: return solid_new_z_in(lo, hi);
            }
        }
        case 5: {
            Xyz n = random_vector(rng, 1);
            // d1 has to exceed d2, since the solid is -d1 < w <= -d2 with w the dot product of
            // normal and point. With d2 = 0 and d1 = 1 that is -1 < w <= 0.
            double d2 = uniform(rng, -1, 1), d1 = d2 + uniform(rng, 0.2, 2);
            return solid_new_biplane(n.x, n.y, n.z, d1, d2);
        }
        case 6: {
            double r = uniform(rng, 0.3, 1.5);
            switch (pick(rng, 3)) {
                case 0: return solid_new_x_cyl(r);
                case 1: return solid_new_y_cyl(r);
                default: return solid_new_z_ell_cyl(r, uniform(rng, 0.3, 1.5));
            }
        }
        case 7: {
            double k = uniform(rng, 0.5, 2);
            switch (pick(rng, 3)) {
                case 0: return solid_new_x_cone(k);
                case 1: return solid_new_y_ell_cone(k, uniform(rng, 0.5, 2));
                default: return solid_new_z_cone(k);
            }
        }
        case 8:
        case 9:
            return solid_new_ellipsoid(uniform(rng, 0.3, 2), uniform(rng, 0.3, 2),
                                       uniform(rng, 0.3, 2));
        case 10: {
            // A hyperboloid of one sheet: crossed four times by many rays.
            double a = uniform(rng, 0.5, 2), b = uniform(rng, 0.5, 2);
            return solid_new_quad(a, -b, a, 0, 0, 0, 0, 0, 0, uniform(rng, -1, 0.5));
        }
        default:
            // Solids that hold everything or nothing.
            switch (pick(rng, 4)) {
                // Only this one holds everything. The others ask for 1 <= 0, for a slab of no
                // width, and for w > 1 together with w <= 0.
                case 0: return solid_new_plane(0, 0, 0, -1);
                case 1: return solid_new_plane(0, 0, 0, 1);
                case 2: return solid_new_x_in(1, 1);
                default: return solid_new_biplane(1, -1, 0.5, -1, 0);
            }
    }
}

std::unique_ptr<Shape> random_leaf(Rng& rng, bool bounded) {
    auto s = leaf(random_primitive(rng, bounded));
    int moves = pick(rng, 3);
    for (int n = 0; n < moves; ++n) random_move(*s, rng, bounded);
    return s;
}

std::unique_ptr<Shape> random_tree(Rng& rng, int depth, bool bounded) {
    // Depth 0 forces a leaf, which ends the recursion; higher up, one node in four stops early, so
    // trees come out lopsided as well as full.
    if (depth == 0 || pick(rng, 4) == 0) return random_leaf(rng, bounded);
    const ShapeKind kinds[] = {ShapeKind::union_, ShapeKind::isect, ShapeKind::diff,
                               ShapeKind::sdiff, ShapeKind::extent};
    ShapeKind kind = kinds[pick(rng, 5)];
    std::unique_ptr<Shape> s;
    if (kind == ShapeKind::extent) {
        // The bound must hold the shape: cut the shape to a ball and bound
        // it by a slightly larger one about the same centre.
        Xyz centre = random_vector(rng, 1);
        double r = uniform(rng, 0.5, 2.5);
        auto cut = combine(ShapeKind::isect, random_tree(rng, depth - 1, bounded), sphere_at(centre, r));
        s = combine(ShapeKind::extent, std::move(cut), sphere_at(centre, r + 0.5));
    } else {
        s = combine(kind, random_tree(rng, depth - 1, bounded), random_tree(rng, depth - 1, bounded));
    }
    // The move goes to the finished node, so an extent's shape and bound travel together and the
    // bound keeps holding the shape.
    if (pick(rng, 3) == 0) random_move(*s, rng, bounded);
    return s;
}

bool leaf_holds(const Shape& leaf, Xyz p) {
    // A biplane is two conditions, strict at d1 and closed at d2, so it is tested here rather than
    // by the sign of one value. With d1 equal to d2 no point passes.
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

// Walks the tree with plain set logic and uses neither boxes nor overlap flags, so an error in
// those shows up as a disagreement. start and dir matter only to extents.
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
            // The bound is asked about the whole ray, not about p: a ray that misses it must see
            // nothing of the shape.
            return ray_meets_leaf(*s.right, start, dir) && holds(*s.left, p, start, dir);
    }
    return false;
}

// The pointers are borrowed from the tree and hold only while it lives. Leaves of an extent's
// bound are collected too.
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
    int state = 0;
    // Relies on rising t: the last crossing before t decides. With entries (4, 1) and (6, 0), t =
    // 5 is inside, while 3 and 7 are outside.
    for (int i = 0; i < list.count && list.isects[i].t < t; ++i) state = list.isects[i].entering;
    return state == 1;
}

std::string describe(const IsectList& list) {
    std::ostringstream out;
    // Seventeen significant digits are enough to tell any two doubles apart.
    out.precision(17);
    for (int i = 0; i < list.count; ++i)
        out << "(" << list.isects[i].t << ", " << list.isects[i].entering << ") ";
    return out.str();
}

}  // namespace

TEST(IntersectShapeProperty, AgreesWithPointClassification) {
    constexpr double near_crossing = 1e-6;
    constexpr double finite_limit = 1e19;
    // The fixed seed lets a failure repeat, so the tree and ray numbers in the trace lead back to
    // the same case.
    Rng rng(20240611);
    int samples_checked = 0;
    for (int tree_no = 0; tree_no < 800; ++tree_no) {
        bool bounded = tree_no % 2 == 1;
        auto tree = random_tree(rng, 1 + pick(rng, 4), bounded);
        IsectSizes sizes{};
        // Sized once per tree; all 30 rays reuse the pool, and each overwrites the result in
        // pool[0].
        IsectPool pool = pool_for(*tree, &sizes);
        std::vector<const Shape*> leaves;
        collect_leaves(*tree, leaves);
        for (int ray_no = 0; ray_no < 30; ++ray_no) {
            Xyz start = random_vector(rng, 4);
            Xyz dir = random_direction(rng);
            intersect_shape(*tree, start, dir, pool);
            const IsectList& list = pool[0];
            SCOPED_TRACE(::testing::Message() << "tree " << tree_no << " ray " << ray_no << ": "
                                              << describe(list));
            ASSERT_LE(list.count, sizes.capacity);
            // Entries alternate between entering and leaving, starting with entering, so a
            // complete list has even length.
            ASSERT_EQ(list.count % 2, 0);
            std::vector<double> finite;
            for (int i = 0; i < list.count; ++i) {
                const Isect& e = list.isects[i];
                ASSERT_EQ(e.entering, i % 2 == 0 ? 1 : 0);
                if (i > 0) {
                    ASSERT_LE(list.isects[i - 1].t, e.t);
                }
                ASSERT_NE(std::find(leaves.begin(), leaves.end(), e.shape), leaves.end());
                // Ends this far out belong to solids that run on without limit and have no surface
                // point where a normal could be taken.
                if (std::fabs(e.t) >= finite_limit) continue;
                finite.push_back(e.t);
                // The leaf's normal, negated where flagged, points out of the
                // combined solid: against the ray where it enters.
                Xyz p = xyz_add_scaled(start, dir, e.t);
                Xyz n = xyz_normalise(shape_normal(*e.shape, p));
                // In a diff, for example, the right operand's surface bounds the result from the
                // other side, so its own normal points into the result.
                if (e.reversed) n = xyz_negate(n);
                double facing = xyz_dot(n, dir);
                // At a grazing hit the sign of the dot product is down to rounding, so it is not
                // judged.
                if (std::fabs(facing) > 1e-6) {
                    EXPECT_EQ(facing < 0, e.entering == 1) << "at " << e.t;
                }
            }
            std::vector<double> ts;
            // Probes both sides of every crossing and the middle of every gap: crossings at 4 and
            // 6 give 3.9999, 4.0001, 5, 5.9999 and 6.0001.
            for (size_t i = 0; i < finite.size(); ++i) {
                ts.push_back(finite[i] - 1e-4);
                ts.push_back(finite[i] + 1e-4);
                if (i + 1 < finite.size()) ts.push_back(0.5 * (finite[i] + finite[i + 1]));
            }
            // These draws share the generator with the trees, so changing their number changes all
            // later rays and trees.
            for (int n = 0; n < 12; ++n) ts.push_back(uniform(rng, -15, 15));
            ts.push_back(-1e3);
            ts.push_back(1e3);
            for (double t : ts) {
                bool near = false;
                // A probe beside one crossing may land on another; that close, rounding decides
                // the side, so the point is skipped.
                for (double c : finite) near = near || std::fabs(t - c) <= near_crossing;
                if (near) continue;
                Xyz p = xyz_add_scaled(start, dir, t);
                EXPECT_EQ(list_holds(list, t), holds(*tree, p, start, dir)) << "at t = " << t;
                ++samples_checked;
            }
        }
    }
    // Guards against passing by skipping. The 24000 rays have at least 14 samples each, 336000 in
    // all, before any are dropped as too near.
    EXPECT_GT(samples_checked, 200000);
}
