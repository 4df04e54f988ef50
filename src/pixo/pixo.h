// pixo: our bitmap file library. It picks a file format from a file name's
// extension, reads a header, a palette and the pixel rows, and writes 24-bit
// images. Pixel layout: rows bottom-up, palette entries red-green-blue,
// 24-bit pixels blue-green-red, rows padded to a multiple of 4 bytes.
// Errors are non-zero results; handles are ints, -1 for none.
// No initialise or shut-down call is needed.
#pragma once

#include <cstdint>

class PixoRowGate;

// The library's header record: the size and depth, then an area private to
// the library that travels with the header from read_header to read_data.
struct PixoHeader {
    int width;
    int height;
    int bpp;  // 1, 4, 8 or 24
    unsigned char priv[64];
};

inline constexpr int pixo_can_write_24 = 0x80;

struct FileTypeInfo {
    const char* short_name;
    const char* long_name;
    const char* extensions[3];
    int flags;
};

enum PixoMode { pixo_read_only = 0, pixo_write_only = 1 };

// Bytes in one row of the layout above: width pixels of bpp bits, padded to
// a multiple of 4 bytes. Bitmaps, texture maps and every format's reader and
// writer count rows with this; it is counted in 64 bits, so any int width
// fits, and each caller holds the result to its own limits.
constexpr int64_t pixo_stride(int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

int pixo_guess_filetype(const char* name, int* file_type);
int pixo_query_filetype(int file_type, FileTypeInfo* info);
int pixo_io_open(const char* name, int mode);
int pixo_io_create(const char* name, int mode);
void pixo_io_close(int handle);
int pixo_read_header(const char* name, int handle, int file_type, PixoHeader* header,
                     const char* options);
// 0 when pixo_read_header would take these options for the type.
int pixo_probe_read(int file_type, const char* options);
int pixo_read_palette(int handle, int file_type, PixoHeader* header,
                      unsigned char palette[256][3]);
int pixo_read_data(int handle, int file_type, PixoHeader* header, unsigned char* data);
// With a row gate, each row of data is read only once the gate lets it be
// (the rest of data may still be changing), and the file is committed only
// once the gate is complete.
int pixo_write(const char* name, int handle, int file_type, const PixoHeader* header,
               const unsigned char palette[256][3], const unsigned char* data,
               const char* options, PixoRowGate* rows = nullptr);

// Whether pixo_io_create and pixo_write would accept this name, type and
// options string: 0 when the type can be written with 24 bits, the options
// are its own and a file of that name can be made. Nothing is left behind.
int pixo_probe_write(const char* name, int file_type, const char* options);
