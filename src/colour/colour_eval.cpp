#include "colour/colour_eval.h"

#include <cmath>

namespace {

constexpr double byte_scale = 255.0;

// Index along one axis of an image or map of n cells that repeats endlessly.
// A coordinate that is not a finite number (a divisor of 0, a singular
// frame, an overflowing sum) has no place in the pattern; it takes cell 0 so
// that the look-up stays inside. For a finite one wrap keeps the value in
// [0, n], so the conversion to int is exact and defined.
int pixel_index(double a, int o, int n) {
    double v = a + static_cast<double>(o);
    if (!std::isfinite(v)) return 0;
    int i = static_cast<int>(wrap(v, static_cast<double>(n)));
    return i == n ? 0 : i;
}

// atan2 with both signed zeros taken as +0, so that the angle lies in
// (-pi, pi] and the angle of (0, 0) is 0 whatever the signs of the zeros.
double angle_of(double y, double x) { return std::atan2(y + 0.0, x + 0.0); }

// Weight of the upper of the two samples at f = floor(a) and f + 1. wrap of
// a negative whole number is 1, which would give the upper sample's value at
// the very point where the lower one stands, so a whole number weighs 0. A
// coordinate that is not a number samples cell 0 twice; weight 0 keeps the
// NaN out of the colour.
double upper_weight(double a, double f) {
    if (a == f) return 0.0;
    double t = wrap(a, 1.0);
    return std::isnan(t) ? 0.0 : t;
}

}  // namespace

double wrap(double a, double n) {
    double r = std::fmod(a, n);
    if (a < 0) return n + r;
    return r;
}

namespace {

// The child's colour, linear between the whole numbers on either side of
// the point along axis; the lower one is asked first. The axis is fixed
// at compile time, as each kind has its own.
template <Axis axis>
Rgb interpolate(const Colour& child, Xyz p) {
    double a = xyz_along(p, axis);
    double f = std::floor(a);
    Xyz lower = p, upper = p;
    xyz_along(lower, axis) = f;
    xyz_along(upper, axis) = f + 1.0;
    Rgb below = colour_eval(child, lower);
    Rgb above = colour_eval(child, upper);
    return rgb_lerp(below, above, upper_weight(a, f));
}

Rgb from_bytes(unsigned char red, unsigned char green, unsigned char blue) {
    return {red / byte_scale, green / byte_scale, blue / byte_scale};
}

Rgb bitmap_colour(const Colour& n, Xyz p) {
    const Bitmap* bm = n.bitmap.get();
    int w = bitmap_width(bm), h = bitmap_height(bm);
    // An empty image has no cell to show.
    if (w <= 0 || h <= 0) return {0.0, 0.0, 0.0};
    int px = pixel_index(p.x, n.offset[0], w);
    int py = pixel_index(p.y, n.offset[1], h);
    unsigned char red, green, blue;
    bitmap_get_pixel(bm, px, py, red, green, blue);
    return from_bytes(red, green, blue);
}

Rgb texmap_colour(const Colour& n, Xyz p) {
    const TexMap* m = n.texmap.get();
    int w = texmap_width(m), h = texmap_height(m), d = texmap_depth(m);
    if (w <= 0 || h <= 0 || d <= 0) return {0.0, 0.0, 0.0};
    int px = pixel_index(p.x, n.offset[0], w);
    int py = pixel_index(p.y, n.offset[1], h);
    int pz = pixel_index(p.z, n.offset[2], d);
    unsigned char red, green, blue;
    texmap_get_voxel(m, px, py, pz, red, green, blue);
    return from_bytes(red, green, blue);
}

Xyz remapped(const Colour& n, Xyz p) {
    double u, v, w;
    frame_coords(n.frame, p, u, v, w);
    return {u, v, w};
}

Xyz cylindrical(const Colour& n, Xyz p) {
    const double* d = n.divisor;
    double radius = std::sqrt(p.x * p.x + p.y * p.y);
    return {angle_of(p.y, p.x) / d[0], radius / d[1], p.z / d[2]};
}

Xyz spherical(const Colour& n, Xyz p) {
    const double* d = n.divisor;
    double radius = std::sqrt(p.x * p.x + p.y * p.y);
    double distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {angle_of(p.y, p.x) / d[0], angle_of(p.z, radius) / d[1], distance / d[2]};
}

Xyz matrix_2d(const Colour& n, Xyz p) {
    const double* m = n.matrix;
    return {m[0] * p.x + m[1] * p.y, m[2] * p.x + m[3] * p.y, p.z};
}

Xyz matrix_3d(const Colour& n, Xyz p) {
    const double* m = n.matrix;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
            m[6] * p.x + m[7] * p.y + m[8] * p.z};
}

}  // namespace

Rgb colour_eval(const Colour& c, Xyz p) {
    // Nodes that only move the point are followed in a loop; only the
    // interpolating kinds, which ask their child twice, recurse. One case per
    // kind and no default, so that -Wswitch asks for a new kind's.
    const Colour* n = &c;
    for (;;) {
        switch (n->kind) {
            case ColourKind::col: return n->rgb;
            case ColourKind::col_nomove: break;
            case ColourKind::col_interp0: return interpolate<Axis::x>(*n->child, p);
            case ColourKind::col_interp1: return interpolate<Axis::y>(*n->child, p);
            case ColourKind::col_interp2: return interpolate<Axis::z>(*n->child, p);
            case ColourKind::col_field2d: return bitmap_colour(*n, p);
            case ColourKind::col_field3d: return texmap_colour(*n, p);
            case ColourKind::col_remap: p = remapped(*n, p); break;
            case ColourKind::col_cyl: p = cylindrical(*n, p); break;
            case ColourKind::col_sph: p = spherical(*n, p); break;
            case ColourKind::col_mat2d: p = matrix_2d(*n, p); break;
            case ColourKind::col_mat3d: p = matrix_3d(*n, p); break;
        }
        n = n->child.get();
    }
}
