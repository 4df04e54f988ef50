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

Rgb colour_eval(const Colour& c, Xyz p) {
    // Nodes that only move the point are followed in a loop; only the
    // interpolating kinds, which ask their child twice, recurse.
    const Colour* n = &c;
    for (;;) {
        switch (n->kind) {
            case ColourKind::col:
                return n->rgb;
            case ColourKind::col_nomove:
                n = n->child.get();
                break;
            case ColourKind::col_interp0: {
                double f = std::floor(p.x);
                Rgb a = colour_eval(*n->child, {f, p.y, p.z});
                Rgb b = colour_eval(*n->child, {f + 1.0, p.y, p.z});
                return rgb_lerp(a, b, upper_weight(p.x, f));
            }
            case ColourKind::col_interp1: {
                double f = std::floor(p.y);
                Rgb a = colour_eval(*n->child, {p.x, f, p.z});
                Rgb b = colour_eval(*n->child, {p.x, f + 1.0, p.z});
                return rgb_lerp(a, b, upper_weight(p.y, f));
            }
            case ColourKind::col_interp2: {
                double f = std::floor(p.z);
                Rgb a = colour_eval(*n->child, {p.x, p.y, f});
                Rgb b = colour_eval(*n->child, {p.x, p.y, f + 1.0});
                return rgb_lerp(a, b, upper_weight(p.z, f));
            }
            case ColourKind::col_field2d: {
                const Bitmap* bm = n->bitmap.get();
                int w = bitmap_width(bm), h = bitmap_height(bm);
                // An empty image has no cell to show.
                if (w <= 0 || h <= 0) return {0.0, 0.0, 0.0};
                int px = pixel_index(p.x, n->offset[0], w);
                int py = pixel_index(p.y, n->offset[1], h);
                unsigned char red, green, blue;
                bitmap_get_pixel(bm, px, py, red, green, blue);
                return {red / byte_scale, green / byte_scale, blue / byte_scale};
            }
            case ColourKind::col_field3d: {
                const TexMap* m = n->texmap.get();
                int w = texmap_width(m), h = texmap_height(m), d = texmap_depth(m);
                if (w <= 0 || h <= 0 || d <= 0) return {0.0, 0.0, 0.0};
                int px = pixel_index(p.x, n->offset[0], w);
                int py = pixel_index(p.y, n->offset[1], h);
                int pz = pixel_index(p.z, n->offset[2], d);
                unsigned char red, green, blue;
                texmap_get_voxel(m, px, py, pz, red, green, blue);
                return {red / byte_scale, green / byte_scale, blue / byte_scale};
            }
            case ColourKind::col_remap: {
                double u, v, w;
                frame_coords(n->frame, p, u, v, w);
                p = {u, v, w};
                n = n->child.get();
                break;
            }
            case ColourKind::col_cyl: {
                const double* d = n->divisor;
                double radius = std::sqrt(p.x * p.x + p.y * p.y);
                p = {angle_of(p.y, p.x) / d[0], radius / d[1], p.z / d[2]};
                n = n->child.get();
                break;
            }
            case ColourKind::col_sph: {
                const double* d = n->divisor;
                double radius = std::sqrt(p.x * p.x + p.y * p.y);
                double distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                p = {angle_of(p.y, p.x) / d[0], angle_of(p.z, radius) / d[1], distance / d[2]};
                n = n->child.get();
                break;
            }
            case ColourKind::col_mat2d: {
                const double* m = n->matrix;
                p = {m[0] * p.x + m[1] * p.y, m[2] * p.x + m[3] * p.y, p.z};
                n = n->child.get();
                break;
            }
            case ColourKind::col_mat3d: {
                const double* m = n->matrix;
                p = {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[3] * p.x + m[4] * p.y + m[5] * p.z,
                     m[6] * p.x + m[7] * p.y + m[8] * p.z};
                n = n->child.get();
                break;
            }
        }
    }
}
