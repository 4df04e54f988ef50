// Writing PNG through libpng: 24-bit RGB, one row at a time, each once the
// row gate lets it. It writes every image that png_write_own does not take
// (png_write_own.cpp). libpng reports errors by longjmp (png_library.h), so
// write_rows sets its own jump point and holds no object with a destructor
// between that point and the calls.
#include <csetjmp>

#include "pixo/pixo_format.h"
#include "pixo/png_library.h"

namespace {

struct PngWrite {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The file's top row is our last; every row is read only when ready.
bool write_rows(PngWrite* w, PixoFile* f, const PixoHeader* h, const unsigned char* data,
                int level) {
    FILE* fp = f->fp;
    const int64_t height = h->height;
    const int64_t stride = pixo_stride(h->width, 24);
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_init_io(w->png, fp);
    if (level >= 0) png_set_compression_level(w->png, level);
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(h->width),
                 static_cast<png_uint_32>(h->height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    png_set_bgr(w->png);
    for (int64_t y = height - 1; y >= 0; --y) {
        if (!pixo_row_ready(f, y)) return false;
        png_write_row(w->png, data + y * stride);
    }
    png_write_end(w->png, nullptr);
    return true;
}

}  // namespace

bool png_write_library(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                       const PixoOptions& o) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pixo_png_error,
                                    pixo_png_warning);
    if (w.png == nullptr) return false;
    w.info = png_create_info_struct(w.png);
    bool ok = w.info != nullptr && write_rows(&w, f, h, data, o.png_compression);
    png_destroy_write_struct(&w.png, w.info != nullptr ? &w.info : nullptr);
    return ok;
}
