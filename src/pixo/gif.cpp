// GIF through giflib, read only: the first image of the file with its own
// colour map or the global one, placed on the logical screen (filled with the
// background colour) when the screen holds it. 1, 4 or 8 bits per pixel by
// the size of the colour map. giflib reports by return codes and prints
// nothing.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

// Carries the open decoder from the header call to the data call and closes it when destroyed.
// Copying is disabled because two copies would close the same handle.
struct GifState : PixoReadState {
    GifFileType* gif = nullptr;
    FILE* fp = nullptr;
    int left = 0, top = 0, frame_width = 0, frame_height = 0;
    bool interlaced = false;
    int background = 0;

    GifState() = default;
    GifState(const GifState&) = delete;
    GifState& operator=(const GifState&) = delete;
    ~GifState() override {
        if (gif != nullptr) {
            int error;
            DGifCloseFile(gif, &error);
        }
    }
};

// The callback giflib reads through. UserData is the state given to DGifOpen, and a short count
// tells giflib that the input ended.
int read_bytes(GifFileType* gif, GifByteType* buf, int n) {
    auto* s = static_cast<GifState*>(gif->UserData);
    return static_cast<int>(std::fread(buf, 1, static_cast<size_t>(n), s->fp));
}

// An LZW code of at least 2 bits gives at most 4096 pixels.
constexpr int64_t lzw_pixels_per_byte = 16384;

}  // namespace

bool gif_read_header(PixoFile* f, PixoHeader* h) {
    auto* s = new GifState;
    // Handed to the file at once, so each failing return below still leaves the state owned and
    // the decoder closed later.
    f->reading.reset(s);
    // Must be set before DGifOpen, which already reads the signature through read_bytes.
    s->fp = f->fp;
    int error = 0;
    s->gif = DGifOpen(s, read_bytes, &error);
    if (s->gif == nullptr) return false;
    GifFileType* gif = s->gif;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record != EXTENSION_RECORD_TYPE) return false;  // the file ends without an image
        int code;
        GifByteType* block;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        // All sub-blocks of an extension have to be consumed before the next record can be read; a
        // null block marks the end.
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
        }
    }
    if (DGifGetImageDesc(gif) != GIF_OK) return false;
    const GifImageDesc& d = gif->Image;
    if (d.Width < 1 || d.Height < 1 || d.Left < 0 || d.Top < 0) return false;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount < 1 || map->ColorCount > 256 || map->Colors == nullptr)
        return false;
    for (int i = 0; i < map->ColorCount; ++i) {
        f->palette[i][0] = map->Colors[i].Red;
        f->palette[i][1] = map->Colors[i].Green;
        f->palette[i][2] = map->Colors[i].Blue;
    }
    int64_t width = d.Width, height = d.Height;
    s->left = s->top = 0;
    // A frame that sticks out of the screen becomes the whole picture. On a 100 by 80 screen, a 40
    // by 30 frame at left 70 would reach column 110, so the result is 40 by 30 with no offset.
    if (static_cast<int64_t>(d.Left) + d.Width <= gif->SWidth &&
        static_cast<int64_t>(d.Top) + d.Height <= gif->SHeight) {
        width = gif->SWidth;
        height = gif->SHeight;
        s->left = d.Left;
        s->top = d.Top;
    }
    // Refuses sizes the file cannot hold before a canvas is allocated for them. Four 2-bit codes
    // per byte at 4096 pixels each make 16384, so 10 bytes at a height of 100 allow a width of
    // 1638.
    if (width > lzw_pixels_per_byte * f->size / height) return false;
    s->frame_width = d.Width;
    s->frame_height = d.Height;
    s->interlaced = d.Interlace;
    s->background = gif->SBackGroundColor;
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    h->bpp = map->ColorCount <= 2 ? 1 : (map->ColorCount <= 16 ? 4 : 8);
    return true;
}

// Decodes the frame into a canvas with one byte per pixel, then packs it into rows of the final
// depth. The header call must have succeeded first, as it leaves the decoder standing at the image
// data.
bool gif_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    GifState* s = pixo_read_state<GifState>(f);
    if (s == nullptr || s->gif == nullptr) return false;
    const int bpp = h->bpp;
    const int64_t width = h->width, height = h->height;
    const int64_t stride = pixo_stride(width, bpp);
    // Also cuts the background index to the depth of the picture.
    const unsigned mask = (1u << bpp) - 1;
    // Canvas in 8-bit indices, top row first, then packed into our rows.
    std::vector<unsigned char> canvas(static_cast<size_t>(width * height),
                                      static_cast<unsigned char>(s->background & mask));
    // Interlaced rows arrive in four passes. For 10 rows these are 0 and 8, then 4, then 2 and 6,
    // then the odd ones.
    for (int pass = 0; pass < (s->interlaced ? 4 : 1); ++pass) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        int first = s->interlaced ? start[pass] : 0, by = s->interlaced ? step[pass] : 1;
        for (int y = first; y < s->frame_height; y += by) {
            // The header call made sure that offset plus frame size stays within the canvas.
            GifPixelType* row = canvas.data() + (s->top + y) * width + s->left;
            if (DGifGetLine(s->gif, row, s->frame_width) != GIF_OK) return false;
        }
    }
    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* src = canvas.data() + y * width;
        // The canvas has its top row first and the output its bottom row first, so rows are
        // flipped here.
        unsigned char* dst = data + (height - 1 - y) * stride;
        // The packing below only sets bits, so old contents and padding must be cleared first.
        std::memset(dst, 0, static_cast<size_t>(stride));
        switch (bpp) {
            case 8: std::memcpy(dst, src, static_cast<size_t>(width)); break;
            case 4:
                for (int64_t x = 0; x < width; ++x)
                    dst[x / 2] |= static_cast<unsigned char>((src[x] & 15) << (x % 2 == 0 ? 4 : 0));
                break;
            default:
                for (int64_t x = 0; x < width; ++x)
                    dst[x / 8] |= static_cast<unsigned char>((src[x] & 1) << (7 - x % 8));
                break;
        }
    }
    return true;
}
