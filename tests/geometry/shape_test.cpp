#include "geometry/shape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/accel/accel.h"
#include "support/scene_builders.h"

namespace {

// The numbers of a leaf's solid.
std::vector<double> fields(const Shape& s) {
    // Only the member of solid that matches the kind is read. Planes and spheres both yield four
    // numbers, so the result alone does not tell the kinds apart.
    switch (solid_kind_of(s)) {
        case SolidKind::plane: return {s.solid.plane.a, s.solid.plane.b, s.solid.plane.c, s.solid.plane.d};
        case SolidKind::biplane: {
            const Biplane& b = s.solid.biplane;
            return {b.a, b.b, b.c, b.d1, b.d2};
        }
        case SolidKind::sphere: {
            const Sphere& p = s.solid.sphere;
            return {p.centre.x, p.centre.y, p.centre.z, p.radius};
        }
        case SolidKind::quad: {
            const Quadric& q = s.solid.quad;
            return {q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j};
        }
    }
    return {};
}

void expect_same_solid(const Shape& a, const Shape& b) {
    // The kinds must match before the numbers mean anything. A failed assertion leaves only this
    // helper, and the calling loop goes on to the next leaf.
    ASSERT_EQ(a.kind, b.kind);
    EXPECT_EQ(fields(a), fields(b));
}

void expect_same_frame(const Frame& a, const Frame& b) {
    // This covers the stored inverse as well as the axes, and it is stricter than comparing
    // numbers: 0.0 and -0.0 differ here.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(Frame)), 0);
}

// A tree with one leaf of every kind, each with a surface whose colour
// carries a frame.
std::unique_ptr<Shape> every_kind() {
    auto plane = leaf(solid_new_plane(0.3, 0.4, -0.5, 1), framed_surface());
    auto slab = leaf(solid_new_biplane(1, 2, 3, 1, -1), framed_surface());
    auto sphere = leaf(solid_new_sphere(2), framed_surface());
    // Ten different coefficients, so that two of them swapped or one left out would show.
    auto quad = leaf(solid_new_quad(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), framed_surface());
    return combine(ShapeKind::union_,
                   combine(ShapeKind::isect, std::move(plane), std::move(slab)),
                   combine(ShapeKind::diff, std::move(sphere), std::move(quad)));
}

// Returns borrowed pointers in left-to-right order, valid while the tree lives. It recurses once
// per level, so it suits the small trees and is not used on the deep ones.
std::vector<const Shape*> leaves_of(const Shape& s) {
    if (shape_kind_is_leaf(s.kind)) return {&s};
    auto l = leaves_of(*s.left);
    auto r = leaves_of(*s.right);
    l.insert(l.end(), r.begin(), r.end());
    return l;
}

void expect_same_tree(const Shape& a, const Shape& b) {
    auto la = leaves_of(a), lb = leaves_of(b);
    // The loop indexes both vectors by the first one's size, so unequal sizes have to stop here.
    // Only leaves are compared, not the kinds of the combinations above them.
    ASSERT_EQ(la.size(), lb.size());
    for (size_t i = 0; i < la.size(); ++i) {
        SCOPED_TRACE(i);
        expect_same_solid(*la[i], *lb[i]);
        expect_same_frame(diffuse_frame(*la[i]), diffuse_frame(*lb[i]));
    }
}

}  // namespace

TEST(Shape, LeafAndCombination) {
    auto s = leaf(solid_new_sphere(1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, ShapeKind::sphere);
    EXPECT_TRUE(s->surface);
    auto u = combine(ShapeKind::union_, std::move(s), leaf(solid_new_x_lt(0)));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->kind, ShapeKind::union_);
    EXPECT_EQ(u->left->kind, ShapeKind::sphere);
    EXPECT_EQ(u->right->kind, ShapeKind::plane);
    // Depth counts the nodes on the longest path, so a lone leaf has 1 and each combination adds
    // one.
    EXPECT_EQ(shape_depth(*u), 2);
    EXPECT_EQ(shape_depth(*u->left), 1);
    auto chain = combine(ShapeKind::extent, std::move(u), leaf(solid_new_sphere(3)));
    EXPECT_EQ(shape_depth(*chain), 3);
    shape_free(std::move(chain));
}

TEST(Shape, ScaleByExactlyOneTouchesNothing) {
    auto s = leaf(solid_new_sphere(1), framed_surface());
    // A stale inverse shows whether the frame was recomputed.
    s->surface->diffuse->frame.inverse.m[0] = 42;
    // A factor of exactly 1 returns early. Otherwise the sphere would turn into a quadric and the
    // planted 42 would be overwritten by a fresh inverse.
    shape_scale(*s, Axis::x, 1.0);
    EXPECT_EQ(s->kind, ShapeKind::sphere);
    EXPECT_EQ(s->solid.sphere.radius, 1);
    EXPECT_EQ(diffuse_frame(*s).inverse.m[0], 42);

    // There is no tolerance around 1: a factor this close still converts the sphere, stretches the
    // frame's x axis and recomputes the inverse.
    shape_scale(*s, Axis::x, 1.0000001);
    EXPECT_EQ(s->kind, ShapeKind::quad);
    EXPECT_DOUBLE_EQ(diffuse_frame(*s).axis_u.x, 1.0000001);
    EXPECT_NE(diffuse_frame(*s).inverse.m[0], 42);
}

TEST(Shape, StretchedMovedSphereBecomesTheEllipsoid) {
    auto s = leaf(solid_new_sphere(2));
    shape_translate(*s, Axis::x, 1);
    shape_scale(*s, Axis::x, 2);
    ASSERT_EQ(s->kind, ShapeKind::quad);
    const Quadric& q = s->solid.quad;
    // The sphere (x - 1)² + y² + z² = 4 with x replaced by x/2 gives 0.25x² + y² + z² - x - 3 = 0.
    // Hence a is 0.25, the linear x term g is -1 and the constant j is -3. Each step is exact in
    // binary, so plain equality will do.
    const double want[] = {0.25, 1, 1, 0, 0, 0, -1, 0, 0, -3};
    const double got[] = {q.a, q.b, q.c, q.d, q.e, q.f, q.g, q.h, q.i, q.j};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i], want[i]);
    }
}

TEST(Shape, EqualFactorsKeepOnlyALoneSphereASphere) {
    auto s = leaf(solid_new_sphere(1), framed_surface());
    shape_trans(*s, {5, 0, 0});
    // Scaling is about the origin, not the sphere's centre, so the centre moves from 5 to 10 while
    // the radius doubles.
    shape_scale(*s, {2, 2, 2});
    ASSERT_EQ(s->kind, ShapeKind::sphere);
    EXPECT_EQ(s->solid.sphere.centre.x, 10);
    EXPECT_EQ(s->solid.sphere.radius, 2);
    // Its surface is scaled along all three axes.
    EXPECT_EQ(diffuse_frame(*s).origin.x, 10);
    EXPECT_EQ(diffuse_frame(*s).axis_w.z, 2);

    auto u = combine(ShapeKind::union_, leaf(solid_new_sphere(1)), sphere_at({3, 0, 0}, 1));
    // The root is now a union, so equal factors get no special treatment and each sphere below it
    // becomes a quadric, although its form is still round.
    shape_scale(*u, {2, 2, 2});
    EXPECT_EQ(u->left->kind, ShapeKind::quad);
    EXPECT_EQ(u->right->kind, ShapeKind::quad);
    // (x - 6)² + y² + z² <= 4 after the scale: (6, 2, 0) is on its surface.
    EXPECT_NEAR(solid_value(SolidKind::quad, u->right->solid, {6, 2, 0}), 0, 1e-12);
    // The point is 1 away from the centre at x = 6, so the value is 1 - 4 = -3; negative means
    // inside.
    EXPECT_LT(solid_value(SolidKind::quad, u->right->solid, {7, 0, 0}), 0);
}

TEST(Shape, UnequalFactorsScaleEachAxis) {
    auto s = leaf(solid_new_sphere(1));
    // Stretching by f divides the squared term by f², so 1, 2 and 4 give 1, 1/4 and 1/16.
    shape_scale(*s, {1, 2, 4});
    ASSERT_EQ(s->kind, ShapeKind::quad);
    EXPECT_EQ(s->solid.quad.a, 1);
    EXPECT_EQ(s->solid.quad.b, 0.25);
    EXPECT_EQ(s->solid.quad.c, 0.0625);
}

TEST(Shape, TransIsXThenYThenZ) {
    auto a = every_kind();
    auto b = shape_copy(*a);
    ASSERT_TRUE(b);
    shape_trans(*a, {1, 2, 3});
    shape_translate(*b, Axis::x, 1);
    shape_translate(*b, Axis::y, 2);
    shape_translate(*b, Axis::z, 3);
    // The match is exact, so shape_trans has to add its offsets axis by axis in this order; a
    // different order of additions could round differently.
    expect_same_tree(*a, *b);
    for (const Shape* l : leaves_of(*a)) {
        EXPECT_EQ(diffuse_frame(*l).origin.x, 1);
        EXPECT_EQ(diffuse_frame(*l).origin.y, 2);
        EXPECT_EQ(diffuse_frame(*l).origin.z, 3);
    }
}

TEST(Shape, TransformsReachEveryLeafAndSurface) {
    struct Case {
        const char* name;
        long (*tree)(Shape&, Axis, double);
        void (*solid)(SolidKind, Solid&, Axis, double);
        void (*surface)(Surface&, Axis, double);
        Axis axis;
        double amount;
    };
    const Case cases[] = {
        {"trans_y", shape_translate, translate_solid, surface_translate, Axis::y, 1.5},
        {"rot_x", shape_rotate, rotate_solid, surface_rotate, Axis::x, 0.3},
        {"rot_y", shape_rotate, rotate_solid, surface_rotate, Axis::y, -0.4},
        {"rot_z", shape_rotate, rotate_solid, surface_rotate, Axis::z, 2},
        {"scale_z", [](Shape& s, Axis a, double f) { return shape_scale(s, a, f); }, scale_solid,
         surface_scale, Axis::z, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = every_kind();
        auto want = every_kind();
        c.tree(*tree, c.axis, c.amount);
        for (const Shape* l : leaves_of(*want)) {
            Shape& w = const_cast<Shape&>(*l);
            if (w.kind == ShapeKind::sphere && std::strcmp(c.name, "scale_z") == 0) {
                Quadric q = sphere_to_quadric(w.solid.sphere);
                w.solid.quad = q;
                w.kind = ShapeKind::quad;
            }
            c.solid(solid_kind_of(w), w.solid, c.axis, c.amount);
            c.surface(const_cast<Surface&>(*w.surface), c.axis, c.amount);
        }
        expect_same_tree(*tree, *want);
    }
}

TEST(Shape, CopyIsIndependent) {
    auto source = every_kind();
    auto copy = shape_copy(*source);
    ASSERT_TRUE(copy);
    expect_same_tree(*source, *copy);
    // A separately built tree is the reference, because a source damaged through shared data could
    // not reveal that by itself.
    auto pristine = every_kind();
    shape_trans(*copy, {1, 1, 1});
    shape_scale(*copy, {2, 3, 4});
    shape_rotate(*copy, Axis::z, 1);
    expect_same_tree(*source, *pristine);
    // Freeing the source leaves the copy whole (a sanitizer build checks
    // that nothing of it is reached through the source).
    shape_free(std::move(source));
    shape_rotate(*copy, Axis::z, -1);
    for (const Shape* l : leaves_of(*copy)) {
        Rgb c = l->surface->specular->rgb;
        EXPECT_EQ(c.r, 0.5);
    }
}

TEST(Shape, CopyDoesNotCarryTheOverlapFlag) {
    auto u = combine(ShapeKind::union_, leaf(solid_new_sphere(1)), leaf(solid_new_sphere(1)));
    // Set by hand, since no sizing pass has run. The copy starts again at 0 and needs a pass of
    // its own before it is intersected.
    u->overlap = 1;
    auto copy = shape_copy(*u);
    EXPECT_EQ(copy->overlap, 0);
}

// resurf hands every leaf the one surface, shared: surfaces never change
// once made, so no leaf needs a copy of its own.
// A chain of a million operands, as a generator writes a flat union, is
// copied, moved, sized, walked and freed without recursion, and its plain
// intersection gives the nearest sphere.
TEST(Shape, AMillionOperandChainIsWalkedWithoutRecursion) {
    constexpr int operands = 1000000;
    std::shared_ptr<const Surface> grey = surface_of(grey_finish);
    auto ball = [&grey](double x) {
        Primitive p = solid_new_sphere(0.25);
        p.solid.sphere.centre = {x, 0, 0};
        return shape_new_leaf(p.kind, p.solid, grey);
    };
    auto tree = ball(0);
    for (int n = 1; n < operands; ++n) tree = combine(ShapeKind::union_, std::move(tree), ball(n));
    EXPECT_EQ(shape_depth(*tree), 2);
    auto copy = shape_copy(*tree);
    ASSERT_TRUE(copy);
    EXPECT_EQ(shape_trans(*copy, {0, 1, 0}), 0);
    shape_box(*copy);
    EXPECT_EQ(count_lists(*copy), 2 * operands - 1);
    EXPECT_EQ(count_isects(*copy), 2 * operands);
    // So is the index built over it, on this thread's ordinary stack.
    ShapeAccelPtr accel = accel_build(*copy);
    EXPECT_TRUE(accel_all_opaque(*accel));
    EXPECT_EQ(accel_sizes(*accel).capacity, 2 * operands);
    accel.reset();
    copy.reset();
    // The operands lie apart, so a union concatenates: 20 lists of 2 for a
    // chain of ten is enough to check the walk against, at this length only
    // the sizes.
    auto ten = ball(0);
    for (int n = 1; n < 10; ++n) ten = combine(ShapeKind::union_, std::move(ten), ball(n));
    IsectSizes sizes{};
    IsectPool pool = pool_for(*ten, &sizes);
    intersect_shape(*ten, {-5, 0, 0}, {1, 0, 0}, pool);
    ASSERT_EQ(pool[0].count, 20);
    EXPECT_DOUBLE_EQ(pool[0].isects[0].t, 4.75);
    EXPECT_DOUBLE_EQ(pool[0].isects[19].t, 14.25);
    shape_free(std::move(tree));
}

TEST(Shape, ResurfSharesTheSurfaceWithEveryLeaf) {
    auto tree = combine(ShapeKind::union_,
                        combine(ShapeKind::union_, leaf(solid_new_sphere(1)), leaf(solid_new_x_lt(0))),
                        leaf(solid_new_z_cyl(1)));
    std::shared_ptr<const Surface> fresh = surface_new(0.1, 0.2, 0.3, 0.4, colour_new_col({1, 0, 0}),
                                                       colour_new_col({0, 1, 0}), 7, 1.5);
    shape_resurf(*tree, fresh);
    auto leaves = leaves_of(*tree);
    ASSERT_EQ(leaves.size(), 3u);
    for (const Shape* l : leaves) EXPECT_EQ(l->surface.get(), fresh.get());
    EXPECT_EQ(fresh.use_count(), 4);
    tree.reset();
    EXPECT_EQ(fresh.use_count(), 1);
}

// A shared surface whose colours move with the shape is copied for the
// leaf that moves, and only for it; one that never moves stays shared.
TEST(Shape, MovingASharedSurfaceCopiesItForThatLeafOnly) {
    std::shared_ptr<const Surface> framed = framed_surface();
    std::shared_ptr<const Surface> plain = surface_of(grey_finish);
    auto a = leaf(solid_new_sphere(1));
    auto b = leaf(solid_new_sphere(1));
    a->surface = framed;
    b->surface = framed;
    const Xyz before = framed->diffuse->frame.origin;
    EXPECT_GT(shape_translate(*a, Axis::x, 2), 0);  // the copy's nodes
    EXPECT_NE(a->surface.get(), framed.get());
    EXPECT_EQ(b->surface.get(), framed.get());
    EXPECT_EQ(diffuse_frame(*a).origin.x, before.x + 2);
    EXPECT_EQ(diffuse_frame(*b).origin.x, before.x);
    // Held by a alone now: moved in place, no further copy.
    const Surface* own = a->surface.get();
    EXPECT_EQ(shape_rotate(*a, Axis::z, 0.5), 0);
    EXPECT_EQ(a->surface.get(), own);
    a->surface = plain;
    b->surface = plain;
    EXPECT_EQ(shape_scale(*a, Axis::y, 3), 0);
    EXPECT_EQ(a->surface.get(), plain.get());
}

// Trees as deep as the scene language allows must survive every whole-tree
// walk on an ordinary thread's stack.
TEST(Shape, DeepTreesOnTheMainStack) {
    constexpr int depth = 10000;
    struct Case {
        const char* name;
        ShapeKind kind;
        bool left_leaning;
    };
    // Extent chains keep the lists short enough to intersect; a union this
    // deep would need a pool of 20000 lists of 20000 entries.
    const Case cases[] = {{"union, left-leaning", ShapeKind::union_, true},
                          {"union, right-leaning", ShapeKind::union_, false},
                          {"extent, left-leaning", ShapeKind::extent, true},
                          {"extent, right-leaning", ShapeKind::extent, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = leaf(solid_new_sphere(1));
        for (int n = 1; n < depth; ++n) {
            auto next = sphere_at({0, 0, 0}, 1 + n * 0.001);
            tree = c.left_leaning ? combine(c.kind, std::move(tree), std::move(next))
                                  : combine(c.kind, std::move(next), std::move(tree));
        }
        // A union chain is one level of nesting; extents do not chain.
        EXPECT_EQ(shape_depth(*tree), c.kind == ShapeKind::union_ ? 2 : depth);
        auto copy = shape_copy(*tree);
        ASSERT_TRUE(copy);
        shape_trans(*copy, {1, 2, 3});
        shape_rotate(*copy, Axis::y, 0.5);
        shape_scale(*copy, {2, 2, 2});
        std::shared_ptr<const Surface> surface = surface_of(grey_finish);
        shape_resurf(*copy, surface);
        shape_box(*copy);
        EXPECT_EQ(count_lists(*copy), 2 * depth - 1);
        if (c.kind == ShapeKind::union_) {
            // The equal-factor scale made every sphere of the copy a quadric.
            EXPECT_EQ(count_isects(*copy), 4 * depth);
        } else {
            IsectSizes sizes{};
            IsectPool pool = pool_for(*tree, &sizes);
            EXPECT_EQ(sizes.lists, 2 * depth - 1);
            EXPECT_EQ(sizes.capacity, 2);
            const size_t room = pool.walk.capacity();
            intersect_shape(*tree, {0, 0, -5}, {0, 0, 1}, pool);
            // The walk fits in the room the pool was made with.
            EXPECT_EQ(pool.walk.capacity(), room);
            ASSERT_EQ(pool[0].count, 2);
            // The innermost shape of a left-leaning chain is the first
            // sphere; of a right-leaning one, the last.
            double r = c.left_leaning ? 1 : 1 + (depth - 1) * 0.001;
            EXPECT_DOUBLE_EQ(pool[0].isects[0].t, 5 - r);
        }
        shape_free(std::move(tree));
        // The copy goes by its destructor rather than by shape_free.
        copy.reset();
    }
}
