// A Bitmap is an image in pixo's pixel layout: rows bottom-up, padded to 4
// bytes, 24-bit pixels blue-green-red, smaller depths indexing the palette.
// A bitmap is held through a BitmapHandle: the colour nodes copied from one
// definition share the bitmap they read, and a render's writer shares its
// image while the pixel loop fills it. Handles are copied while parsing and
// once per render, never per ray: the pixel look-ups borrow the bitmap.
#pragma once

#include <memory>
#include <string>

#include "pixo/file_spec.h"
#include "pixo/pixo.h"

struct Bitmap {
    PixoHeader header;
    unsigned char palette[256][3];         // red, green, blue
    std::unique_ptr<unsigned char[]> data;  // header.height rows of stride bytes
    int stride;
};

// Null where there is no bitmap (every maker and reader returns null on
// failure, a lack of memory included, rather than throwing).
using BitmapHandle = std::shared_ptr<Bitmap>;

// bytes per row of a bitmap of this width and depth (pixo_stride).
int bitmap_stride(int width, int bpp);

// A 24-bit bitmap with every byte 128, or null (also for sizes that do not
// fit in memory).
BitmapHandle bitmap_new(int width, int height);
// Whether a 24-bit bitmap of this size can be held at all (bitmap_new may
// still run out of memory).
bool bitmap_size_ok(int width, int height);
// The same with nothing set, for a caller that writes every pixel and
// calls bitmap_pad_row for every row: the threads that fill the rows are
// then the first to touch their memory.
BitmapHandle bitmap_new_unfilled(int width, int height);
// Sets the padding at the end of row y to 128, as bitmap_new has it.
void bitmap_pad_row(Bitmap* b, int y);

// The file's options are handed to pixo; its name alone is opened.
BitmapHandle bitmap_read(const FileSpec& file);  // null on any failure
// Whether bitmap_read would take the file's name and options: a format it
// reads and options of that format. The file is not opened.
bool bitmap_read_spec_ok(const FileSpec& file);
// With a row gate, rows are written as the gate hands them over (see
// pixo_write), while the rest of the bitmap is still being filled.
int bitmap_write(const Bitmap* b, const FileSpec& file,
                 PixoRowGate* rows = nullptr);  // 1 written, 0 failed
// 1 when bitmap_write could write a 24-bit image as file: a format that
// holds 24 bits, options it takes, and a file that can be made there.
// Nothing is written; a disk that fills up later cannot be foreseen.
int bitmap_write_possible(const FileSpec& file);
// Whether bitmap_write stores the top row first for this file: the order in
// which to fill a gate for it.
bool bitmap_writes_top_down(const FileSpec& file);

// Coordinates are not checked: callers keep 0 <= x < width, 0 <= y < height.
void bitmap_get_pixel(const Bitmap* b, int x, int y, unsigned char& red, unsigned char& green,
                      unsigned char& blue);
void bitmap_set_pixel(Bitmap* b, int x, int y, unsigned char red, unsigned char green,
                      unsigned char blue);
inline int bitmap_width(const Bitmap* b) { return b->header.width; }
inline int bitmap_height(const Bitmap* b) { return b->header.height; }
