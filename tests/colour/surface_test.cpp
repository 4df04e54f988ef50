/*
 * Tests Surface, which joins a diffuse and a specular Colour tree with numeric coefficients.
 * Copies must own separate trees while still sharing leaf bitmaps, so either side can be freed
 * first. For transformations the expected result is not computed by hand: the matching colour
 * operation is applied to separate reference trees and the frames are compared. Coefficients must
 * come through unchanged.
 */
#include "colour/surface.h"

#include <gtest/gtest.h>

#include <utility>

#include "colour/colour_eval.h"

namespace {

using ColourPtr = std::unique_ptr<Colour>;

ColourPtr remap_at(Xyz origin) {
    return colour_new_remap(origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                            colour_new_col({0.1, 0.2, 0.3}));
}

// Exact comparison is right because both frames start equal and go through the same operation. For
// each axis only one off-diagonal component is checked, the kind a rotation fills in; the nine
// inverse elements cover the axes as a whole.
void expect_same_frame(const Frame& got, const Frame& want) {
    EXPECT_EQ(got.origin.x, want.origin.x);
    EXPECT_EQ(got.origin.y, want.origin.y);
    EXPECT_EQ(got.origin.z, want.origin.z);
    EXPECT_EQ(got.axis_u.y, want.axis_u.y);
    EXPECT_EQ(got.axis_v.z, want.axis_v.z);
    EXPECT_EQ(got.axis_w.x, want.axis_w.x);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(got.inverse.m[i], want.inverse.m[i]);
}

}  // namespace

TEST(Surface, NewKeepsFieldsInOrder) {
    // Each coefficient has its own value and the two colours differ in channel, so two swapped
    // arguments would show up.
    auto s = surface_new(0.1, 0.2, 0.3, 0.4, colour_new_col({1, 0, 0}),
                         colour_new_col({0, 1, 0}), 50, 1.5);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ka, 0.1);
    EXPECT_EQ(s->kd, 0.2);
    EXPECT_EQ(s->ks, 0.3);
    EXPECT_EQ(s->kt, 0.4);
    EXPECT_EQ(s->diffuse->rgb.r, 1);
    EXPECT_EQ(s->specular->rgb.g, 1);
    EXPECT_EQ(s->phong, 50);
    EXPECT_EQ(s->rindex, 1.5);
}

TEST(Surface, CopiesAreIndependent) {
    BitmapHandle made = bitmap_new(2, 2);
    // Marks pixel (1, 0) red before the handle is moved into the surface. The leaf's offset of (1,
    // 0) leads an evaluation at the origin to this pixel, where 255 reads back as 1.0.
    bitmap_set_pixel(made.get(), 1, 0, 255, 0, 0);
    std::weak_ptr<const Bitmap> bitmap_refs = made;
    auto original =
        surface_new(0.8, 0.7, 0.6, 0.5, colour_new_field2d(1, 0, std::move(made)),
                    colour_new_interp0(colour_new_col({0.5, 0.5, 0.5})), 100, 1.33);
    auto copy = surface_copy(*original);
    ASSERT_TRUE(copy);
    EXPECT_EQ(bitmap_refs.use_count(), 2);
    // The colour nodes must be distinct at the roots and also below the specular interp0. Only the
    // bitmap is shared, which is why its count is 2.
    EXPECT_NE(copy->diffuse.get(), original->diffuse.get());
    EXPECT_NE(copy->specular.get(), original->specular.get());
    EXPECT_NE(copy->specular->child.get(), original->specular->child.get());
    EXPECT_EQ(copy->ka, 0.8);
    EXPECT_EQ(copy->kd, 0.7);
    EXPECT_EQ(copy->ks, 0.6);
    EXPECT_EQ(copy->kt, 0.5);
    EXPECT_EQ(copy->phong, 100);
    EXPECT_EQ(copy->rindex, 1.33);

    // Freeing the copy leaves the original whole, and the other way round.
    surface_free(std::move(copy));
    EXPECT_EQ(bitmap_refs.use_count(), 1);
    EXPECT_EQ(colour_eval(*original->diffuse, {0, 0, 0}).r, 1.0);
    auto second = surface_copy(*original);
    surface_free(std::move(original));
    // The second copy is now the only owner of the bitmap, so the evaluations below fail if
    // freeing the original took anything the copy relies on.
    EXPECT_EQ(bitmap_refs.use_count(), 1);
    EXPECT_EQ(colour_eval(*second->diffuse, {0, 0, 0}).r, 1.0);
    EXPECT_EQ(colour_eval(*second->specular, {0.3, 0, 0}).g, 0.5);
}

TEST(Surface, ConstantColoursStayPut) {
    auto s = surface_new(1, 1, 1, 0, colour_new_col({0.1, 0.2, 0.3}),
                         colour_new_col({0.4, 0.5, 0.6}), 10, 1);
    // Both roots are constant colours with no frame on their path, so there is nothing for the
    // three operations to move.
    surface_translate(*s, Axis::x, 3);
    surface_rotate(*s, Axis::z, 1);
    surface_scale(*s, Axis::y, 2);
    EXPECT_EQ(s->diffuse->rgb.r, 0.1);
    EXPECT_EQ(s->specular->rgb.b, 0.6);
    EXPECT_EQ(s->ka, 1);
    EXPECT_EQ(s->phong, 10);
}

TEST(Surface, OnlyAMovableDiffuseMoves) {
    auto s = surface_new(1, 1, 1, 0, remap_at({1, 2, 3}), colour_new_col({0.4, 0.5, 0.6}), 10,
                         1);
    surface_translate(*s, Axis::x, 3);
    // The x origin goes from 1 to 4 and y keeps its 2. The constant specular colour must not stop
    // the diffuse tree from moving.
    EXPECT_EQ(s->diffuse->frame.origin.x, 4);
    EXPECT_EQ(s->diffuse->frame.origin.y, 2);
    EXPECT_EQ(s->specular->kind, ColourKind::col);
    EXPECT_EQ(s->specular->rgb.r, 0.4);
}

// Each of the nine moves both colours exactly as the colour operation of the
// same name does, and touches no coefficient.
TEST(Surface, TransformationsReachBothColours) {
    struct Case {
        const char* name;
        // Both operations have the same parameters, so one axis and amount from the table drive
        // the surface and the reference trees alike.
        void (*surface_op)(Surface&, Axis, double);
        void (*colour_op)(Colour&, Axis, double);
        Axis axis;
        double amount;
    };
    const Case cases[] = {
        {"trans_x", surface_translate, colour_translate, Axis::x, 1.5},
        {"trans_y", surface_translate, colour_translate, Axis::y, -2},
        {"trans_z", surface_translate, colour_translate, Axis::z, 4},
        {"scale_x", surface_scale, colour_scale, Axis::x, 2},
        {"scale_y", surface_scale, colour_scale, Axis::y, 0.25},
        {"scale_z", surface_scale, colour_scale, Axis::z, -3},
        {"rot_x", surface_rotate, colour_rotate, Axis::x, 0.5},
        {"rot_y", surface_rotate, colour_rotate, Axis::y, 1.25},
        {"rot_z", surface_rotate, colour_rotate, Axis::z, -0.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = surface_new(0.2, 0.3, 0.4, 0.5, remap_at({1, 2, 3}),
                             colour_new_interp0(remap_at({-1, 0, 2})), 20, 1.1);
        // Built anew for each case, as the operations work in place and would otherwise pile up
        // from one case to the next.
        auto want_diffuse = remap_at({1, 2, 3});
        auto want_specular = remap_at({-1, 0, 2});
        c.surface_op(*s, c.axis, c.amount);
        c.colour_op(*want_diffuse, c.axis, c.amount);
        c.colour_op(*want_specular, c.axis, c.amount);
        expect_same_frame(s->diffuse->frame, want_diffuse->frame);
        // The reference tree has no interp0 around it, so the surface's frame is found one level
        // further down than the reference's.
        expect_same_frame(s->specular->child->frame, want_specular->frame);
        EXPECT_EQ(s->ka, 0.2);
        EXPECT_EQ(s->kd, 0.3);
        EXPECT_EQ(s->ks, 0.4);
        EXPECT_EQ(s->kt, 0.5);
        EXPECT_EQ(s->phong, 20);
        EXPECT_EQ(s->rindex, 1.1);
    }
}
