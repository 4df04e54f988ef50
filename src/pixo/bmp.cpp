// Windows and OS/2 bitmaps, our own code: 1, 4, 8, 16, 24 and 32 bits per
// pixel, RLE8 and RLE4, bit-field masks, rows stored bottom-up or top-down.
// Palette depths stay as they are (their rows already have our layout);
// 16 and 32 bits become 24.
#include <cstring>

#include "pixo/pixo_format.h"

namespace {

enum BmpCompression { bmp_rgb = 0, bmp_rle8 = 1, bmp_rle4 = 2, bmp_bitfields = 3 };

// Reinterprets the four bytes as signed, which lets a negative height through as the mark of a
// top-down file.
int32_t s32(const unsigned char* p) { return static_cast<int32_t>(pixo_u32le(p)); }

// One channel of a bit-field pixel: where its mask starts and how wide it is.
struct Channel {
    int shift = 0;
    int bits = 0;
};

// Counts the zeros below the mask, then the ones. 0x03e0 gives shift 5 and 5 bits; 0x05 leaves a
// bit over after its first one and is refused.
bool channel_of(uint32_t mask, Channel* c) {
    *c = Channel{};
    // An absent channel is valid and has no bits. Without this return the loop below would never
    // end, since a zero mask never shows a one.
    if (mask == 0) return true;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++c->shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++c->bits;
    }
    return mask == 0;  // the mask's bits must be one run
}

// Scales a channel of any width to 0..255, rounding to nearest: 16 in a 5-bit channel gives (4080
// + 15) / 31 = 132. The arithmetic is 64-bit because a channel may be 32 bits wide, where both the
// shift and the product outgrow 32 bits.
unsigned char channel_value(uint32_t pixel, const Channel& c) {
    // With no bits max would be 0, and the division below would be by zero.
    if (c.bits == 0) return 0;
    uint64_t max = (uint64_t{1} << c.bits) - 1;
    uint64_t v = (pixel >> c.shift) & max;
    return static_cast<unsigned char>((v * 255 + max / 2) / max);
}

// Stores one palette index. At 4 bits the even pixel is the high half of its byte and the odd one
// the low half, and the other half is kept.
void put_index(unsigned char* row, int bpp, int64_t x, unsigned v) {
    if (bpp == 8) {
        row[x] = static_cast<unsigned char>(v);
    } else if (x % 2 == 0) {
        row[x / 2] = static_cast<unsigned char>((row[x / 2] & 0x0f) | (v << 4));
    } else {
        row[x / 2] = static_cast<unsigned char>((row[x / 2] & 0xf0) | (v & 0x0f));
    }
}

// Moves a cursor through the picture as the codes direct. A code is two bytes: a non-zero count
// repeats the value, and a zero count makes the value an end of line, end of bitmap, delta or the
// length of a literal run. Row 0 is the bottom row, which is also the first in memory, so no
// flipping is needed.
bool decode_rle(const PixoFile* f, size_t pos, const PixoHeader* h, unsigned char* data) {
    const unsigned char* b = f->bytes.data();
    const size_t n = f->bytes.size();
    const int bpp = h->bpp;
    const int64_t stride = pixo_stride(h->width, bpp);
    // Deltas and short lines skip pixels without writing them; those must read as index 0.
    std::memset(data, 0, static_cast<size_t>(stride * h->height));
    int64_t x = 0, y = 0;
    auto put = [&](unsigned v) {
        // The cursor moves on even when the pixel falls outside, so runs and deltas that overshoot
        // are clipped rather than wrapped into the next row.
        if (x < h->width && y < h->height) put_index(data + y * stride, bpp, x, v);
        ++x;
    };
    while (pos + 2 <= n) {
        unsigned count = b[pos], value = b[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                // An RLE4 run alternates the two halves of its value: count 5 with value 0x12
                // gives 1, 2, 1, 2, 1.
                put(bpp == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0f));
            }
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                ++y;
                break;
            case 1:  // end of bitmap
                return true;
            case 2:  // delta
                if (pos + 2 > n) return false;
                x += b[pos];
                y += b[pos + 1];
                pos += 2;
                break;
            default: {  // absolute run, padded to an even number of bytes
                // Five 4-bit pixels take 3 bytes and are padded to 4; three 8-bit pixels also take
                // 3 and are padded to 4. The bounds test covers the padding too, so a file cut off
                // there fails.
                size_t bytes = bpp == 8 ? value : (value + 1) / 2;
                size_t padded = bytes + (bytes & 1);
                if (pos + padded > n) return false;
                for (unsigned i = 0; i < value; ++i) {
                    put(bpp == 8 ? b[pos + i] : (i % 2 == 0 ? b[pos + i / 2] >> 4 : b[pos + i / 2] & 0x0f));
                }
                pos += padded;
                break;
            }
        }
    }
    // Data that ends without the end-of-bitmap code is complete only when
    // every row was given.
    return y >= h->height;
}

// The header fields that decide how the rest of the file is read.
struct BmpInfo {
    uint32_t offset = 0;  // of the pixel data
    uint32_t info_size = 0;
    int64_t width = 0, height = 0;
    unsigned planes = 0, bpp = 0;
    uint32_t compression = bmp_rgb, colours_used = 0;
    size_t entry_size = 0;  // of a palette entry
    size_t palette_at = 0;
    bool top_down = false;
    uint32_t masks[3] = {};  // red, green, blue of 16 and 32 bits
};

// What bmp_read_data needs of the header.
struct BmpRead : PixoReadState {
    int64_t data_offset = 0;
    int file_bpp = 0;
    uint32_t compression = bmp_rgb;
    bool top_down = false;
    uint32_t masks[3] = {};
};

// The file header and either the old 12-byte core header or an info header
// of 40 bytes or more.
bool read_info(const unsigned char* b, size_t n, BmpInfo& info) {
    // 26 bytes are the 14-byte file header and the smallest info header, enough for every field of
    // the core branch.
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return false;
    info.offset = pixo_u32le(b + 10);
    info.info_size = pixo_u32le(b + 14);
    if (info.info_size == 12) {
        info.width = pixo_u16le(b + 18);
        info.height = static_cast<int16_t>(pixo_u16le(b + 20));
        info.planes = pixo_u16le(b + 22);
        info.bpp = pixo_u16le(b + 24);
        info.entry_size = 3;
    } else {
        // The whole header must lie in the file. With at least 40 bytes of it present, the
        // furthest field read here, at 46, is inside.
        if (info.info_size < 40 || info.info_size > n - 14) return false;
        info.width = s32(b + 18);
        info.height = s32(b + 22);
        info.planes = pixo_u16le(b + 26);
        info.bpp = pixo_u16le(b + 28);
        info.compression = pixo_u32le(b + 30);
        info.colours_used = pixo_u32le(b + 46);
        info.entry_size = 4;
    }
    if (info.planes != 1 || info.width < 1 || info.height == 0) return false;
    info.top_down = info.height < 0;
    // The height is 64-bit, so even the lowest 32-bit value can be negated without overflow.
    if (info.top_down) info.height = -info.height;
    info.palette_at = 14 + static_cast<size_t>(info.info_size);
    return true;
}

// Depth and compression together; for 16 and 32 bits the channel masks.
bool read_format(const unsigned char* b, size_t n, BmpInfo& info) {
    const unsigned bpp = info.bpp;
    const uint32_t compression = info.compression;
    switch (bpp) {
        case 1:
        case 4:
        case 8:
        case 24:
            // Each run-length scheme goes with one depth only, as decode_rle picks the code layout
            // from the depth alone.
            if (!(compression == bmp_rgb || (compression == bmp_rle8 && bpp == 8) ||
                  (compression == bmp_rle4 && bpp == 4)))
                return false;
            break;
        case 16:
        case 32: {
            if (compression != bmp_rgb && compression != bmp_bitfields) return false;
            // Without masks in the file, 16 bits mean five bits per channel with the top bit
            // unused.
            uint32_t masks[3] = {0x7c00, 0x03e0, 0x001f};
            if (bpp == 32) {
                masks[0] = 0xff0000;
                masks[1] = 0xff00;
                masks[2] = 0xff;
            }
            if (compression == bmp_bitfields) {
                // The three masks start at offset 54, directly behind a 40-byte info header or
                // inside a longer one.
                if (n < 54 + 12) return false;
                for (int i = 0; i < 3; ++i) masks[i] = pixo_u32le(b + 54 + 4 * i);
                if (info.info_size == 40) info.palette_at += 12;
            }
            Channel c;
            for (int i = 0; i < 3; ++i) {
                // A mask with gaps is refused here, which is why bmp_read_data can ignore the
                // result of channel_of.
                if (!channel_of(masks[i], &c)) return false;
                info.masks[i] = masks[i];
            }
            break;
        }
        default:
            return false;
    }
    // Run-length data is refused for top-down files, because decode_rle fills rows from the bottom
    // up only.
    return !(compression != bmp_rgb && compression != bmp_bitfields && info.top_down);
}

bool read_palette(PixoFile* f, const unsigned char* b, size_t n, const BmpInfo& info) {
    if (info.bpp > 8) return true;
    if (info.colours_used > 256) return false;
    // Zero stands for the full palette of the depth. A larger count than the depth can index is
    // cut: 20 colours at 4 bits are read as 16.
    size_t count = info.colours_used == 0 ? size_t{1} << info.bpp : info.colours_used;
    if (count > (size_t{1} << info.bpp)) count = size_t{1} << info.bpp;
    const size_t at = info.palette_at;
    // Testing the start first keeps n - at from wrapping around.
    if (at > n || count * info.entry_size > n - at) return false;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = b + at + i * info.entry_size;
        // The file stores blue, green, red; our palette has red first. A fourth byte, where
        // entries have one, is skipped.
        f->palette[i][0] = e[2];
        f->palette[i][1] = e[1];
        f->palette[i][2] = e[0];
    }
    return true;
}

// Whether the file holds enough bytes for the rows its header claims.
bool data_fits(size_t n, const BmpInfo& info) {
    // Pixel data may not start inside the headers and must leave at least one byte. This and the
    // size tests below let the row copies read without checks of their own.
    if (info.offset < 14 + info.info_size || info.offset >= n) return false;
    const int64_t available = static_cast<int64_t>(n - info.offset);
    // 255 pixels from two bytes are rounded up to 128 per byte: 100 bytes at a height of 10 allow
    // widths up to 1280.
    if (info.compression == bmp_rle8 || info.compression == bmp_rle4) {
        // A two-byte run gives at most 255 pixels.
        return !(info.width > 128 * available / info.height);
    }
    int64_t file_stride = pixo_stride(info.width, static_cast<int>(info.bpp));
    return !(file_stride > available / info.height);
}

}  // namespace

bool bmp_read_header(PixoFile* f, PixoHeader* h) {
    if (!pixo_slurp(f)) return false;
    const unsigned char* b = f->bytes.data();
    const size_t n = f->bytes.size();
    BmpInfo info;
    // The order matters: the format check needs the depth, the palette its position, and the size
    // check the compression, each set by an earlier step.
    if (!read_info(b, n, info) || !read_format(b, n, info) || !read_palette(f, b, n, info) ||
        !data_fits(n, info))
        return false;
    h->width = static_cast<int>(info.width);
    h->height = static_cast<int>(info.height);
    h->bpp = info.bpp <= 8 ? static_cast<int>(info.bpp) : 24;
    auto s = std::make_unique<BmpRead>();
    s->data_offset = info.offset;
    s->file_bpp = static_cast<int>(info.bpp);
    s->compression = info.compression;
    s->top_down = info.top_down;
    for (int i = 0; i < 3; ++i) s->masks[i] = info.masks[i];
    f->reading = std::move(s);
    return true;
}

// Decodes from the bytes already in memory, using the state bmp_read_header left; without that
// state it fails.
bool bmp_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    const BmpRead* s = pixo_read_state<BmpRead>(f);
    if (s == nullptr) return false;
    if (s->compression == bmp_rle8 || s->compression == bmp_rle4)
        return decode_rle(f, static_cast<size_t>(s->data_offset), h, data);
    const unsigned char* b = f->bytes.data();
    const int file_bpp = s->file_bpp;
    const int64_t file_stride = pixo_stride(h->width, file_bpp);
    const int64_t stride = pixo_stride(h->width, h->bpp);
    const bool top_down = s->top_down;
    Channel ch[3];
    for (int i = 0; i < 3; ++i) channel_of(s->masks[i], &ch[i]);
    for (int64_t y = 0; y < h->height; ++y) {
        const unsigned char* src = b + s->data_offset + y * file_stride;
        // Output rows run from the bottom up. In a top-down file of height 3, file row 0 therefore
        // goes to row 2.
        unsigned char* dst = data + (top_down ? h->height - 1 - y : y) * stride;
        if (file_bpp != 16 && file_bpp != 32) {  // our row layout already
            // At these depths the header kept the file's depth, so both strides are equal.
            std::memcpy(dst, src, static_cast<size_t>(stride));
            continue;
        }
        for (int64_t x = 0; x < h->width; ++x) {
            uint32_t pixel = file_bpp == 16 ? pixo_u16le(src + 2 * x) : pixo_u32le(src + 4 * x);
            // Pixels are written blue, green, red, while the channels are in red, green, blue
            // order.
            dst[3 * x] = channel_value(pixel, ch[2]);
            dst[3 * x + 1] = channel_value(pixel, ch[1]);
            dst[3 * x + 2] = channel_value(pixel, ch[0]);
        }
    }
    return true;
}

// Writes a 24-bit uncompressed file with a 40-byte info header. Header fields not set below stay
// zero, among them the compression and the palette size.
bool bmp_write(PixoFile* f, const PixoHeader* h, const unsigned char* data, const PixoOptions&) {
    const int64_t stride = pixo_stride(h->width, 24);
    const int64_t image = stride * h->height;
    // The file size, headers included, has to fit its 32-bit field.
    if (image > static_cast<int64_t>(UINT32_MAX) - 54) return false;
    unsigned char head[54] = {'B', 'M'};
    pixo_put32le(head + 2, static_cast<uint32_t>(54 + image));
    pixo_put32le(head + 10, 54);
    pixo_put32le(head + 14, 40);
    pixo_put32le(head + 18, static_cast<uint32_t>(h->width));
    // A positive height declares the rows bottom-up, matching the order they are written in.
    pixo_put32le(head + 22, static_cast<uint32_t>(h->height));
    pixo_put16le(head + 26, 1);
    pixo_put16le(head + 28, 24);
    pixo_put32le(head + 34, static_cast<uint32_t>(image));
    pixo_put32le(head + 38, 2835);  // 72 dots per inch
    pixo_put32le(head + 42, 2835);
    if (std::fwrite(head, 1, sizeof head, f->fp) != sizeof head) return false;
    // Rows in memory order, the bottom one first, each once it is ready.
    for (int64_t y = 0; y < h->height; ++y) {
        // A row must not be read before it is ready; a refusal ends the write as a failure.
        if (!pixo_row_ready(f, y)) return false;
        if (std::fwrite(data + y * stride, 1, static_cast<size_t>(stride), f->fp) !=
            static_cast<size_t>(stride))
            return false;
    }
    return true;
}
