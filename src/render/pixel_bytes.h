// A traced colour as the three bytes a pixel of the bitmap holds; both pixel
// loops make their pixels this way, so their images agree.
#pragma once

#include <cmath>

#include "geometry/xyz.h"

struct PixelBytes {
    unsigned char red, green, blue;
};

// Truncated, not rounded: below 0 gives 0; above 1, or not a number, 255.
inline PixelBytes rgb_to_pixel(Rgb c) {
    auto byte = [](double v) -> unsigned char {
        if (v > 1.0 || std::isnan(v)) return 255;
        if (v < 0.0) return 0;
        return static_cast<unsigned char>(static_cast<int>(v * 255.0) & 0xff);
    };
    return PixelBytes{byte(c.r), byte(c.g), byte(c.b)};
}
