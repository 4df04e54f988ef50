// Inside pixo: the open-file record behind a handle, the per-format readers
// and writers, and the checks they share. Each format keeps what it needs
// between read_header and read_data in the file record (decoder state, the
// palette, the file's bytes), so the header's private area only marks which
// format filled it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/replace_file.h"
#include "pixo/pixo.h"
#include "pixo/row_gate.h"

enum PixoType {
    pixo_type_png,
    pixo_type_jpeg,
    pixo_type_tiff,
    pixo_type_gif,
    pixo_type_bmp,
    pixo_type_tga,
    pixo_type_ppm,
    pixo_type_pgm,
    pixo_type_pbm,
    pixo_type_count
};

struct PixoFile {
    FILE* fp = nullptr;
    int mode = pixo_read_only;
    int64_t size = 0;         // bytes in the file when opened for reading
    ReplaceFile replace;      // writing: the target and its temporary file
    bool header_read = false;
    int type = -1;
    unsigned char palette[256][3] = {};
    std::vector<unsigned char> bytes;  // whole file, for our own formats
    // Decoder state of a library-backed format, freed with the handle.
    void* codec = nullptr;
    void (*codec_free)(void*) = nullptr;
    // Reading state of our own formats.
    int64_t data_offset = 0;
    int flags = 0;
    int aux = 0;
    uint32_t extra[4] = {};
    // Writing: the gate rows of data wait on, null when all are there.
    PixoRowGate* rows = nullptr;
};

// Writers call this before reading row y (pixo's numbering) of the data;
// false when the rows will never come.
inline bool pixo_row_ready(PixoFile* f, int64_t y) {
    return f->rows == nullptr || f->rows->wait(static_cast<int>(y));
}

// Options: comma-separated key=value pairs.
struct PixoOptions {
    int png_compression = -1;  // -1: library default
    int jpeg_quality = 90;
    int tiff_compression = 5;  // COMPRESSION_LZW
    int tga_rle = 0;
};
bool pixo_parse_options(int type, const char* options, PixoOptions* out);

// Sizes from files: width and height at least 1, bpp one of 1, 4, 8, 24, the
// row stride within an int and stride * height within memory's reach.
bool pixo_size_ok(int64_t width, int64_t height, int bpp);
int64_t pixo_stride(int64_t width, int bpp);

// A grey ramp palette: entry i is (i, i, i).
void pixo_grey_palette(unsigned char palette[256][3]);

// Little helpers for our own formats over bytes in memory.
inline unsigned pixo_u16le(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline uint32_t pixo_u32le(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void pixo_put16le(unsigned char* p, unsigned v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}
inline void pixo_put32le(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xff;
}

// Unnamed temporary files are used for writing where the system has them;
// tests turn them off to see the named form at work.
inline void pixo_use_unnamed_temps(bool allowed) { replace_file_use_unnamed(allowed); }

// Reads the whole file into f->bytes. False when it cannot.
bool pixo_slurp(PixoFile* f);

// Per format: read_header fills width, height and bpp and leaves the palette
// in f->palette; read_data fills stride * height bytes, rows bottom-up.
// Writers take a 24-bit header and write the whole image to f->fp.
bool png_read_header(PixoFile* f, PixoHeader* h);
bool png_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool png_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
// The two ways png_write takes: its own (rows filtered beside the render)
// for images png_filters_here accepts, libpng's for all; for the tests,
// which hold them to the same bytes.
bool png_filters_here(const PixoHeader* h);
bool png_write_own(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                   const PixoOptions& o);
bool png_write_library(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                       const PixoOptions& o);
bool jpeg_read_header(PixoFile* f, PixoHeader* h);
bool jpeg_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool jpeg_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                const PixoOptions& o);
bool tiff_read_header(PixoFile* f, PixoHeader* h);
bool tiff_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool tiff_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                const PixoOptions& o);
bool gif_read_header(PixoFile* f, PixoHeader* h);
bool gif_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool bmp_read_header(PixoFile* f, PixoHeader* h);
bool bmp_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool bmp_write(PixoFile* f, const PixoHeader* h, const unsigned char* data);
bool tga_read_header(PixoFile* f, PixoHeader* h);
bool tga_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool tga_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
bool pnm_read_header(PixoFile* f, PixoHeader* h);
bool pnm_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool pnm_write(PixoFile* f, const PixoHeader* h, const unsigned char* data);
