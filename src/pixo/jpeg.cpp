// JPEG through libjpeg-turbo: grey becomes 8-bit grey, colour 24-bit BGR;
// CMYK and other colour spaces are refused. libjpeg reports errors through
// its error manager, which here jumps back instead of exiting; its warnings
// (a truncated file, damaged entropy data) count as errors too, since the
// picture they leave is not the file's.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include "pixo/pixo_format.h"

namespace {

// Reads and writes JPEG images for pixo's format table. A read spans two calls: jpeg_read_header
// parses the header and leaves its decompressor in f->reading, where jpeg_read_data finds it and
// decodes row by row. A write is one call: jpeg_write owns the compressor and compress feeds it
// rows as they become ready. Both directions share JpegError, whose jump point must be set again
// in each function that calls libjpeg, since jumping into a function that has returned is
// undefined.
struct JpegError {
    // Must stay the first member: the handlers get only this manager's address and cast it to the
    // whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void on_error(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

// Level -1 is a warning and jumps as an error does; levels from 0 up are trace messages and are
// dropped.
void on_message(j_common_ptr c, int level) {
    if (level < 0) std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

void on_output(j_common_ptr) {}

void use_silent_errors(JpegError* e) {
    // Fills in every handler, so the three replacements must come after it.
    jpeg_std_error(&e->mgr);
    e->mgr.error_exit = on_error;
    e->mgr.emit_message = on_message;
    e->mgr.output_message = on_output;
}

// Not copyable: cinfo.err points at the error member of the same object, and a copy would destroy
// the decompressor twice.
struct JpegRead : PixoReadState {
    jpeg_decompress_struct cinfo;
    JpegError error;
    bool created = false;

    JpegRead() = default;
    JpegRead(const JpegRead&) = delete;
    JpegRead& operator=(const JpegRead&) = delete;
    ~JpegRead() override {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

}  // namespace

bool jpeg_read_header(PixoFile* f, PixoHeader* h) {
    auto* s = new JpegRead;
    std::memset(&s->cinfo, 0, sizeof s->cinfo);
    // Handed to f before libjpeg is called, so an early return or a jump leaves the state for the
    // handle to free.
    f->reading.reset(s);
    use_silent_errors(&s->error);
    s->cinfo.err = &s->error.mgr;
    if (setjmp(s->error.jump)) return false;
    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    jpeg_stdio_src(&s->cinfo, f->fp);
    jpeg_read_header(&s->cinfo, TRUE);
    switch (s->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            s->cinfo.out_color_space = JCS_GRAYSCALE;
            h->bpp = 8;
            pixo_grey_palette(f->palette);
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            s->cinfo.out_color_space = JCS_EXT_BGR;
            h->bpp = 24;
            break;
        default:
            return false;
    }
    // In 64 bits, so the block product cannot overflow. A 1000 x 1000 image has 125 * 125 = 15625
    // blocks, so a file of 1953 bytes (15624 bits) is refused.
    int64_t width = s->cinfo.image_width, height = s->cinfo.image_height;
    if (width < 1 || height < 1) return false;
    // Every 8x8 block of the first component takes at least one bit.
    if (((width + 7) / 8) * ((height + 7) / 8) > 8 * f->size) return false;
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    return true;
}

bool jpeg_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    JpegRead* s = pixo_read_state<JpegRead>(f);
    if (s == nullptr) return false;
    const size_t stride = static_cast<size_t>(pixo_stride(h->width, h->bpp));
    const JDIMENSION height = static_cast<JDIMENSION>(h->height);
    if (setjmp(s->error.jump)) return false;
    jpeg_start_decompress(&s->cinfo);
    // The caller sized data from h, so libjpeg's output must agree with it before a row is stored.
    if (s->cinfo.output_width != static_cast<JDIMENSION>(h->width) ||
        s->cinfo.output_height != height ||
        s->cinfo.output_components * 8 != h->bpp)
        return false;
    while (s->cinfo.output_scanline < height) {
        // libjpeg gives the top row first: with height 4, scanline 0 goes to row 3.
        JSAMPROW row = data + (height - 1 - s->cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&s->cinfo, &row, 1);
    }
    // Reads on to the end marker, so this can still fail after all rows are in data.
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

namespace {

bool compress(jpeg_compress_struct* cinfo, JpegError* error, PixoFile* f, const PixoHeader* h,
              const unsigned char* data, int quality) {
    FILE* fp = f->fp;
    const size_t stride = static_cast<size_t>(pixo_stride(h->width, 24));
    // Errors from here on land in this function, and its false lets jpeg_write destroy the
    // compressor.
    if (setjmp(error->jump)) return false;
    jpeg_stdio_dest(cinfo, fp);
    cinfo->image_width = static_cast<JDIMENSION>(h->width);
    cinfo->image_height = static_cast<JDIMENSION>(h->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const size_t y = cinfo->image_height - 1 - cinfo->next_scanline;
        // False means the row will never come; the unfinished file is left to the caller.
        if (!pixo_row_ready(f, static_cast<int64_t>(y))) return false;
        JSAMPROW row = const_cast<JSAMPROW>(data + y * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

bool jpeg_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                const PixoOptions& o) {
    if (h->width > JPEG_MAX_DIMENSION || h->height > JPEG_MAX_DIMENSION) return false;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError error;
    use_silent_errors(&error);
    cinfo.err = &error.mgr;
    if (setjmp(error.jump)) return false;
    jpeg_create_compress(&cinfo);
    bool ok = compress(&cinfo, &error, f, h, data, o.jpeg_quality);
    jpeg_destroy_compress(&cinfo);
    return ok;
}

bool jpeg_option(std::string_view key, std::string_view value, PixoOptions* o) {
    // A value out of range is refused, not clamped: quality=101 fails the whole options string.
    return key == "quality" && pixo_option_int(value, 1, 100, &o->jpeg_quality);
}
