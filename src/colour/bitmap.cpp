#include "colour/bitmap.h"

#include "colour/packed_row.h"
#include "pixo/row_gate.h"

#include <cstdint>
#include <cstring>
#include <new>

int bitmap_stride(int width, int bpp) {
    return static_cast<int>(((static_cast<int64_t>(width) * bpp + 31) / 32) * 4);
}

bool bitmap_size_ok(int width, int height) {
    if (width < 1 || height < 1) return false;
    int64_t stride = ((static_cast<int64_t>(width) * 24 + 31) / 32) * 4;
    if (stride > INT32_MAX || stride > INT64_MAX / height) return false;
    return static_cast<uint64_t>(stride * height) <= SIZE_MAX;
}

namespace {

Bitmap* bitmap_make(int width, int height, bool fill) {
    if (!bitmap_size_ok(width, height)) return nullptr;
    int64_t stride = ((static_cast<int64_t>(width) * 24 + 31) / 32) * 4;
    int64_t size = stride * height;
    Bitmap* b = new (std::nothrow) Bitmap;
    if (b == nullptr) return nullptr;
    b->header = PixoHeader{};
    b->header.width = width;
    b->header.height = height;
    b->header.bpp = 24;
    b->stride = static_cast<int>(stride);
    b->data = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (b->data == nullptr) {
        delete b;
        return nullptr;
    }
    if (fill) std::memset(b->data, 128, static_cast<size_t>(size));
    b->refs = 1;
    return b;
}

}  // namespace

Bitmap* bitmap_new(int width, int height) { return bitmap_make(width, height, true); }

Bitmap* bitmap_new_unfilled(int width, int height) { return bitmap_make(width, height, false); }

void bitmap_pad_row(Bitmap* b, int y) {
    const size_t pixels = 3 * static_cast<size_t>(b->header.width);
    std::memset(b->data + static_cast<size_t>(y) * static_cast<size_t>(b->stride) + pixels, 128,
                static_cast<size_t>(b->stride) - pixels);
}

Bitmap* bitmap_addref(Bitmap* b) {
    ++b->refs;
    return b;
}

void bitmap_release(Bitmap* b) {
    if (b == nullptr) return;
    if (--b->refs > 0) return;
    delete[] b->data;
    delete b;
}

namespace {

// Cuts name at its first comma and returns what followed it (further commas
// included); no comma gives empty options.
std::string split_options(std::string& name) {
    size_t comma = name.find(',');
    if (comma == std::string::npos) return std::string();
    std::string options = name.substr(comma + 1);
    name.resize(comma);
    return options;
}

}  // namespace

Bitmap* bitmap_read(std::string& name) {
    std::string options = split_options(name);
    int type;
    if (pixo_guess_filetype(name.c_str(), &type) != 0) return nullptr;
    int handle = pixo_io_open(name.c_str(), pixo_read_only);
    if (handle == -1) return nullptr;
    Bitmap* b = new (std::nothrow) Bitmap;
    if (b == nullptr) {
        pixo_io_close(handle);
        return nullptr;
    }
    b->header = PixoHeader{};
    b->data = nullptr;
    if (pixo_read_header(name.c_str(), handle, type, &b->header, options.c_str()) != 0 ||
        pixo_read_palette(handle, type, &b->header, b->palette) != 0) {
        delete b;
        pixo_io_close(handle);
        return nullptr;
    }
    // pixo vouches for these sizes; they are checked once more here because
    // an overflow would turn into a short buffer.
    const int64_t width = b->header.width, height = b->header.height;
    const int bpp = b->header.bpp;
    const int64_t stride = ((width * bpp + 31) / 32) * 4;
    if (width < 1 || height < 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) ||
        stride > INT32_MAX || stride > INT64_MAX / height ||
        static_cast<uint64_t>(stride * height) > SIZE_MAX) {
        delete b;
        pixo_io_close(handle);
        return nullptr;
    }
    b->stride = static_cast<int>(stride);
    b->data = new (std::nothrow) unsigned char[static_cast<size_t>(stride * height)];
    if (b->data == nullptr) {
        delete b;
        pixo_io_close(handle);
        return nullptr;
    }
    if (pixo_read_data(handle, type, &b->header, b->data) != 0) {
        delete[] b->data;
        delete b;
        pixo_io_close(handle);
        return nullptr;
    }
    pixo_io_close(handle);
    b->refs = 1;
    return b;
}

namespace {

// The first steps of a write: name cut at its comma, and the file type it
// names, which must hold 24 bits per pixel. False when it cannot be written.
bool write_type(std::string& name, std::string& options, int& type) {
    options = split_options(name);
    if (pixo_guess_filetype(name.c_str(), &type) != 0) return false;
    FileTypeInfo info{};
    pixo_query_filetype(type, &info);
    return (info.flags & pixo_can_write_24) != 0;
}

}  // namespace

int bitmap_write_possible(std::string& name) {
    std::string options;
    int type;
    if (!write_type(name, options, type)) return 0;
    return pixo_probe_write(name.c_str(), type, options.c_str()) == 0 ? 1 : 0;
}

int bitmap_write(Bitmap* b, std::string& name, PixoRowGate* rows) {
    std::string options;
    int type;
    if (!write_type(name, options, type)) return 0;
    int handle = pixo_io_create(name.c_str(), pixo_write_only);
    if (handle == -1) return 0;
    int failed = pixo_write(name.c_str(), handle, type, &b->header, b->palette, b->data,
                            options.c_str(), rows);
    // pixo writes into a temporary file and only a complete image replaces
    // the named file, so a failure leaves an earlier file of that name as it
    // was: closing the handle discards the temporary file, and nothing is
    // deleted by name.
    pixo_io_close(handle);
    return failed != 0 ? 0 : 1;
}

bool bitmap_writes_top_down(const std::string& name) {
    std::string file = name.substr(0, name.find(','));
    int type;
    return pixo_guess_filetype(file.c_str(), &type) == 0 && pixo_writes_top_down(type);
}

void bitmap_get_pixel(const Bitmap* b, int x, int y, unsigned char& red, unsigned char& green,
                      unsigned char& blue) {
    const unsigned char* row = b->data + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    PackedPixel p = packed_pixel(row, x, b->header.bpp);
    if (!p.indexed) {
        red = p.red;
        green = p.green;
        blue = p.blue;
        return;
    }
    red = b->palette[p.index][0];
    green = b->palette[p.index][1];
    blue = b->palette[p.index][2];
}

void bitmap_set_pixel(Bitmap* b, int x, int y, unsigned char red, unsigned char green,
                      unsigned char blue) {
    unsigned char* p = b->data + static_cast<size_t>(y) * static_cast<size_t>(b->stride) +
                       3 * static_cast<size_t>(x);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}
