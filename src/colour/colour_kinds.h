// The kinds of colour node, one row each. The walks over a colour tree
// (copying, depth, the tree budget, the moves, the parser's limits) read a
// node's row instead of switching on its kind; only colour_eval and the
// parser's entry switch, without a default, so that -Wswitch names them. A
// new kind is its ColourKind, its row, its case in colour_eval and its case
// in parse_colour's entry; the checks below, the lexer's and the tests that
// go through every row name whatever else it needs.
#pragma once

#include <cstddef>
#include <iterator>

// In the order of the colour keywords: the lexer's tok_col onward.
enum class ColourKind : int {
    col = 0,
    col_nomove,
    col_interp0,
    col_interp1,
    col_interp2,
    col_field2d,
    col_field3d,
    col_remap,
    col_cyl,
    col_sph,
    col_mat2d,
    col_mat3d,
    last = col_mat3d,  // the kind of the last row
};

// What colour_translate, colour_scale and colour_rotate do when their walk
// down from the root meets a node of the kind.
enum class ColourMove : int {
    stops,   // a leaf, or a node that keeps its pattern where it was defined
    passes,  // only reshapes the point: the walk goes on to the child
    frame,   // moves this node's frame, and the walk ends
};

struct ColourKindRow {
    ColourKind kind;
    const char* name;   // its keyword
    int children;       // colours it owns: 0 or 1 (see max_colour_children)
    ColourMove move;
    bool interpolates;  // asks its child twice, so it counts against max_interpolations
};

inline constexpr ColourKindRow colour_kinds[] = {
    {ColourKind::col, "col", 0, ColourMove::stops, false},
    {ColourKind::col_nomove, "col_nomove", 1, ColourMove::stops, false},
    {ColourKind::col_interp0, "col_interp0", 1, ColourMove::passes, true},
    {ColourKind::col_interp1, "col_interp1", 1, ColourMove::passes, true},
    {ColourKind::col_interp2, "col_interp2", 1, ColourMove::passes, true},
    {ColourKind::col_field2d, "col_field2d", 0, ColourMove::stops, false},
    {ColourKind::col_field3d, "col_field3d", 0, ColourMove::stops, false},
    {ColourKind::col_remap, "col_remap", 1, ColourMove::frame, false},
    {ColourKind::col_cyl, "col_cyl", 1, ColourMove::passes, false},
    {ColourKind::col_sph, "col_sph", 1, ColourMove::passes, false},
    {ColourKind::col_mat2d, "col_mat2d", 1, ColourMove::passes, false},
    {ColourKind::col_mat3d, "col_mat3d", 1, ColourMove::passes, false},
};

inline constexpr int colour_kind_count = static_cast<int>(std::size(colour_kinds));
static_assert(colour_kind_count == static_cast<int>(ColourKind::last) + 1,
              "one row per ColourKind, and ColourKind::last the last kind");

inline constexpr const ColourKindRow& colour_kind_row(ColourKind kind) {
    return colour_kinds[static_cast<std::size_t>(kind)];
}

// A colour tree is a chain. ~Colour, colour_copy, colour_depth and the moves
// follow the one child; surface_nodes (tree_budget.cpp) takes a tree's depth
// for its size; colour_eval and the parser's depth and count of
// interpolations walk down it. A kind of two children needs every one of them
// to walk a tree, and Colour a second child.
inline constexpr int max_colour_children = 1;

constexpr bool colour_kinds_are_chains() {
    for (const ColourKindRow& row : colour_kinds)
        if (row.children < 0 || row.children > max_colour_children) return false;
    return true;
}
static_assert(colour_kinds_are_chains(),
              "a kind with more than max_colour_children children: see the walks it names");

constexpr bool colour_kinds_hold_together() {
    for (int k = 0; k < colour_kind_count; ++k) {
        const ColourKindRow& row = colour_kinds[k];
        if (static_cast<int>(row.kind) != k) return false;
        // Only a node with a child can pass a move on, hold the frame that
        // moves its child's pattern, or ask its child twice.
        if (row.children == 0 && (row.move != ColourMove::stops || row.interpolates)) return false;
    }
    return true;
}
static_assert(colour_kinds_hold_together(),
              "each row at its kind's place, and a leaf neither passing a move on nor interpolating");
