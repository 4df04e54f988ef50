// Truevision Targa, our own code: colour-mapped with 8-bit indices, grey
// with 8 bits, true colour with 15, 16, 24 or 32 bits, each uncompressed or
// run-length encoded. Rows are placed by the origin bits of the descriptor
// byte (bit 5 set: the first row in the file is the top one; bit 4 set:
// pixels run right to left). We write 24-bit true colour, bottom-left origin.
#include <cstring>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

// What tga_read_data needs of the header.
struct TgaRead : PixoReadState {
    int64_t data_offset = 0;
    int bytes = 0;  // per stored pixel
    bool rle = false;
    bool top_down = false;
    bool right_to_left = false;
};

// Gives 8 bits a channel from a stored pixel or colour-map entry of 2, 3 or 4 bytes, lowest byte
// first. A fourth byte is ignored, as is the top bit of a 2-byte value.
void colour_of(const unsigned char* p, int bytes, unsigned char* blue, unsigned char* green,
               unsigned char* red) {
    if (bytes == 2) {
        // Five bits a channel. The top bits of each are repeated at the bottom so that the full
        // range is reached: 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132.
        unsigned v = pixo_u16le(p);
        unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        *red = static_cast<unsigned char>((r << 3) | (r >> 2));
        *green = static_cast<unsigned char>((g << 3) | (g >> 2));
        *blue = static_cast<unsigned char>((b << 3) | (b >> 2));
    } else {
        *blue = p[0];
        *green = p[1];
        *red = p[2];
    }
}

// Unpacks run-length data of count pixels of bytes each into out.
bool unpack_rle(const unsigned char* b, size_t n, size_t pos, int64_t count, int bytes,
                std::vector<unsigned char>* out) {
    // Sized for the whole image, since a packet may run on from one row into the next.
    out->resize(static_cast<size_t>(count * bytes));
    unsigned char* dst = out->data();
    int64_t done = 0;
    while (done < count) {
        if (pos >= n) return false;
        unsigned packet = b[pos++];
        // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times, 0x03 is
        // followed by 4 separate pixels.
        int64_t run = (packet & 0x7f) + 1;
        if (run > count - done) run = count - done;  // a packet past the end is cut
        if (packet & 0x80) {
            if (pos + static_cast<size_t>(bytes) > n) return false;
            for (int64_t i = 0; i < run; ++i) std::memcpy(dst + (done + i) * bytes, b + pos, bytes);
            pos += static_cast<size_t>(bytes);
        } else {
            size_t len = static_cast<size_t>(run * bytes);
            if (pos + len > n) return false;
            std::memcpy(dst + done * bytes, b + pos, len);
            pos += len;
        }
        done += run;
    }
    return true;
}

// Writes one row as run-length packets that stay within the row.
bool write_rle_row(FILE* fp, const unsigned char* row, int width) {
    std::vector<unsigned char> out;
    // Four bytes a pixel is the worst case, a packet byte for every single pixel, so out does not
    // have to grow.
    out.reserve(static_cast<size_t>(width) * 4 + 4);
    int x = 0;
    auto same = [&](int a, int b) { return std::memcmp(row + 3 * a, row + 3 * b, 3) == 0; };
    // Pixels A A A B C C give 0x82 A, 0x00 B, 0x81 C: 12 bytes instead of 18.
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 128 && same(x, x + run)) ++run;
        if (run >= 2) {
            out.push_back(static_cast<unsigned char>(0x80 | (run - 1)));
            out.insert(out.end(), row + 3 * x, row + 3 * x + 3);
            x += run;
            continue;
        }
        int literal = 1;
        // A literal stops before the next pair of equal pixels, which the following turn packs as
        // a run.
        while (x + literal < width && literal < 128 &&
               !(x + literal + 1 < width && same(x + literal, x + literal + 1)))
            ++literal;
        out.push_back(static_cast<unsigned char>(literal - 1));
        out.insert(out.end(), row + 3 * x, row + 3 * (x + literal));
        x += literal;
    }
    return std::fwrite(out.data(), 1, out.size(), fp) == out.size();
}

// Bytes per stored pixel for an image type without its RLE flag (1 colour
// mapped, 2 true colour, 3 grey), or 0 where the depth does not suit it.
int pixel_bytes(unsigned kind, unsigned map_type, unsigned depth) {
    switch (kind) {
        case 1: return map_type == 1 && depth == 8 ? 1 : 0;
        case 2:
            if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return 0;
            return static_cast<int>((depth + 7) / 8);
        case 3: return depth == 8 ? 1 : 0;
        default: return 0;
    }
}

}  // namespace

// Checks the fixed 18 bytes, loads the palette and compares the declared size with the bytes
// present. f->reading is set once everything has passed, for tga_read_data to pick up.
bool tga_read_header(PixoFile* f, PixoHeader* h) {
    if (!pixo_slurp(f)) return false;
    const unsigned char* b = f->bytes.data();
    const size_t n = f->bytes.size();
    if (n < 18) return false;
    unsigned id_length = b[0], map_type = b[1], image_type = b[2];
    unsigned map_first = pixo_u16le(b + 3), map_length = pixo_u16le(b + 5), map_bits = b[7];
    int64_t width = pixo_u16le(b + 12), height = pixo_u16le(b + 14);
    unsigned depth = b[16], descriptor = b[17];
    if (width < 1 || height < 1 || map_type > 1) return false;
    bool rle = image_type >= 9;
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; pixel_bytes turns down whatever
    // else comes out.
    unsigned kind = rle ? image_type - 8 : image_type;
    int bytes = pixel_bytes(kind, map_type, depth);
    if (bytes == 0) return false;
    // Stays 0 without a map, so map_bytes is 0 too, whatever the length field says.
    size_t map_entry = 0;
    if (map_type == 1) {
        if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
        map_entry = (map_bits + 7) / 8;
    }
    size_t pos = 18 + id_length;
    size_t map_bytes = map_entry * map_length;
    // pos is compared first because n - pos is unsigned and would wrap.
    if (pos > n || map_bytes > n - pos) return false;
    if (kind == 1) {
        // Keeps map_first + i at 255 or less, the highest index an 8-bit pixel can name.
        if (map_first + map_length > 256) return false;
        for (unsigned i = 0; i < map_length; ++i) {
            unsigned char* e = f->palette[map_first + i];
            colour_of(b + pos + i * map_entry, static_cast<int>(map_entry), &e[2], &e[1], &e[0]);
        }
    } else if (kind == 3) {
        pixo_grey_palette(f->palette);
    }
    // Also steps over a map that a true-colour or grey image carries without using it.
    pos += map_bytes;
    const int64_t available = static_cast<int64_t>(n - pos);
    // Refuses sizes the file cannot fill before memory is sized from them. Run-length data of 256
    // x 100 pixels of 3 bytes needs 200 packets of 4 bytes, 800 in all: 256 * 4 = 1024 equals 128
    // * 800 / 100 and passes, while 799 bytes give 1022 and fail.
    if (rle) {
        // A packet of 1 + bytes bytes gives at most 128 pixels.
        if (width * (1 + bytes) > 128 * available / height) return false;
    } else if (width * bytes > available / height) {
        return false;
    }
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    // True colour of 15, 16 or 32 bits is turned into 24 by colour_of on reading.
    h->bpp = kind == 2 ? 24 : 8;
    auto s = std::make_unique<TgaRead>();
    s->data_offset = static_cast<int64_t>(pos);
    s->bytes = bytes;
    s->rle = rle;
    s->top_down = (descriptor & 0x20) != 0;
    s->right_to_left = (descriptor & 0x10) != 0;
    f->reading = std::move(s);
    return true;
}

bool tga_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    const TgaRead* s = pixo_read_state<TgaRead>(f);
    if (s == nullptr) return false;
    const int bytes = s->bytes;
    const int64_t width = h->width, height = h->height;
    // Enough for uncompressed data: tga_read_header has checked that all rows are there.
    const unsigned char* src = f->bytes.data() + s->data_offset;
    std::vector<unsigned char> unpacked;
    if (s->rle) {
        if (!unpack_rle(f->bytes.data(), f->bytes.size(), static_cast<size_t>(s->data_offset),
                        width * height, bytes, &unpacked))
            return false;
        src = unpacked.data();
    }
    const int64_t stride = pixo_stride(width, h->bpp);
    const bool top_down = s->top_down;
    const bool mirrored = s->right_to_left;
    for (int64_t r = 0; r < height; ++r) {
        // Stored rows follow each other without padding, while rows in data are stride bytes
        // apart.
        const unsigned char* row = src + r * width * bytes;
        // With 3 rows and a top origin, file row 0 goes to memory row 2.
        unsigned char* dst = data + (top_down ? height - 1 - r : r) * stride;
        if (h->bpp == 8) {
            for (int64_t c = 0; c < width; ++c) dst[mirrored ? width - 1 - c : c] = row[c];
        } else if (bytes == 3 && !mirrored) {
            std::memcpy(dst, row, static_cast<size_t>(width * 3));
        } else {
            for (int64_t c = 0; c < width; ++c) {
                unsigned char* p = dst + 3 * (mirrored ? width - 1 - c : c);
                colour_of(row + c * bytes, bytes, &p[0], &p[1], &p[2]);
            }
        }
    }
    return true;
}

bool tga_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
               const PixoOptions& o) {
    // Width and height are 16-bit fields in the header.
    if (h->width > 0xffff || h->height > 0xffff) return false;
    // Fields left at zero mean no id and no colour map, so the pixels follow the header directly.
    unsigned char head[18] = {};
    head[2] = o.tga_rle ? 10 : 2;
    pixo_put16le(head + 12, static_cast<unsigned>(h->width));
    pixo_put16le(head + 14, static_cast<unsigned>(h->height));
    head[16] = 24;
    head[17] = 0;  // bottom-left origin: our rows go out in memory order
    if (std::fwrite(head, 1, sizeof head, f->fp) != sizeof head) return false;
    const int64_t stride = pixo_stride(h->width, 24);
    for (int64_t y = 0; y < h->height; ++y) {
        // Each row is asked for before its bytes are read, in the order of writing; a refusal ends
        // the write with false.
        if (!pixo_row_ready(f, y)) return false;
        const unsigned char* row = data + y * stride;
        if (o.tga_rle) {
            if (!write_rle_row(f->fp, row, h->width)) return false;
        } else if (std::fwrite(row, 3, static_cast<size_t>(h->width), f->fp) !=
                   static_cast<size_t>(h->width)) {
            return false;
        }
    }
    // The footer of newer Targa files: eight zero bytes of offsets, for no extension or developer
    // area, then a 16-character signature, a dot and a zero, 26 in all.
    static const unsigned char footer[26] = {0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V',
                                             'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L',
                                             'E', '.', 0};
    return std::fwrite(footer, 1, sizeof footer, f->fp) == sizeof footer;
}

bool tga_option(std::string_view key, std::string_view value, PixoOptions* o) {
    return key == "rle" && pixo_option_int(value, 0, 1, &o->tga_rle);
}
