#include "colour/bitmap.h"

#include <cstdint>
#include <cstring>
#include <new>

int bitmap_stride(int width, int bpp) {
    return static_cast<int>(((static_cast<int64_t>(width) * bpp + 31) / 32) * 4);
}

Bitmap* bitmap_new(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    int64_t stride = ((static_cast<int64_t>(width) * 24 + 31) / 32) * 4;
    int64_t size = stride * height;
    if (stride > INT32_MAX || size / height != stride) return nullptr;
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
    std::memset(b->data, 128, static_cast<size_t>(size));
    b->refs = 1;
    return b;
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

// Reading and writing go through pixo; filled in with the image-file work.
Bitmap* bitmap_read(std::string&) { return nullptr; }
int bitmap_write(Bitmap*, std::string&) { return 0; }

void bitmap_get_pixel(const Bitmap* b, int x, int y, unsigned char& red, unsigned char& green,
                      unsigned char& blue) {
    const unsigned char* row = b->data + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
    int index;
    switch (b->header.bpp) {
        case 1: index = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: index = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f; break;
        case 8: index = row[x]; break;
        default:
            blue = row[3 * x];
            green = row[3 * x + 1];
            red = row[3 * x + 2];
            return;
    }
    red = b->palette[index][0];
    green = b->palette[index][1];
    blue = b->palette[index][2];
}

void bitmap_set_pixel(Bitmap* b, int x, int y, unsigned char red, unsigned char green,
                      unsigned char blue) {
    unsigned char* p = b->data + static_cast<size_t>(y) * static_cast<size_t>(b->stride) +
                       3 * static_cast<size_t>(x);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}
