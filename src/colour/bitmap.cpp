#include "colour/bitmap.h"

#include "colour/packed_row.h"
#include "pixo/row_gate.h"

#include <cstdint>
#include <cstring>
#include <new>

int bitmap_stride(int width, int bpp) { return static_cast<int>(pixo_stride(width, bpp)); }

bool bitmap_size_ok(int width, int height) {
    if (width < 1 || height < 1) return false;
    int64_t stride = pixo_stride(width, 24);
    if (stride > INT32_MAX || stride > INT64_MAX / height) return false;
    return static_cast<uint64_t>(stride * height) <= SIZE_MAX;
}

namespace {

// The header of a bitmap with nothing else set, or null without memory for it.
BitmapHandle bitmap_shell() {
    try {
        return std::make_shared<Bitmap>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BitmapHandle bitmap_make(int width, int height, bool fill) {
    if (!bitmap_size_ok(width, height)) return nullptr;
    int64_t stride = pixo_stride(width, 24);
    int64_t size = stride * height;
    BitmapHandle b = bitmap_shell();
    if (!b) return nullptr;
    b->header.width = width;
    b->header.height = height;
    b->header.bpp = 24;
    b->stride = static_cast<int>(stride);
    b->data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(size)]);
    if (!b->data) return nullptr;
    if (fill) std::memset(b->data.get(), 128, static_cast<size_t>(size));
    return b;
}

}  // namespace

BitmapHandle bitmap_new(int width, int height) { return bitmap_make(width, height, true); }

BitmapHandle bitmap_new_unfilled(int width, int height) {
    return bitmap_make(width, height, false);
}

void bitmap_pad_row(Bitmap* b, int y) {
    const size_t pixels = 3 * static_cast<size_t>(b->header.width);
    std::memset(b->data.get() + static_cast<size_t>(y) * static_cast<size_t>(b->stride) + pixels,
                128, static_cast<size_t>(b->stride) - pixels);
}

namespace {

// pixo's handle of an open file, closed on every way out.
class PixoFile {
public:
    explicit PixoFile(int handle) : handle_(handle) {}
    PixoFile(const PixoFile&) = delete;
    PixoFile& operator=(const PixoFile&) = delete;
    ~PixoFile() {
        if (handle_ != -1) pixo_io_close(handle_);
    }
    int get() const { return handle_; }

private:
    int handle_;
};

}  // namespace

BitmapHandle bitmap_read(const FileSpec& file) {
    const char* name = file.name.c_str();
    int type;
    if (pixo_guess_filetype(name, &type) != 0) return nullptr;
    PixoFile handle(pixo_io_open(name, pixo_read_only));
    if (handle.get() == -1) return nullptr;
    BitmapHandle b = bitmap_shell();
    if (!b) return nullptr;
    if (pixo_read_header(name, handle.get(), type, &b->header, file.options.c_str()) != 0 ||
        pixo_read_palette(handle.get(), type, &b->header, b->palette) != 0)
        return nullptr;
    // pixo vouches for these sizes; they are checked once more here because
    // an overflow would turn into a short buffer.
    const int64_t width = b->header.width, height = b->header.height;
    const int bpp = b->header.bpp;
    const int64_t stride = pixo_stride(width, bpp);
    if (width < 1 || height < 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) ||
        stride > INT32_MAX || stride > INT64_MAX / height ||
        static_cast<uint64_t>(stride * height) > SIZE_MAX)
        return nullptr;
    b->stride = static_cast<int>(stride);
    b->data.reset(new (std::nothrow) unsigned char[static_cast<size_t>(stride * height)]);
    if (!b->data) return nullptr;
    if (pixo_read_data(handle.get(), type, &b->header, b->data.get()) != 0) return nullptr;
    return b;
}

bool bitmap_read_spec_ok(const FileSpec& file) {
    int type;
    return pixo_guess_filetype(file.name.c_str(), &type) == 0 &&
           pixo_probe_read(type, file.options.c_str()) == 0;
}

namespace {

// The file type that file names, when it can hold 24 bits per pixel; false
// when it cannot be written.
bool write_type(const FileSpec& file, int& type) {
    if (pixo_guess_filetype(file.name.c_str(), &type) != 0) return false;
    FileTypeInfo info{};
    pixo_query_filetype(type, &info);
    return (info.flags & pixo_can_write_24) != 0;
}

}  // namespace

int bitmap_write_possible(const FileSpec& file) {
    int type;
    if (!write_type(file, type)) return 0;
    return pixo_probe_write(file.name.c_str(), type, file.options.c_str()) == 0 ? 1 : 0;
}

int bitmap_write(const Bitmap* b, const FileSpec& file, PixoRowGate* rows) {
    int type;
    if (!write_type(file, type)) return 0;
    // pixo writes into a temporary file and only a complete image replaces
    // the named file, so a failure leaves an earlier file of that name as it
    // was: closing the handle discards the temporary file, and nothing is
    // deleted by name.
    PixoFile handle(pixo_io_create(file.name.c_str(), pixo_write_only));
    if (handle.get() == -1) return 0;
    int failed = pixo_write(file.name.c_str(), handle.get(), type, &b->header, b->palette,
                            b->data.get(), file.options.c_str(), rows);
    return failed != 0 ? 0 : 1;
}

bool bitmap_writes_top_down(const FileSpec& file) {
    int type;
    return pixo_guess_filetype(file.name.c_str(), &type) == 0 && pixo_writes_top_down(type);
}

void bitmap_get_pixel(const Bitmap* b, int x, int y, unsigned char& red, unsigned char& green,
                      unsigned char& blue) {
    const unsigned char* row =
        b->data.get() + static_cast<size_t>(y) * static_cast<size_t>(b->stride);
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
    unsigned char* p = b->data.get() + static_cast<size_t>(y) * static_cast<size_t>(b->stride) +
                       3 * static_cast<size_t>(x);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}
