// Inside pixo: the file formats, the open-file record behind a handle, and
// the checks the formats share. Each format is one row of the table in
// formats.cpp (its names, extensions, reader, writer, row order and option
// parser); the entry points in pixo.cpp only read rows. A format's reader
// keeps what it needs between read_header and read_data in a typed state of
// its own, held by the file record, so the header's private area only marks
// which format filled it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/replace_file.h"
#include "pixo/pixo.h"
#include "pixo/row_gate.h"

// One per row of the table in formats.cpp, in the same order (a
// static_assert there holds the two to each other).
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

// What a format's reader keeps from read_header to read_data: each reader
// derives its own struct from this (decoder handles, where the pixels
// start, how they are packed) and finds it again with pixo_read_state.
struct PixoReadState {
    virtual ~PixoReadState() = default;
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
    // Reading: the format's own state, freed with the handle (before the
    // file is closed) or when another header is read.
    std::unique_ptr<PixoReadState> reading;
    // Writing: the gate rows of data wait on, null when all are there.
    PixoRowGate* rows = nullptr;
};

// The reading state of type State that read_header left in f, or null when
// there is none of that type.
template <class State>
State* pixo_read_state(PixoFile* f) {
    return dynamic_cast<State*>(f->reading.get());
}

// Writers call this before reading row y (pixo's numbering) of the data;
// false when the rows will never come.
inline bool pixo_row_ready(PixoFile* f, int64_t y) {
    return f->rows == nullptr || f->rows->wait(static_cast<int>(y));
}

// Options: comma-separated key=value pairs, each handed to the format's own
// parser, which sets its field here.
struct PixoOptions {
    int png_compression = -1;  // -1: library default
    int jpeg_quality = 90;
    int tiff_compression = 5;  // COMPRESSION_LZW
    int tga_rle = 0;
};
bool pixo_parse_options(int type, const char* options, PixoOptions* out);
// For the parsers: a decimal value of one to three digits from lo to hi.
bool pixo_option_int(std::string_view value, int lo, int hi, int* out);

// The order in which a writer stores rows, which is the order a row gate
// for it is filled in. not_written for a format without a writer.
enum class PixoRowOrder : unsigned char { not_written, top_first, bottom_first };

// One file format. read_header fills width, height and bpp, leaves the
// palette in f->palette and its own state in f->reading; read_data fills
// stride * height bytes, rows bottom-up. write (null: the format is read
// only) takes a 24-bit header and writes the whole image to f->fp, each row
// once pixo_row_ready lets it, in the order rows says. parse_option (null:
// the format takes no options) takes one key=value pair.
struct PixoFormat {
    PixoType type;  // its own place in the table
    const char* short_name;
    const char* long_name;
    const char* extensions[3];
    bool (*read_header)(PixoFile* f, PixoHeader* h);
    bool (*read_data)(PixoFile* f, const PixoHeader* h, unsigned char* data);
    bool (*write)(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                  const PixoOptions& o);
    PixoRowOrder rows;
    bool (*parse_option)(std::string_view key, std::string_view value, PixoOptions* o);
};

// The row of a type, or null for a number that is no type.
const PixoFormat* pixo_format(int type);

// Sizes from files: width and height at least 1, bpp one of 1, 4, 8, 24, the
// row stride within an int and stride * height within memory's reach.
bool pixo_size_ok(int64_t width, int64_t height, int bpp);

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

// The formats' functions, named in their rows.
bool png_read_header(PixoFile* f, PixoHeader* h);
bool png_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool png_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
bool png_option(std::string_view key, std::string_view value, PixoOptions* o);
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
bool jpeg_option(std::string_view key, std::string_view value, PixoOptions* o);
bool tiff_read_header(PixoFile* f, PixoHeader* h);
bool tiff_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool tiff_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                const PixoOptions& o);
bool tiff_option(std::string_view key, std::string_view value, PixoOptions* o);
bool gif_read_header(PixoFile* f, PixoHeader* h);
bool gif_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool bmp_read_header(PixoFile* f, PixoHeader* h);
bool bmp_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool bmp_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
bool tga_read_header(PixoFile* f, PixoHeader* h);
bool tga_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool tga_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
bool tga_option(std::string_view key, std::string_view value, PixoOptions* o);
bool pnm_read_header(PixoFile* f, PixoHeader* h);
bool pnm_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data);
bool pnm_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o);
