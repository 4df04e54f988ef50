#include "colour/texmap.h"

#include <cstddef>

// Reading is filled in with the image-file work.
TexMap* texmap_read(const std::string&) { return nullptr; }

TexMap* texmap_addref(TexMap* m) {
    ++m->refs;
    return m;
}

void texmap_release(TexMap* m) {
    if (m == nullptr) return;
    if (--m->refs > 0) return;
    delete[] m->data;
    delete m;
}

void texmap_get_voxel(const TexMap* m, int x, int y, int z, unsigned char& red,
                      unsigned char& green, unsigned char& blue) {
    const unsigned char* row =
        m->data + (static_cast<size_t>(y) + static_cast<size_t>(z) * static_cast<size_t>(m->height)) *
                      static_cast<size_t>(m->stride);
    int index;
    switch (m->bpp) {
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f; break;
        case 8: index = row[x]; break;
        default:
            blue = row[3 * x];
            green = row[3 * x + 1];
            red = row[3 * x + 2];
            return;
    }
    red = m->palette[index][2];
    green = m->palette[index][1];
    blue = m->palette[index][0];
}
