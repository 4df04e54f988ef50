// A Colour is a tree that gives an Rgb for every point of space. Leaves are
// constants, bitmaps and texture maps; inner nodes change the point before
// asking their one child. A node owns its child (copies are deep); bitmaps
// and texture maps are shared between copies, and read-only. What each kind
// is, and how many children it has, is its row in colour_kinds.h.
#pragma once

#include <memory>

#include "colour/bitmap.h"
#include "colour/colour_kinds.h"
#include "colour/texmap.h"
#include "geometry/axis.h"
#include "geometry/matrix.h"
#include "geometry/xyz.h"

// Everything of a node but its child: a copy takes it whole, so that a
// field added for a new kind is copied with the rest.
struct ColourFields {
    ColourKind kind = ColourKind::col;
    Rgb rgb{};                  // col
    int offset[3]{};            // col_field2d (x, y), col_field3d (x, y, z)
    std::shared_ptr<const Bitmap> bitmap;  // col_field2d
    std::shared_ptr<const TexMap> texmap;  // col_field3d
    Frame frame{};              // col_remap
    double divisor[3]{};        // col_cyl, col_sph
    double matrix[9]{};         // col_mat2d (m00, m01, m10, m11), col_mat3d (row-major)
};

struct Colour : ColourFields {
    std::unique_ptr<Colour> child;  // of the kinds whose row has a child

    Colour() = default;
    Colour(const Colour&) = delete;
    Colour& operator=(const Colour&) = delete;
    ~Colour();
};

std::unique_ptr<Colour> colour_new_col(Rgb rgb);
std::unique_ptr<Colour> colour_new_nomove(std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_interp0(std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_interp1(std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_interp2(std::unique_ptr<Colour> child);
// Offsets are truncated toward zero (clamped to the int range, NaN gives 0).
std::unique_ptr<Colour> colour_new_field2d(double x, double y,
                                           std::shared_ptr<const Bitmap> bitmap);
std::unique_ptr<Colour> colour_new_field3d(double x, double y, double z,
                                           std::shared_ptr<const TexMap> texmap);
// Axes that are linearly dependent give a zero inverse, as does any later
// scaling or rotation that leaves them so.
std::unique_ptr<Colour> colour_new_remap(Xyz origin, Xyz axis_u, Xyz axis_v, Xyz axis_w,
                                         std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_cyl(double d0, double d1, double d2,
                                       std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_sph(double d0, double d1, double d2,
                                       std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_mat2d(double m00, double m01, double m10, double m11,
                                         std::unique_ptr<Colour> child);
std::unique_ptr<Colour> colour_new_mat3d(const double m[9], std::unique_ptr<Colour> child);

std::unique_ptr<Colour> colour_copy(const Colour& c);
void colour_free(std::unique_ptr<Colour> c);

// Levels from this node down to its deepest leaf; a leaf is 1.
int colour_depth(const Colour& c);

// Whether the colour has a col_remap that the three below act on.
bool colour_moves(const Colour& c);

// These act on the first col_remap on the path from the root, so that a
// pattern moves with its shape; col_nomove and the leaves stop the walk.
void colour_translate(Colour& c, Axis axis, double distance);
void colour_scale(Colour& c, Axis axis, double factor);
void colour_rotate(Colour& c, Axis axis, double angle);
