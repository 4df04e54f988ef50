// Triples of doubles: points, directions and scale factors (Xyz) and colour
// intensities (Rgb). Passed and returned by value; nothing here allocates.
#pragma once

#include <cmath>

struct Xyz {
    double x, y, z;
};

// 1.0 is full intensity; larger values are allowed until a pixel is made.
struct Rgb {
    double r, g, b;
};

inline double xyz_dot(Xyz a, Xyz b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double xyz_length(Xyz v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A zero vector (of either sign) comes back unchanged.
inline Xyz xyz_normalise(Xyz v) {
    double length = xyz_length(v);
    if (length == 0.0) return v;
    return {v.x / length, v.y / length, v.z / length};
}

inline Xyz xyz_cross(Xyz a, Xyz b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Xyz xyz_add(Xyz a, Xyz b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Xyz xyz_sub(Xyz a, Xyz b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Xyz xyz_negate(Xyz v) { return {-v.x, -v.y, -v.z}; }
inline Xyz xyz_scale(Xyz v, double s) { return {v.x * s, v.y * s, v.z * s}; }
inline Xyz xyz_div(Xyz v, double s) { return {v.x / s, v.y / s, v.z / s}; }

// The point at parameter t on the ray from p along d.
inline Xyz xyz_add_scaled(Xyz p, Xyz d, double t) {
    return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z};
}

// Right-handed: a quarter turn about x takes +y to +z, about y takes +z to
// +x, about z takes +x to +y.
inline Xyz xyz_rot_x(Xyz v, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
inline Xyz xyz_rot_y(Xyz v, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c * v.x + s * v.z, v.y, c * v.z - s * v.x};
}
inline Xyz xyz_rot_z(Xyz v, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y, v.z};
}

inline Rgb rgb_scale(Rgb c, double s) { return {c.r * s, c.g * s, c.b * s}; }
inline Rgb rgb_add(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
// Component by component.
inline Rgb rgb_mul(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

// (1 - t) a + t b, with 1 - t formed first; t is not clamped, so values
// outside [0, 1] extrapolate.
inline Rgb rgb_lerp(Rgb a, Rgb b, double t) {
    double s = 1.0 - t;
    return {s * a.r + t * b.r, s * a.g + t * b.g, s * a.b + t * b.b};
}
