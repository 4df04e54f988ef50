// Every limit a scene meets, in one place, each with the reason it is what
// it is. The language's table of limits (docs/language.md) lists the same
// numbers with the message each one gives.
#pragma once

#include <cstddef>

// Scene text. The lexer keeps every token's text; these stop a runaway token
// (a missing closing quote, a file of digits) with a message.
inline constexpr std::size_t max_ident_length = 100;
// Longer than any double needs, even written out in full with its exponent.
inline constexpr std::size_t max_number_length = 51;
// Strings name files and carry their options; a path with options passes
// 100 characters easily, so they get more room than identifiers.
inline constexpr std::size_t max_string_length = 4096;

// Variables. One table for all six types; names are compared whole but only
// their first max_name_length characters are kept when defined.
inline constexpr int max_variables = 500;
inline constexpr std::size_t max_name_length = 30;

// Expressions nest by recursion; beyond this many levels the parser stops
// with a message instead of running out of stack.
inline constexpr int max_expression_nesting = 1000;

// A colour or shape tree may not grow deeper than this, even when built up
// through variables, so that the walks that recurse per level (evaluating a
// colour, building a render's index) cannot exhaust the stack. A shape's
// levels are its nesting: a chain of like combinations is one level however
// long (see shape_depth), since every walk takes a chain in a loop.
inline constexpr int max_tree_depth = 10000;

// Every col_interp0, col_interp1 or col_interp2 looks its child up twice, so
// a chain of n of them costs 2^n look-ups per shaded point; a chain may hold
// at most this many of them, counted together.
inline constexpr int max_interpolations = 16;

// Shapes and colours are copied whenever a variable is used; surfaces are
// shared (tree_budget.h says what is counted). About 1.4 GiB of trees at the
// largest node size (a colour node, some 350 bytes with the allocator's
// share), so that even a scene made of deep colours stops well short of
// 3 GB, while the machine still has memory to say so.
inline constexpr long default_tree_node_budget = 1L << 22;

// Beyond this many scene files open at once an include is refused, so a file
// that includes itself stops with a message instead of exhausting the stack.
inline constexpr int max_include_nesting = 100;

// The scene holds its lights in a fixed array, read by every shadow ray.
inline constexpr int max_lights = 10;

// A ray recurses once per generation of reflected and refracted rays; deeper
// renders are refused before anything is allocated.
inline constexpr int max_render_depth = 256;

// Internal reflections after which a ray inside a transparent solid is lost:
// total internal reflection could otherwise bounce for ever.
inline constexpr int max_inside_bounces = 10;

// A quadric crosses a line at most twice, so its spans, with the ends at
// infinity when it reaches them, take at most four entries.
inline constexpr int max_spans_per_solid = 4;
