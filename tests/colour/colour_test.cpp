/*
 * Exercises the Colour tree: building nodes, copying and freeing them, measuring depth, and moving
 * the pattern frame by translation, scaling and rotation. A tree is a chain of nodes in which each
 * parent owns its child, so the constructors take the child by move, and the tests read results
 * straight from the node fields. Bitmaps and texture maps are the exception: nodes share them by
 * reference count, which the copy tests watch through weak pointers. The transformation tests call
 * an operation on the root and then check which col_remap frame changed, and that its stored
 * inverse still matches its axes.
 */
#include "colour/colour.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr double half_pi = 1.57079632679489661923;
// A whole number, so adding it to the small whole origins used below is exact and the results can
// be compared with EXPECT_EQ.
constexpr double shift = 5.0;

using ColourPtr = std::unique_ptr<Colour>;

ColourPtr grey() { return colour_new_col({0.5, 0.5, 0.5}); }

// A col_remap with the unit axes at origin (o, 0, 0), so that each frame of
// a tree can be told apart by its origin.
ColourPtr remap_at(double o, ColourPtr child) {
    return colour_new_remap({o, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, std::move(child));
}

// The smallest consistent map: one 24-bit pixel needs 3 bytes, the stride makes the row 4, and the
// buffer holds exactly that one row. make_unique zeroes the array, so the contents are defined.
TexMapHandle texmap_1x1x1() {
    TexMapHandle m = std::make_shared<TexMap>();
    m->width = m->height = m->depth = 1;
    m->bpp = 24;
    m->stride = 4;
    m->data = std::make_unique<unsigned char[]>(4);
    return m;
}

// The origins of every col_remap on the chain, root first.
std::vector<double> remap_origins(const Colour& c) {
    std::vector<double> xs;
    // Follows the child pointers until a leaf, whose child is null. Other kinds are stepped over,
    // so the result has one entry per col_remap and not one per level.
    for (const Colour* n = &c; n != nullptr; n = n->child.get())
        if (n->kind == ColourKind::col_remap) xs.push_back(n->frame.origin.x);
    return xs;
}

// With the default tolerance of 0 the difference must be exactly 0, so callers may leave it out
// only where the arithmetic has no rounding.
void expect_xyz(Xyz got, Xyz want, double tolerance = 0) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace

TEST(Colour, ConstructorsStoreTheirFields) {
    auto col = colour_new_col({0.2, 0.4, 0.6});
    EXPECT_EQ(col->kind, ColourKind::col);
    EXPECT_EQ(col->rgb.b, 0.6);

    auto cyl = colour_new_cyl(1, 2, 3, grey());
    EXPECT_EQ(cyl->kind, ColourKind::col_cyl);
    EXPECT_EQ(cyl->divisor[2], 3);
    auto sph = colour_new_sph(4, 5, 6, grey());
    EXPECT_EQ(sph->kind, ColourKind::col_sph);
    EXPECT_EQ(sph->divisor[0], 4);

    auto mat2d = colour_new_mat2d(1, 2, 3, 4, grey());
    EXPECT_EQ(mat2d->matrix[1], 2);
    EXPECT_EQ(mat2d->matrix[2], 3);
    const double nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto mat3d = colour_new_mat3d(nine, grey());
    EXPECT_EQ(mat3d->kind, ColourKind::col_mat3d);
    EXPECT_EQ(mat3d->matrix[5], 6);

    auto remap = colour_new_remap({1, 2, 3}, {2, 0, 0}, {0, 4, 0}, {0, 0, 8}, grey());
    // The axes lie along x, y and z with lengths 2, 4 and 8, so the inverse has 1/2, 1/4 and 1/8
    // on its diagonal. Powers of two have exact reciprocals, which is why plain equality works
    // here.
    EXPECT_EQ(remap->frame.inverse.at(0, 0), 0.5);
    EXPECT_EQ(remap->frame.inverse.at(1, 1), 0.25);
    EXPECT_EQ(remap->frame.inverse.at(2, 2), 0.125);
    EXPECT_EQ(remap->frame.origin.z, 3);
    ASSERT_TRUE(remap->child);
    EXPECT_EQ(remap->child->kind, ColourKind::col);

    EXPECT_EQ(colour_new_nomove(grey())->kind, ColourKind::col_nomove);
    EXPECT_EQ(colour_new_interp0(grey())->kind, ColourKind::col_interp0);
    EXPECT_EQ(colour_new_interp1(grey())->kind, ColourKind::col_interp1);
    EXPECT_EQ(colour_new_interp2(grey())->kind, ColourKind::col_interp2);
}

// Pins the numeric values of four enumerators spread over the list. Inserting, removing or
// reordering a kind ahead of one of them shifts its number and fails here.
TEST(Colour, KindsFollowTheKeywordOrder) {
    EXPECT_EQ(static_cast<int>(ColourKind::col), 0);
    EXPECT_EQ(static_cast<int>(ColourKind::col_field2d), 5);
    EXPECT_EQ(static_cast<int>(ColourKind::col_remap), 7);
    EXPECT_EQ(static_cast<int>(ColourKind::col_mat3d), 11);
}

TEST(Colour, OffsetsAreTruncatedTowardZero) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double given;
        int stored;
    };
    const Case cases[] = {
        {-2.7, -2}, {2.7, 2}, {-0.5, 0}, {0.999, 0}, {10, 10}, {-10, -10},
        // Beyond the int range or not a number at all: clamped, NaN gives 0.
        {1e300, INT_MAX}, {-1e300, INT_MIN}, {inf, INT_MAX}, {-inf, INT_MIN}, {nan, 0},
        {2147483647.9, INT_MAX}, {-2147483648.9, INT_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // The negated value goes in the second slot only to vary the input; the loop checks the
        // first slot here and the third slot of the 3D field below. The second slot of a 2D field
        // gets its own check after the loop.
        auto field2d = colour_new_field2d(c.given, -c.given, bitmap_new(1, 1));
        EXPECT_EQ(field2d->offset[0], c.stored);
        auto field3d = colour_new_field3d(0, 1, c.given, texmap_1x1x1());
        EXPECT_EQ(field3d->offset[1], 1);
        EXPECT_EQ(field3d->offset[2], c.stored);
    }
    auto field2d = colour_new_field2d(-2.7, 2.7, bitmap_new(1, 1));
    EXPECT_EQ(field2d->offset[1], 2);
}

TEST(Colour, CopiesShareBitmapsAndTextureMaps) {
    BitmapHandle made_bitmap = bitmap_new(2, 2);
    TexMapHandle made_texmap = texmap_1x1x1();
    // Raw addresses are taken now because the handles are empty once they have been moved into the
    // nodes.
    const Bitmap* bitmap = made_bitmap.get();
    const TexMap* texmap = made_texmap.get();
    // Watched without being held, so that the counts are the nodes' alone.
    std::weak_ptr<const Bitmap> bitmap_refs = made_bitmap;
    std::weak_ptr<const TexMap> texmap_refs = made_texmap;
    // Moving the handle, not copying it, leaves the node as sole owner. A copy would keep the
    // local handle counted and every count below would be one too high.
    auto field2d = colour_new_field2d(3, 4, std::move(made_bitmap));
    auto field3d = colour_new_field3d(1, 2, 3, std::move(made_texmap));
    ASSERT_EQ(bitmap_refs.use_count(), 1);

    auto copy2d = colour_copy(*field2d);
    auto copy3d = colour_copy(*field3d);
    EXPECT_EQ(bitmap_refs.use_count(), 2);
    EXPECT_EQ(texmap_refs.use_count(), 2);
    EXPECT_EQ(copy2d->bitmap.get(), bitmap);
    EXPECT_EQ(copy2d->offset[1], 4);
    EXPECT_EQ(copy3d->texmap.get(), texmap);
    EXPECT_EQ(copy3d->offset[2], 3);

    colour_free(std::move(copy2d));
    colour_free(std::move(copy3d));
    EXPECT_EQ(bitmap_refs.use_count(), 1);
    EXPECT_EQ(texmap_refs.use_count(), 1);

    // A map shared by two nodes survives the release of the older one.
    auto again = colour_copy(*field2d);
    // The original goes first here, so the bitmap read below is reachable only through the copy.
    colour_free(std::move(field2d));
    EXPECT_EQ(bitmap_refs.use_count(), 1);
    EXPECT_EQ(again->bitmap->header.width, 2);

    // The last node to go takes its map with it.
    colour_free(std::move(again));
    colour_free(std::move(field3d));
    EXPECT_TRUE(bitmap_refs.expired());
    EXPECT_TRUE(texmap_refs.expired());
}

TEST(Colour, CopiesOfDeepTreesShareTheLeafMap) {
    BitmapHandle made = bitmap_new(1, 1);
    std::weak_ptr<const Bitmap> bitmap_refs = made;
    auto tree = colour_new_interp0(colour_new_cyl(
        1, 2, 3,
        remap_at(7, colour_new_mat2d(0, 1, 1, 0, colour_new_field2d(0, 0, std::move(made))))));
    auto copy = colour_copy(*tree);
    ASSERT_TRUE(copy);
    EXPECT_EQ(bitmap_refs.use_count(), 2);
    // The five levels are interp0, cyl, remap, mat2d and field2d. Hence child is the cyl,
    // child->child the remap and child->child->child the mat2d in the checks that follow.
    EXPECT_EQ(colour_depth(*copy), 5);
    EXPECT_EQ(copy->child->divisor[1], 2);
    EXPECT_EQ(copy->child->child->frame.origin.x, 7);
    EXPECT_EQ(copy->child->child->frame.inverse.at(2, 2), 1);
    EXPECT_EQ(copy->child->child->child->matrix[2], 1);

    // The copy is independent: changing it leaves the original alone.
    colour_translate(*copy, Axis::x, 1);
    // The translation passes through interp0 and cyl to reach the copy's remap, taking its origin
    // from 7 to 8. A copy that shared inner nodes would show 8 in the original too.
    EXPECT_EQ(copy->child->child->frame.origin.x, 8);
    EXPECT_EQ(tree->child->child->frame.origin.x, 7);
    EXPECT_NE(copy->child.get(), tree->child.get());

    colour_free(std::move(tree));
    EXPECT_EQ(bitmap_refs.use_count(), 1);
}

TEST(Colour, DepthCountsLevels) {
    EXPECT_EQ(colour_depth(*grey()), 1);
    EXPECT_EQ(colour_depth(*colour_new_field2d(0, 0, bitmap_new(1, 1))), 1);
    EXPECT_EQ(colour_depth(*colour_new_nomove(colour_new_interp2(grey()))), 3);
}

// Which frame a transformation moves, found by walking down from the root.
TEST(Colour, TransformationsMoveTheFirstFrameOnThePath) {
    struct Case {
        const char* name;
        std::function<ColourPtr()> build;
        // Must have as many entries as the built tree has col_remap nodes; 0 marks a frame that
        // has to stay put.
        std::vector<double> moved_by;  // per col_remap, root first
    };
    // Captured by reference in one of the builders, so it has to outlive the table of cases.
    const double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Case cases[] = {
        {"remap at the root", [] { return remap_at(1, grey()); }, {shift}},
        {"nomove stops the walk", [] { return colour_new_nomove(remap_at(1, grey())); }, {0}},
        {"interp0 and cyl pass through",
         [] { return colour_new_interp0(colour_new_cyl(1, 1, 1, remap_at(1, grey()))); },
         {shift}},
        {"interp1, interp2 and sph pass through",
         [] {
             return colour_new_interp1(
                 colour_new_interp2(colour_new_sph(1, 1, 1, remap_at(1, grey()))));
         },
         {shift}},
        {"matrices pass through",
         [&mat] {
             return colour_new_mat2d(1, 0, 0, 1, colour_new_mat3d(mat, remap_at(1, grey())));
         },
         {shift}},
        {"only the outer of two remaps",
         [] { return remap_at(1, remap_at(2, grey())); }, {shift, 0}},
        {"a remap below nomove below interp stays",
         [] { return colour_new_interp0(colour_new_nomove(remap_at(1, grey()))); }, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColourPtr tree = c.build();
        std::vector<double> before = remap_origins(*tree);
        colour_translate(*tree, Axis::x, shift);
        std::vector<double> after = remap_origins(*tree);
        // Stops the test on a length mismatch, since the loop below indexes both vectors with the
        // same counter. For two nested remaps the origins go from {1, 2} to {6, 2}.
        ASSERT_EQ(after.size(), c.moved_by.size());
        for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i] + c.moved_by[i]);
    }
}

TEST(Colour, LeavesAtTheRootNeverChange) {
    BitmapHandle bitmap = bitmap_new(1, 1);
    TexMapHandle texmap = texmap_1x1x1();
    auto col = colour_new_col({0.2, 0.4, 0.6});
    // The handle is copied, not moved, so that the end of the test can compare the node's map with
    // it.
    auto field2d = colour_new_field2d(1, 2, bitmap);
    auto field3d = colour_new_field3d(1, 2, 3, texmap);
    for (Colour* c : {col.get(), field2d.get(), field3d.get()}) {
        colour_translate(*c, Axis::x, 1);
        colour_translate(*c, Axis::y, 2);
        colour_translate(*c, Axis::z, 3);
        colour_scale(*c, Axis::x, 2);
        // Factors of 0 and -1 are included because they would visibly wipe out or flip any leaf
        // field they touched.
        colour_scale(*c, Axis::y, 0);
        colour_scale(*c, Axis::z, -1);
        colour_rotate(*c, Axis::x, 1);
        colour_rotate(*c, Axis::y, 2);
        colour_rotate(*c, Axis::z, 3);
    }
    EXPECT_EQ(col->rgb.r, 0.2);
    EXPECT_EQ(col->rgb.g, 0.4);
    EXPECT_EQ(col->rgb.b, 0.6);
    EXPECT_EQ(field2d->offset[0], 1);
    EXPECT_EQ(field2d->offset[1], 2);
    EXPECT_EQ(field3d->offset[2], 3);
    EXPECT_EQ(field2d->bitmap, bitmap);
    EXPECT_EQ(field3d->texmap, texmap);
}

TEST(Colour, ScalingAFrame) {
    auto c = colour_new_remap({1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, grey());
    colour_scale(*c, Axis::x, 2);
    expect_xyz(c->frame.origin, {2, 1, 1});
    expect_xyz(c->frame.axis_u, {2, 0, 0});
    expect_xyz(c->frame.axis_v, {0, 1, 0});
    EXPECT_EQ(c->frame.inverse.at(0, 0), 0.5);
    EXPECT_EQ(c->frame.inverse.at(1, 1), 1);
}

// Each transformation does to the frame what it does to the shape, so a point
// carried along keeps its frame coordinates.
TEST(Colour, PatternsStayOnTheMovedShape) {
    struct Case {
        const char* name;
        // Plain function pointers suffice: the lambdas in the table capture nothing and so convert
        // to them.
        void (*colour_op)(Colour&, Axis, double);
        Axis axis;
        Xyz (*point_op)(Xyz, double);
        double amount;
    };
    const Case cases[] = {
        {"trans_x", colour_translate, Axis::x, [](Xyz p, double d) { return Xyz{p.x + d, p.y, p.z}; }, 2},
        {"trans_y", colour_translate, Axis::y, [](Xyz p, double d) { return Xyz{p.x, p.y + d, p.z}; }, -3},
        {"trans_z", colour_translate, Axis::z, [](Xyz p, double d) { return Xyz{p.x, p.y, p.z + d}; }, 4},
        {"scale_x", colour_scale, Axis::x, [](Xyz p, double f) { return Xyz{p.x * f, p.y, p.z}; }, 2},
        {"scale_y", colour_scale, Axis::y, [](Xyz p, double f) { return Xyz{p.x, p.y * f, p.z}; }, -0.5},
        {"scale_z", colour_scale, Axis::z, [](Xyz p, double f) { return Xyz{p.x, p.y, p.z * f}; }, 3},
        {"rot_x", colour_rotate, Axis::x, xyz_rot_x, 0.7},
        {"rot_y", colour_rotate, Axis::y, xyz_rot_y, -1.1},
        {"rot_z", colour_rotate, Axis::z, xyz_rot_z, half_pi},
    };
    const Xyz p = {0.3, -1.7, 2.9};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The axes are skewed, not orthogonal, so an operation that mixed up rows and columns or
        // skipped a component would show. Their determinant is 2.0125, so the frame has a true
        // inverse.
        auto tree = colour_new_remap({1, 2, 3}, {1, 0.5, 0}, {0, 2, 0.25}, {0.1, 0, 1}, grey());
        double u0, v0, w0;
        frame_coords(tree->frame, p, u0, v0, w0);
        c.colour_op(*tree, c.axis, c.amount);
        double u1, v1, w1;
        // Frame and point undergo the same operation, so their relation must hold. For trans_x the
        // origin's x goes from 1 to 3 and the point's from 0.3 to 2.3: the difference stays -0.7.
        frame_coords(tree->frame, c.point_op(p, c.amount), u1, v1, w1);
        EXPECT_NEAR(u1, u0, 1e-12);
        EXPECT_NEAR(v1, v0, 1e-12);
        EXPECT_NEAR(w1, w0, 1e-12);
    }
}

TEST(Colour, TranslationLeavesAxesAndInverse) {
    auto c = colour_new_remap({1, 2, 3}, {2, 0, 0}, {0, 4, 0}, {0, 0, 8}, grey());
    Frame before = c->frame;
    colour_translate(*c, Axis::y, 5);
    colour_translate(*c, Axis::z, -1);
    expect_xyz(c->frame.origin, {1, 7, 2});
    expect_xyz(c->frame.axis_v, before.axis_v);
    // The inverse depends on the axes alone, so a translation has no reason to touch it and even
    // the last bit must agree.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c->frame.inverse.m[i], before.inverse.m[i]);
}

TEST(Colour, SingularFramesHaveAZeroInverse) {
    auto expect_zero = [](const Frame& f) {
        for (int i = 0; i < 9; ++i) EXPECT_EQ(f.inverse.m[i], 0);
    };
    {
        SCOPED_TRACE("dependent axes when built");
        // The third axis is the sum of the first two, so the three span only a plane and no
        // inverse exists.
        auto c = colour_new_remap({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, grey());
        expect_zero(c->frame);
    }
    {
        SCOPED_TRACE("made dependent by a scaling of 0: no stale inverse");
        auto c = colour_new_remap({1, 2, 3}, {2, 0, 0}, {0, 4, 0}, {0, 0, 8}, grey());
        // Before this call the inverse holds 0.5, 0.25 and 0.125 on its diagonal; all nine entries
        // must be cleared, not just those for z.
        colour_scale(*c, Axis::z, 0);
        expect_zero(c->frame);
    }
    {
        SCOPED_TRACE("independent again after scaling");
        // The determinant of these axes underflows to zero; scaled up it no
        // longer does.
        auto c = colour_new_remap({0, 0, 0}, {1e-200, 0, 0}, {0, 1e-200, 0}, {0, 0, 1e-200},
                                  grey());
        expect_zero(c->frame);
        // The determinant is now about 1e-50 * 1e-200 * 1e-200 = 1e-450, still below what a double
        // can hold, so the inverse stays zero.
        colour_scale(*c, Axis::x, 1e150);
        expect_zero(c->frame);
        // Brings the determinant to about 1e-300, which a double can hold. The inverse can return
        // only because it is worked out afresh from the axes, which were kept while it was zero.
        colour_scale(*c, Axis::y, 1e150);
        // The x axis is now 1e-50 long and the z axis still 1e-200, so the entries are near 1e50
        // and 1e200. Dividing by those makes the tolerance a relative one.
        EXPECT_NEAR(c->frame.inverse.at(0, 0) / 1e50, 1, 1e-14);
        EXPECT_NEAR(c->frame.inverse.at(2, 2) / 1e200, 1, 1e-14);
    }
}
