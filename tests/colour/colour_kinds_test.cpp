// Every row of colour_kinds, taken through what a tree of colours goes
// through: built, evaluated, copied, freed, sized for the tree budget and
// moved with its shape. A new kind needs a sample below (-Wswitch asks for
// it); the rest follows from its row.
#include "colour/colour_kinds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colour/colour.h"
#include "colour/colour_eval.h"
#include "colour/surface.h"
#include "language/lexer.h"
#include "language/tree_budget.h"

namespace {

using ColourPtr = std::unique_ptr<Colour>;

// A 2 x 2 x 2 map whose every cell has a colour of its own, so that what a
// node does to the point shows in the colour.
TexMapHandle cells_2x2x2() {
    TexMapHandle m = texmap_new(2, 2, 2, 24);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                unsigned char* cell = m->data.get() + (z * 2 + y) * m->stride + 3 * x;
                cell[0] = static_cast<unsigned char>(40 + 100 * x);
                cell[1] = static_cast<unsigned char>(50 + 90 * y);
                cell[2] = static_cast<unsigned char>(60 + 80 * z);
            }
    return m;
}

BitmapHandle pixels_2x2() {
    BitmapHandle b = bitmap_new(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            bitmap_set_pixel(b.get(), x, y, static_cast<unsigned char>(30 + 200 * x),
                             static_cast<unsigned char>(20 + 150 * y), 90);
    return b;
}

ColourPtr cells() { return colour_new_field3d(0, 0, 0, cells_2x2x2()); }

// A node of the kind; a kind with a child gets this one.
ColourPtr sample(ColourKind kind, ColourPtr child) {
    const double nine[9] = {0.5, 1, 0, 0, 0.25, 1, 1, 0, 0.75};
    switch (kind) {
        case ColourKind::col: return colour_new_col({0.2, 0.4, 0.6});
        case ColourKind::col_nomove: return colour_new_nomove(std::move(child));
        case ColourKind::col_interp0: return colour_new_interp0(std::move(child));
        case ColourKind::col_interp1: return colour_new_interp1(std::move(child));
        case ColourKind::col_interp2: return colour_new_interp2(std::move(child));
        case ColourKind::col_field2d: return colour_new_field2d(1, 0, pixels_2x2());
        case ColourKind::col_field3d: return colour_new_field3d(1, 0, 1, cells_2x2x2());
        case ColourKind::col_remap:
            return colour_new_remap({0.5, 0, 0}, {2, 0, 0}, {0, 1, 0.5}, {0, 0, 1}, std::move(child));
        case ColourKind::col_cyl: return colour_new_cyl(0.5, 0.75, 1, std::move(child));
        case ColourKind::col_sph: return colour_new_sph(0.5, 0.75, 1.5, std::move(child));
        case ColourKind::col_mat2d: return colour_new_mat2d(0.5, 1, -1, 0.5, std::move(child));
        case ColourKind::col_mat3d: return colour_new_mat3d(nine, std::move(child));
    }
    return nullptr;
}

const Xyz points[] = {{0.25, 0.5, 0.75}, {1.5, -0.5, 0.25}, {-1.25, 2.5, -0.75}, {0, 0, 0}};

std::vector<Rgb> colours_at_points(const Colour& c) {
    std::vector<Rgb> out;
    for (Xyz p : points) out.push_back(colour_eval(c, p));
    return out;
}

void expect_same_colours(const std::vector<Rgb>& got, const std::vector<Rgb>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].r, want[i].r);
        EXPECT_EQ(got[i].g, want[i].g);
        EXPECT_EQ(got[i].b, want[i].b);
    }
}

}  // namespace

TEST(ColourKinds, RowsFollowTheKindsAndTheKeywords) {
    for (int k = 0; k < colour_kind_count; ++k) {
        const ColourKindRow& row = colour_kinds[k];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(static_cast<int>(row.kind), k);
        EXPECT_EQ(&colour_kind_row(row.kind), &row);
        // The parser takes the keyword at place k past tok_col for kind k.
        EXPECT_STREQ(keyword_names[tok_col - first_keyword + k], row.name);
    }
    EXPECT_EQ(tok_surf - tok_col, colour_kind_count);
}

TEST(ColourKinds, EveryKindIsBuiltWithTheChildrenOfItsRow) {
    for (const ColourKindRow& row : colour_kinds) {
        SCOPED_TRACE(row.name);
        ColourPtr node = sample(row.kind, cells());
        ASSERT_TRUE(node);
        EXPECT_EQ(node->kind, row.kind);
        EXPECT_EQ(node->child != nullptr, row.children == 1);
        EXPECT_EQ(colour_depth(*node), 1 + row.children);
        for (Rgb c : colours_at_points(*node)) {
            for (double v : {c.r, c.g, c.b}) {
                EXPECT_TRUE(std::isfinite(v));
                EXPECT_GE(v, 0.0);
                EXPECT_LE(v, 1.0);
            }
        }
    }
}

TEST(ColourKinds, EveryKindCopiesWholeAndFreesAlone) {
    for (const ColourKindRow& row : colour_kinds) {
        SCOPED_TRACE(row.name);
        ColourPtr node = sample(row.kind, cells());
        const std::vector<Rgb> before = colours_at_points(*node);
        ColourPtr copy = colour_copy(*node);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->kind, row.kind);
        EXPECT_EQ(colour_depth(*copy), colour_depth(*node));
        EXPECT_EQ(colour_moves(*copy), colour_moves(*node));
        // Bitmaps and maps are shared; nodes never are.
        EXPECT_EQ(copy->bitmap, node->bitmap);
        EXPECT_EQ(copy->texmap, node->texmap);
        if (row.children == 1) {
            ASSERT_TRUE(copy->child);
            EXPECT_NE(copy->child.get(), node->child.get());
            EXPECT_EQ(copy->child->texmap, node->child->texmap);
        }
        expect_same_colours(colours_at_points(*copy), before);
        colour_free(std::move(copy));
        expect_same_colours(colours_at_points(*node), before);
    }
}

// surface_nodes counts a surface and its two colours in the tree budget.
TEST(ColourKinds, EveryKindIsSizedForTheTreeBudget) {
    for (const ColourKindRow& row : colour_kinds) {
        SCOPED_TRACE(row.name);
        // The kind over itself where it has a child: three levels or one.
        auto nested = [&] { return sample(row.kind, sample(row.kind, cells())); };
        const long levels = row.children == 1 ? 3 : 1;
        auto surface = surface_new(0.2, 0.7, 0.1, 0, nested(), sample(row.kind, cells()), 10, 1);
        ASSERT_TRUE(surface);
        EXPECT_EQ(colour_depth(*surface->diffuse), levels);
        EXPECT_EQ(surface_nodes(*surface), 1 + levels + (1 + row.children));
    }
}

// Deep enough that a copy or a free that recursed per level would exhaust
// the stack.
TEST(ColourKinds, DeepChainsOfEveryKindCopyAndFree) {
    const int levels = 100000;
    for (const ColourKindRow& row : colour_kinds) {
        if (row.children == 0) continue;
        SCOPED_TRACE(row.name);
        ColourPtr tree = cells();
        for (int i = 1; i < levels; ++i) tree = sample(row.kind, std::move(tree));
        ASSERT_TRUE(tree);
        EXPECT_EQ(colour_depth(*tree), levels);
        ColourPtr copy = colour_copy(*tree);
        ASSERT_TRUE(copy);
        EXPECT_EQ(colour_depth(*copy), levels);
        colour_free(std::move(copy));
        colour_free(std::move(tree));
    }
}

// A move meets the node first: the row says whether it stops there, moves
// the node's own frame or goes on to the frame of the child.
TEST(ColourKinds, MovesFollowTheRow) {
    const double shift = 2;
    for (const ColourKindRow& row : colour_kinds) {
        SCOPED_TRACE(row.name);
        ColourPtr below = colour_new_remap({1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, cells());
        ColourPtr node = sample(row.kind, std::move(below));
        const double own = node->frame.origin.x;
        const double child = node->child ? node->child->frame.origin.x : 0;
        EXPECT_EQ(colour_moves(*node), row.move != ColourMove::stops);
        colour_translate(*node, Axis::x, shift);
        EXPECT_EQ(node->frame.origin.x, own + (row.move == ColourMove::frame ? shift : 0));
        if (node->child) {
            EXPECT_EQ(node->child->frame.origin.x,
                      child + (row.move == ColourMove::passes ? shift : 0));
        }
    }
}
