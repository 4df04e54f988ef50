#include "colour/texmap.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "colour/packed_row.h"

namespace {

constexpr uint32_t texmap_magic = 0x1A584554;  // "TEX" and 0x1a, little-endian
constexpr int64_t header_bytes = 20;

bool read_u32(FILE* fp, uint32_t* out) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, fp) != 4) return false;
    *out = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

bool read_i32(FILE* fp, int* out) {
    uint32_t v;
    if (!read_u32(fp, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

TexMap* fail(FILE* fp, TexMap* m) {
    delete[] m->data;
    delete m;
    std::fclose(fp);
    return nullptr;
}

}  // namespace

TexMap* texmap_read(const std::string& name) {
    FILE* fp = std::fopen(name.c_str(), "rb");
    if (fp == nullptr) return nullptr;
    // Only regular files, as for bitmaps: the cell data is measured against
    // the file's length before any memory is taken for it, and a pipe or a
    // device has none.
    struct stat st;
    TexMap* m = nullptr;
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode) ||
        (m = new (std::nothrow) TexMap{}) == nullptr) {
        std::fclose(fp);
        return nullptr;
    }
    m->data = nullptr;
    uint32_t magic;
    if (!read_u32(fp, &magic) || magic != texmap_magic) return fail(fp, m);
    if (!read_i32(fp, &m->width) || !read_i32(fp, &m->height) || !read_i32(fp, &m->depth) ||
        !read_i32(fp, &m->bpp))
        return fail(fp, m);
    if (m->bpp != 1 && m->bpp != 4 && m->bpp != 8 && m->bpp != 24) return fail(fp, m);
    // The sizes come from the file: a map with no cells cannot be looked up,
    // and the cell data must fit in memory and in the file itself.
    if (m->width < 1 || m->height < 1 || m->depth < 1) return fail(fp, m);
    const int n = (1 << m->bpp) & 0x1ff;
    for (int i = 0; i < n; ++i) {
        if (std::fread(m->palette[i], 1, 4, fp) != 4) return fail(fp, m);
    }
    const int64_t stride = ((static_cast<int64_t>(m->width) * m->bpp + 31) / 32) * 4;
    if (stride > INT32_MAX) return fail(fp, m);
    m->stride = static_cast<int>(stride);
    const int64_t plane = stride * m->height;  // below 2^62
    if (plane > INT64_MAX / m->depth) return fail(fp, m);
    const int64_t size = plane * m->depth;
    if (static_cast<uint64_t>(size) > SIZE_MAX) return fail(fp, m);
    const int64_t left = static_cast<int64_t>(st.st_size) - header_bytes - 4 * n;
    if (size > left) return fail(fp, m);
    m->data = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (m->data == nullptr) return fail(fp, m);
    if (std::fread(m->data, 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size))
        return fail(fp, m);
    std::fclose(fp);
    m->refs = 1;
    return m;
}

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
    PackedPixel p = packed_pixel(row, x, m->bpp);
    if (!p.indexed) {
        red = p.red;
        green = p.green;
        blue = p.blue;
        return;
    }
    red = m->palette[p.index][2];
    green = m->palette[p.index][1];
    blue = m->palette[p.index][0];
}
