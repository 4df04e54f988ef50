/*
 * Reads, makes and writes 3D texture maps and looks up the colour of single cells. Reading and
 * making pass the same gates before memory is taken for cells: sizes and bit depth must be in
 * range, then cell_data_size must find a stride and total that fit. Lookups rely on those gates
 * and on the stride kept in the map. Writing works the size out afresh and sends the bytes through
 * a replacement file.
 */
#include "colour/texmap.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "colour/packed_row.h"
#include "io/read_file.h"
#include "io/replace_file.h"
#include "pixo/pixo.h"

namespace {

constexpr uint32_t texmap_magic = 0x1A584554;  // "TEX" and 0x1a, little-endian
constexpr int64_t header_bytes = 20;

// Built by shifts, so the value is the same whatever the machine's byte order. A short read leaves
// out untouched.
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

// The row stride and the bytes of cell data of a map of these sizes; false
// when they do not fit an int and memory's reach.
bool cell_data_size(int width, int height, int depth, int bpp, int* stride_out, int64_t* size) {
    const int64_t stride = pixo_stride(width, bpp);
    if (stride > INT32_MAX) return false;
    const int64_t plane = stride * height;  // below 2^62
    // Dividing keeps the test itself from overflowing. It needs a depth of at least 1, which
    // texmap_read and texmap_new check first.
    if (plane > INT64_MAX / depth) return false;
    *size = plane * depth;
    if (static_cast<uint64_t>(*size) > SIZE_MAX) return false;
    *stride_out = static_cast<int>(stride);
    return true;
}

void put_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A map with nothing set, or null without memory for it.
TexMapHandle texmap_shell() {
    try {
        // The parentheses value-initialise the map, so its sizes and palette start at zero.
        return std::make_shared<TexMap>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

struct FileCloser {
    void operator()(FILE* fp) const { std::fclose(fp); }
};

}  // namespace

TexMapHandle texmap_read(const std::string& name) {
    // Only regular files, as for bitmaps: the cell data is measured against
    // the file's length before any memory is taken for it, and a pipe or a
    // device has none.
    struct stat st;
    std::unique_ptr<FILE, FileCloser> file(open_regular_file(name.c_str(), &st));
    if (!file) return nullptr;
    FILE* fp = file.get();
    TexMapHandle m = texmap_shell();
    if (!m) return nullptr;
    uint32_t magic;
    if (!read_u32(fp, &magic) || magic != texmap_magic) return nullptr;
    if (!read_i32(fp, &m->width) || !read_i32(fp, &m->height) || !read_i32(fp, &m->depth) ||
        !read_i32(fp, &m->bpp))
        return nullptr;
    // packed_pixel takes any depth but 1, 4 and 8 as three bytes a cell, so a depth of 2, say,
    // would have lookups run past the end of its shorter rows.
    if (m->bpp != 1 && m->bpp != 4 && m->bpp != 8 && m->bpp != 24) return nullptr;
    // The sizes come from the file: a map with no cells cannot be looked up,
    // and the cell data must fit in memory and in the file itself.
    if (m->width < 1 || m->height < 1 || m->depth < 1) return nullptr;
    // Palette entries in the file: 2, 16 or 256 for 1, 4 or 8 bits. At 24 bits the mask leaves 0,
    // so no palette is read.
    const int n = (1 << m->bpp) & 0x1ff;
    for (int i = 0; i < n; ++i) {
        if (std::fread(m->palette[i], 1, 4, fp) != 4) return nullptr;
    }
    int64_t size;
    if (!cell_data_size(m->width, m->height, m->depth, m->bpp, &m->stride, &size))
        return nullptr;
    // In an 8-bit map the cells begin after 20 + 4 * 256 = 1044 bytes. Extra bytes after the cells
    // are ignored.
    const int64_t left = static_cast<int64_t>(st.st_size) - header_bytes - 4 * n;
    if (size > left) return nullptr;
    m->data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (!m->data) return nullptr;
    if (std::fread(m->data.get(), 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size))
        return nullptr;
    return m;
}

void texmap_get_voxel(const TexMap* m, int x, int y, int z, unsigned char& red,
                      unsigned char& green, unsigned char& blue) {
    // Slices follow one another, each of height rows: with height 4, cell row y = 1 of slice z = 2
    // is row 1 + 2 * 4 = 9. The sum is done in size_t because it can exceed an int.
    const size_t row_index =
        static_cast<size_t>(y) + static_cast<size_t>(z) * static_cast<size_t>(m->height);
    const unsigned char* row = m->data.get() + row_index * static_cast<size_t>(m->stride);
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

TexMapHandle texmap_new(int width, int height, int depth, int bpp) {
    if (width < 1 || height < 1 || depth < 1) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return nullptr;
    int stride;
    int64_t size;
    if (!cell_data_size(width, height, depth, bpp, &stride, &size)) return nullptr;
    TexMapHandle m = texmap_shell();
    if (!m) return nullptr;
    m->data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
    if (!m->data) return nullptr;
    m->width = width;
    m->height = height;
    m->depth = depth;
    m->bpp = bpp;
    m->stride = stride;
    return m;
}

int texmap_write(const TexMap* m, const std::string& name) {
    int stride;
    int64_t size;
    if (!cell_data_size(m->width, m->height, m->depth, m->bpp, &stride, &size)) return 0;
    unsigned char header[header_bytes];
    put_u32(header, texmap_magic);
    put_u32(header + 4, static_cast<uint32_t>(m->width));
    put_u32(header + 8, static_cast<uint32_t>(m->height));
    put_u32(header + 12, static_cast<uint32_t>(m->depth));
    put_u32(header + 16, static_cast<uint32_t>(m->bpp));
    const size_t n = (1u << m->bpp) & 0x1ff;
    ReplaceFile replace;
    FILE* fp = replace_file_open(name.c_str(), ".texmap-", replace);
    if (fp == nullptr) return 0;
    // Each step runs only if the one before it succeeded, so the commit is reached only after
    // header, palette and cells were accepted in full.
    bool ok = std::fwrite(header, 1, sizeof header, fp) == sizeof header &&
              (n == 0 || std::fwrite(m->palette, 4, n, fp) == n) &&
              std::fwrite(m->data.get(), 1, static_cast<size_t>(size), fp) ==
                  static_cast<size_t>(size) &&
              replace_file_commit(fp, replace);
    replace_file_discard(fp, replace);
    return ok ? 1 : 0;
}
