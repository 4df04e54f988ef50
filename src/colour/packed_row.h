// Reading one pixel of a row in the packed layout that bitmaps and texture
// maps share: 1, 4 or 8 bits index a palette (most significant bits first),
// 24 bits are blue, green, red.
#pragma once

struct PackedPixel {
    bool indexed;  // index is valid; otherwise blue, green, red are
    int index;
    unsigned char blue, green, red;
};

inline PackedPixel packed_pixel(const unsigned char* row, int x, int bpp) {
    switch (bpp) {
        case 1: return {true, (row[x / 8] >> (7 - x % 8)) & 1, 0, 0, 0};
        case 4: return {true, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f, 0, 0, 0};
        case 8: return {true, row[x], 0, 0, 0};
        default: return {false, 0, row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    }
}
