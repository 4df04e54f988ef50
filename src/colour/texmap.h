// A 3D texture map: width x height x depth cells read from our own
// little-endian file format (magic "TEX\x1a", four int32 fields, palette,
// cell rows padded to 4 bytes). Held through a TexMapHandle, shared by the
// colour nodes copied from one definition like a Bitmap.
#pragma once

#include <memory>
#include <string>

struct TexMap {
    int width;
    int height;
    int depth;
    int bpp;  // 1, 4, 8 or 24
    int stride;
    unsigned char palette[256][4];  // as stored: blue, green, red, unused
    std::unique_ptr<unsigned char[]> data;  // stride * height * depth bytes
};

// Null where there is no map; readers and makers return null on failure, a
// lack of memory included, rather than throwing.
using TexMapHandle = std::shared_ptr<TexMap>;

TexMapHandle texmap_read(const std::string& name);  // null on any failure

// A map of these sizes with every cell byte and palette entry 0, or null.
TexMapHandle texmap_new(int width, int height, int depth, int bpp);

// Writes m in the file format texmap_read reads: 1 written, 0 failed. Only a
// complete file replaces one of that name; a failure leaves it as it was.
int texmap_write(const TexMap* m, const std::string& name);

// Coordinates are not checked: callers keep each within its size.
void texmap_get_voxel(const TexMap* m, int x, int y, int z, unsigned char& red,
                      unsigned char& green, unsigned char& blue);
inline int texmap_width(const TexMap* m) { return m->width; }
inline int texmap_height(const TexMap* m) { return m->height; }
inline int texmap_depth(const TexMap* m) { return m->depth; }
