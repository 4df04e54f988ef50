// Reading PNG through libpng. Palette images keep 1, 4 or 8 bits (2 bits
// widen to 4), grey of any depth becomes 8-bit grey, everything else 24-bit
// BGR; alpha is dropped and 16-bit samples are reduced to 8. libpng reports
// errors by longjmp (png_library.h): every function that calls into it sets
// its own jump point and holds no object with a destructor between that
// point and the calls.
#include <csetjmp>
#include <cstring>
#include <vector>

#include "pixo/pixo_format.h"
#include "pixo/png_library.h"

namespace {

struct PngRead : PixoReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int file_depth = 0;  // bits per pixel of a palette image in the file
    bool palette = false;

    PngRead() = default;
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;
    ~PngRead() override {
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// At most 1032 bytes come out of one byte of deflate data.
constexpr int64_t deflate_ratio = 1032;

}  // namespace

bool png_read_header(PixoFile* f, PixoHeader* h) {
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, f->fp) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
    auto* s = new PngRead;
    f->reading.reset(s);
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pixo_png_error,
                                    pixo_png_warning);
    if (s->png == nullptr) return false;
    s->info = png_create_info_struct(s->png);
    if (s->info == nullptr) return false;
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, f->fp);
    png_set_sig_bytes(s->png, 8);
    png_read_info(s->png, s->info);
    png_uint_32 width = png_get_image_width(s->png, s->info);
    png_uint_32 height = png_get_image_height(s->png, s->info);
    int depth = png_get_bit_depth(s->png, s->info);
    int colour = png_get_color_type(s->png, s->info);
    int channels = png_get_channels(s->png, s->info);
    if (width < 1 || height < 1) return false;
    int64_t raw_row = (static_cast<int64_t>(width) * depth * channels + 7) / 8 + 1;
    if (raw_row > deflate_ratio * f->size / height) return false;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(s->png, s->info, &entries, &count) == 0) return false;
        for (int i = 0; i < count && i < 256; ++i) {
            f->palette[i][0] = entries[i].red;
            f->palette[i][1] = entries[i].green;
            f->palette[i][2] = entries[i].blue;
        }
        s->palette = true;
        s->file_depth = depth;
        if (depth == 2) png_set_packing(s->png);  // one byte per pixel, packed to 4 bits below
        h->bpp = depth == 2 ? 4 : depth;
    } else if ((colour & PNG_COLOR_MASK_COLOR) == 0) {
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
        if (depth == 16) png_set_scale_16(s->png);
        if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s->png);
        pixo_grey_palette(f->palette);
        h->bpp = 8;
    } else {
        if (depth == 16) png_set_scale_16(s->png);
        if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s->png);
        png_set_bgr(s->png);
        h->bpp = 24;
    }
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    if (!pixo_size_ok(h->width, h->height, h->bpp)) return false;
    // What libpng will hand over per row must fit in one of our rows (or in
    // the byte-per-pixel rows of a 2-bit image).
    png_size_t row_bytes = png_get_rowbytes(s->png, s->info);
    int64_t room = s->palette && depth == 2 ? static_cast<int64_t>(width)
                                            : pixo_stride(width, h->bpp);
    return static_cast<int64_t>(row_bytes) <= room;
}

bool png_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    PngRead* s = pixo_read_state<PngRead>(f);
    if (s == nullptr) return false;
    const size_t height = static_cast<size_t>(h->height);
    const size_t width = static_cast<size_t>(h->width);
    const size_t stride = static_cast<size_t>(pixo_stride(h->width, h->bpp));
    const bool widen = s->palette && s->file_depth == 2;
    std::vector<unsigned char> wide;
    std::vector<png_bytep> rows(height);
    if (widen) wide.resize(width * height);
    for (size_t y = 0; y < height; ++y) {
        // libpng gives the top row first; ours is the last.
        rows[y] = widen ? wide.data() + y * width : data + (height - 1 - y) * stride;
    }
    png_bytepp row_list = rows.data();
    std::memset(data, 0, stride * height);
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_image(s->png, row_list);
    png_read_end(s->png, nullptr);
    if (widen) {
        for (size_t y = 0; y < height; ++y) {
            const unsigned char* src = wide.data() + y * width;
            unsigned char* dst = data + (height - 1 - y) * stride;
            for (size_t x = 0; x < width; ++x) {
                dst[x / 2] |= static_cast<unsigned char>(x % 2 == 0 ? src[x] << 4 : src[x] & 0x0f);
            }
        }
    }
    return true;
}
