// Portable pixmaps, greymaps and bitmaps, our own code: P1 to P6, ASCII and
// binary, maxval up to 65535. Bitmaps arrive as 1 bit per pixel with white
// at index 0 and black at 1 (as the format has it), greymaps as 8-bit grey,
// pixmaps as 24 bits. We write binary pixmaps (P6) with maxval 255.
#include <cstring>
#include <string>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments from '#' to the end of the line.
void skip_space(const unsigned char* b, size_t n, size_t* pos) {
    while (*pos < n) {
        if (b[*pos] == '#') {
            while (*pos < n && b[*pos] != '\n' && b[*pos] != '\r') ++*pos;
        } else if (is_space(b[*pos])) {
            ++*pos;
        } else {
            return;
        }
    }
}

// A decimal number of at most INT_MAX after optional space; false if none.
bool read_number(const unsigned char* b, size_t n, size_t* pos, int64_t* out) {
    skip_space(b, n, pos);
    if (*pos >= n || b[*pos] < '0' || b[*pos] > '9') return false;
    int64_t v = 0;
    while (*pos < n && b[*pos] >= '0' && b[*pos] <= '9') {
        v = v * 10 + (b[*pos] - '0');
        if (v > 0x7fffffff) return false;
        ++*pos;
    }
    *out = v;
    return true;
}

// What pnm_read_data needs of the header.
struct PnmRead : PixoReadState {
    int64_t data_offset = 0;
    int kind = 0;  // the digit of the magic, 1 to 6
    int64_t maxval = 1;
};

unsigned char scale(int64_t v, int64_t maxval) {
    if (maxval == 255) return static_cast<unsigned char>(v);
    return static_cast<unsigned char>((v * 255 + maxval / 2) / maxval);
}

}  // namespace

bool pnm_read_header(PixoFile* f, PixoHeader* h) {
    if (!pixo_slurp(f)) return false;
    const unsigned char* b = f->bytes.data();
    const size_t n = f->bytes.size();
    if (n < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return false;
    const int kind = b[1] - '0';
    size_t pos = 2;
    int64_t width, height, maxval = 1;
    if (!read_number(b, n, &pos, &width) || !read_number(b, n, &pos, &height)) return false;
    const bool bitmap = kind == 1 || kind == 4;
    if (!bitmap && (!read_number(b, n, &pos, &maxval) || maxval < 1 || maxval > 65535))
        return false;
    if (width < 1 || height < 1) return false;
    const bool binary = kind >= 4;
    if (binary) {
        // Exactly one white-space character ends the header.
        if (pos >= n || !is_space(b[pos])) return false;
        ++pos;
    }
    const int samples = kind == 3 || kind == 6 ? 3 : 1;
    const int64_t available = static_cast<int64_t>(n - pos);
    int64_t row_bytes;
    if (binary) {
        row_bytes = bitmap ? (width + 7) / 8 : width * samples * (maxval > 255 ? 2 : 1);
    } else {
        // Every ASCII sample takes a character, and all but bitmap samples
        // a separator too.
        row_bytes = bitmap ? width : 2 * width * samples - 1;
    }
    if (row_bytes > available / height + 1 || row_bytes * height > available + (binary ? 0 : 1))
        return false;
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    h->bpp = bitmap ? 1 : (samples == 1 ? 8 : 24);
    if (bitmap) {
        std::memset(f->palette[0], 255, 3);
    } else if (samples == 1) {
        pixo_grey_palette(f->palette);
    }
    auto s = std::make_unique<PnmRead>();
    s->data_offset = static_cast<int64_t>(pos);
    s->kind = kind;
    s->maxval = maxval;
    f->reading = std::move(s);
    return true;
}

namespace {

// Where a row is read from and what kind of map holds it.
struct PnmCursor {
    const unsigned char* b;
    size_t n;
    size_t pos;
    int kind;
    int64_t maxval;
};

// A row of a bitmap, packed (P4) or written as digits (P1).
bool read_bit_row(PnmCursor& c, int64_t width, unsigned char* dst) {
    if (c.kind == 4) {
        size_t len = static_cast<size_t>((width + 7) / 8);
        if (c.pos + len > c.n) return false;
        std::memcpy(dst, c.b + c.pos, len);
        c.pos += len;
        return true;
    }
    for (int64_t x = 0; x < width; ++x) {
        skip_space(c.b, c.n, &c.pos);
        if (c.pos >= c.n || (c.b[c.pos] != '0' && c.b[c.pos] != '1')) return false;
        if (c.b[c.pos] == '1') dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        ++c.pos;
    }
    return true;
}

// One grey or colour sample, as text (P2, P3) or binary of one or two bytes.
bool read_sample(PnmCursor& c, unsigned char& out) {
    int64_t value;
    if (c.kind <= 3) {
        if (!read_number(c.b, c.n, &c.pos, &value)) return false;
    } else if (c.maxval > 255) {
        if (c.pos + 2 > c.n) return false;
        value = (c.b[c.pos] << 8) | c.b[c.pos + 1];
        c.pos += 2;
    } else {
        if (c.pos >= c.n) return false;
        value = c.b[c.pos++];
    }
    if (value > c.maxval) return false;
    out = scale(value, c.maxval);
    return true;
}

bool read_sample_row(PnmCursor& c, int64_t width, int samples, unsigned char* dst) {
    for (int64_t x = 0; x < width; ++x) {
        unsigned char v[3];
        for (int s = 0; s < samples; ++s)
            if (!read_sample(c, v[s])) return false;
        if (samples == 1) {
            dst[x] = v[0];
        } else {
            dst[3 * x] = v[2];
            dst[3 * x + 1] = v[1];
            dst[3 * x + 2] = v[0];
        }
    }
    return true;
}

}  // namespace

bool pnm_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    const PnmRead* s = pixo_read_state<PnmRead>(f);
    if (s == nullptr) return false;
    PnmCursor c{f->bytes.data(), f->bytes.size(), static_cast<size_t>(s->data_offset), s->kind,
                s->maxval};
    const int64_t width = h->width, height = h->height;
    const int64_t stride = pixo_stride(width, h->bpp);
    const int samples = h->bpp == 24 ? 3 : 1;
    std::memset(data, 0, static_cast<size_t>(stride * height));
    if (c.kind < 1 || c.kind > 6) return false;
    for (int64_t r = 0; r < height; ++r) {
        unsigned char* dst = data + (height - 1 - r) * stride;  // the file starts at the top
        bool read = (c.kind == 1 || c.kind == 4) ? read_bit_row(c, width, dst)
                                                  : read_sample_row(c, width, samples, dst);
        if (!read) return false;
    }
    return true;
}

bool pnm_write(PixoFile* f, const PixoHeader* h, const unsigned char* data, const PixoOptions&) {
    std::string head = "P6\n" + std::to_string(h->width) + " " + std::to_string(h->height) + "\n255\n";
    if (std::fwrite(head.data(), 1, head.size(), f->fp) != head.size()) return false;
    const int64_t stride = pixo_stride(h->width, 24);
    std::vector<unsigned char> row(static_cast<size_t>(h->width) * 3);
    for (int64_t y = h->height - 1; y >= 0; --y) {
        if (!pixo_row_ready(f, y)) return false;
        const unsigned char* src = data + y * stride;
        for (int64_t x = 0; x < h->width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        if (std::fwrite(row.data(), 1, row.size(), f->fp) != row.size()) return false;
    }
    return true;
}
