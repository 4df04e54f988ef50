// PNG through libpng. Palette images keep 1, 4 or 8 bits (2 bits widen to
// 4), grey of any depth becomes 8-bit grey, everything else 24-bit BGR;
// alpha is dropped and 16-bit samples are reduced to 8. libpng reports
// errors by longjmp: every function that calls into it sets its own jump
// point and holds no object with a destructor between that point and the
// calls.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    int file_depth = 0;  // bits per pixel of a palette image in the file
    bool palette = false;
};

void png_read_free(void* p) {
    auto* s = static_cast<PngRead*>(p);
    png_destroy_read_struct(&s->png, s->info != nullptr ? &s->info : nullptr, nullptr);
    delete s;
}

// libpng prints nothing through these: errors jump back, warnings vanish.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// At most 1032 bytes come out of one byte of deflate data.
constexpr int64_t deflate_ratio = 1032;

}  // namespace

bool png_read_header(PixoFile* f, PixoHeader* h) {
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, f->fp) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
    auto* s = new PngRead;
    f->codec = s;
    f->codec_free = png_read_free;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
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
    auto* s = static_cast<PngRead*>(f->codec);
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

// A 24-bit image written here rather than by libpng, so that the work is
// shared out among the threads that make the image: they filter each row
// as libpng would (the same filter choice), and they deflate the filtered
// rows in chunks of fixed size, each chunk a deflate stream of its own that
// starts from the 32 KiB before it as its dictionary and ends on a byte
// boundary (a sync flush), so that the chunks join into one zlib stream, as
// parallel gzip tools do. The chunks depend only on the image's size, so
// the bytes are the same whatever the number of threads or which of them
// deflates a chunk. The chunks are 256 KiB, but the last three, which
// cannot start before the image is nearly done, halve in size towards the
// end (128, 64 and 32 KiB), so little is left to deflate after the last
// row. Only for images of at least 2 x 2 whose data exceeds 16 KiB (libpng
// narrows the zlib window below that, and drops filters for a single row or
// column), and whose filtered rows fit in filtered_max bytes beside the
// image; libpng writes all others.

// A filtered byte's weight in libpng's choice of filter.
inline unsigned weight(int v) {
    unsigned b = static_cast<unsigned>(v) & 0xffu;
    return b < 128 ? b : 256u - b;
}

inline int paeth(int a, int b, int c) {
    int p = b - c, pc = a - c;
    int pa = std::abs(p), pb = std::abs(pc);
    pc = std::abs(p + pc);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc) ? b : c;
}

// Row y of the image as the file holds it: a filter byte and the filtered
// RGB bytes, with the filter whose bytes weigh least (the earlier one of
// none, sub, up, average and Paeth on a tie). above is the row above (y + 1
// in our numbering), zeros for the top one; the bytes left of the first
// pixel count as zeros too. Every byte is predicted from its own channel, so
// the weights can be summed in our BGR order; only the output is turned.
void filter_row(const unsigned char* bgr, const unsigned char* above, int64_t width,
                unsigned char* out) {
    const int64_t n = width * 3;
    unsigned long sums[5] = {0, 0, 0, 0, 0};
    for (int64_t j = 0; j < n; ++j) {
        int v = bgr[j], b = above[j];
        int a = j >= 3 ? bgr[j - 3] : 0, c = j >= 3 ? above[j - 3] : 0;
        sums[0] += weight(v);
        sums[1] += weight(v - a);
        sums[2] += weight(v - b);
        sums[3] += weight(v - ((a + b) >> 1));
        sums[4] += weight(v - paeth(a, b, c));
    }
    int chosen = 0;
    for (int k = 1; k < 5; ++k)
        if (sums[k] < sums[chosen]) chosen = k;
    out[0] = static_cast<unsigned char>(chosen);
    unsigned char* rgb = out + 1;
    for (int64_t j = 0; j < n; ++j) {
        int v = bgr[j], b = above[j];
        int a = j >= 3 ? bgr[j - 3] : 0, c = j >= 3 ? above[j - 3] : 0;
        int predicted = 0;
        switch (chosen) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) >> 1; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
        }
        // BGR byte j is RGB byte j - j % 3 + 2 - j % 3.
        int64_t k = j % 3;
        rgb[j - k + 2 - k] = static_cast<unsigned char>(v - predicted);
    }
}

bool put_u32(FILE* fp, uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return std::fwrite(b, 1, 4, fp) == 4;
}

bool put_chunk(FILE* fp, const char* type, const unsigned char* data, uint32_t size) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) crc = crc32(crc, data, size);
    return put_u32(fp, size) && std::fwrite(type, 1, 4, fp) == 4 &&
           (size == 0 || std::fwrite(data, 1, size, fp) == size) &&
           put_u32(fp, static_cast<uint32_t>(crc));
}

// libpng's output buffer, and so its IDAT chunk size.
constexpr size_t idat_size = 8192;

constexpr size_t chunk_size = size_t{256} << 10;
constexpr size_t last_chunk_size = size_t{32} << 10;
constexpr size_t window = size_t{32} << 10;

// Where each chunk of total filtered bytes starts, the first at 0: from the
// end, 32, 64, 128 KiB and then 256 KiB, the first chunk what is left.
std::vector<size_t> chunk_starts(size_t total) {
    std::vector<size_t> starts;
    size_t end = total;
    for (size_t size = last_chunk_size; end > 0; size = std::min(size * 2, chunk_size)) {
        end = end > size ? end - size : 0;
        starts.push_back(end);
    }
    std::reverse(starts.begin(), starts.end());
    return starts;
}

// One chunk's deflate stream and the Adler-32 of its bytes; ok is false when
// zlib could not be set up or the output did not fit (neither happens short
// of memory).
struct DeflatedChunk {
    std::vector<unsigned char> bytes;
    uLong adler = 1;
    bool ok = false;
};

struct Deflater {
    z_stream z{};
    bool open = false;
    ~Deflater() {
        if (open) deflateEnd(&z);
    }
};

// Deflates filtered[begin, end), the dictionary the window before begin.
// Filtered data gets zlib's filtered strategy, as libpng gives it.
void deflate_chunk(const unsigned char* filtered, size_t begin, size_t end, bool last, int level,
                   DeflatedChunk* out) noexcept {
    try {
        Deflater d;
        if (deflateInit2(&d.z, level < 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, -15, 8,
                         Z_FILTERED) != Z_OK)
            return;
        d.open = true;
        if (begin > 0) {
            const size_t from = begin > window ? begin - window : 0;
            if (deflateSetDictionary(&d.z, filtered + from, static_cast<uInt>(begin - from)) != Z_OK)
                return;
        }
        const size_t size = end - begin;
        // Room for stored blocks and the sync flush's empty one.
        std::vector<unsigned char> bytes(deflateBound(&d.z, size) + 16);
        d.z.next_in = const_cast<Bytef*>(filtered + begin);
        d.z.avail_in = static_cast<uInt>(size);
        d.z.next_out = bytes.data();
        d.z.avail_out = static_cast<uInt>(bytes.size());
        const int ret = deflate(&d.z, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (last ? ret != Z_STREAM_END : (ret != Z_OK || d.z.avail_out == 0 || d.z.avail_in != 0))
            return;
        bytes.resize(bytes.size() - d.z.avail_out);
        bytes.shrink_to_fit();
        out->bytes = std::move(bytes);
        out->adler = adler32(1L, filtered + begin, static_cast<uInt>(size));
        out->ok = true;
    } catch (const std::bad_alloc&) {
    }
}

// The IDAT chunks: the zlib stream cut into pieces of idat_size bytes, as
// libpng cuts it.
class IdatWriter {
public:
    explicit IdatWriter(FILE* fp) : fp_(fp) {}
    bool put(const unsigned char* data, size_t size) {
        while (size > 0) {
            const size_t n = std::min(size, idat_size - used_);
            std::memcpy(buffer_ + used_, data, n);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == idat_size && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        if (used_ == 0) return true;
        const bool ok = put_chunk(fp_, "IDAT", buffer_, static_cast<uint32_t>(used_));
        used_ = 0;
        return ok;
    }

private:
    FILE* fp_;
    unsigned char buffer_[idat_size];
    size_t used_ = 0;
};

// The zlib header zlib writes for a level: a 32 KiB window, deflate, the
// level's class, no dictionary.
void zlib_header(int level, unsigned char out[2]) {
    if (level < 0) level = 6;
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (flevel << 6);
    header += 31 - header % 31;
    out[0] = static_cast<unsigned char>(header >> 8);
    out[1] = static_cast<unsigned char>(header);
}

bool write_header(FILE* fp, const PixoHeader* h) {
    static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char ihdr[13];
    const uint32_t dims[2] = {static_cast<uint32_t>(h->width), static_cast<uint32_t>(h->height)};
    for (int k = 0; k < 2; ++k)
        for (int b = 0; b < 4; ++b) ihdr[4 * k + b] = static_cast<unsigned char>(dims[k] >> (24 - 8 * b));
    ihdr[8] = 8;  // bits per sample
    ihdr[9] = 2;  // RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    return std::fwrite(signature, 1, 8, fp) == 8 && put_chunk(fp, "IHDR", ihdr, 13);
}

constexpr int64_t filtered_max = int64_t{64} << 20;

}  // namespace

bool png_filters_here(const PixoHeader* h) {
    const int64_t data_size = (int64_t{h->width} * 3 + 1) * h->height;
    return h->width >= 2 && h->height >= 2 && data_size > 16384 && data_size <= filtered_max;
}

bool png_write_own(PixoFile* f, const PixoHeader* h, const unsigned char* data, const PixoOptions& o) {
    const size_t width = static_cast<size_t>(h->width);
    const size_t height = static_cast<size_t>(h->height);
    const size_t row_bytes = width * 3 + 1;
    const size_t stride = static_cast<size_t>(pixo_stride(h->width, 24));
    const size_t total = row_bytes * height;
    const int level = o.png_compression;
    // Shared with the gate's jobs, which may outlive this call when it fails.
    std::shared_ptr<unsigned char[]> filtered(new unsigned char[total]);
    std::shared_ptr<unsigned char[]> zeros(new unsigned char[row_bytes]());
    const std::vector<size_t> starts = chunk_starts(total);
    const size_t chunks = starts.size();
    std::shared_ptr<DeflatedChunk[]> deflated(new DeflatedChunk[chunks]);
    // Rows in the file's order (top first) that chunk c needs: up to the one
    // holding its last byte.
    std::vector<int> ends(chunks);
    for (size_t c = 0; c < chunks; ++c) {
        const size_t end = c + 1 < chunks ? starts[c + 1] : total;
        ends[c] = static_cast<int>((end + row_bytes - 1) / row_bytes);
    }
    auto filter = [filtered, zeros, data, height, width, row_bytes, stride](int y) {
        const size_t row = static_cast<size_t>(y);
        filter_row(data + row * stride, row + 1 < height ? data + (row + 1) * stride : zeros.get(),
                   static_cast<int64_t>(width), filtered.get() + (height - 1 - row) * row_bytes);
    };
    auto compress = [filtered, deflated, starts, total, level](int c) {
        const size_t i = static_cast<size_t>(c);
        const bool last = i + 1 == starts.size();
        deflate_chunk(filtered.get(), starts[i], last ? total : starts[i + 1], last, level,
                      &deflated[i]);
    };
    if (f->rows != nullptr) {
        f->rows->set_prepare(filter);
        f->rows->set_batches(ends, compress);
    } else {
        for (size_t y = 0; y < height; ++y) filter(static_cast<int>(y));
    }
    FILE* fp = f->fp;
    if (!write_header(fp, h)) return false;
    IdatWriter idat(fp);
    unsigned char header[2];
    zlib_header(level, header);
    if (!idat.put(header, 2)) return false;
    uLong adler = 1;
    int row = 0;  // rows in the file's order waited for so far
    for (size_t c = 0; c < chunks; ++c) {
        if (f->rows != nullptr) {
            for (; row < ends[c]; ++row)
                if (!f->rows->wait_prepared(static_cast<int>(height) - 1 - row)) return false;
            if (!f->rows->wait_batch(static_cast<int>(c))) return false;
        } else {
            compress(static_cast<int>(c));
        }
        DeflatedChunk& d = deflated[c];
        if (!d.ok || !idat.put(d.bytes.data(), d.bytes.size())) return false;
        const size_t size = (c + 1 < chunks ? starts[c + 1] : total) - starts[c];
        adler = adler32_combine(adler, d.adler, static_cast<z_off_t>(size));
        std::vector<unsigned char>().swap(d.bytes);
    }
    const unsigned char trailer[4] = {static_cast<unsigned char>(adler >> 24),
                                      static_cast<unsigned char>(adler >> 16),
                                      static_cast<unsigned char>(adler >> 8),
                                      static_cast<unsigned char>(adler)};
    if (!idat.put(trailer, 4) || !idat.flush()) return false;
    return put_chunk(fp, "IEND", nullptr, 0);
}

bool png_write_library(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                       const PixoOptions& o) {
    PngWrite w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (w.png == nullptr) return false;
    w.info = png_create_info_struct(w.png);
    bool ok = w.info != nullptr && write_rows(&w, f, h, data, o.png_compression);
    png_destroy_write_struct(&w.png, w.info != nullptr ? &w.info : nullptr);
    return ok;
}

bool png_write(PixoFile* f, const PixoHeader* h, const unsigned char* data, const PixoOptions& o) {
    if (png_filters_here(h)) {
        // Without room for the filtered rows, libpng does it all, row by row.
        try {
            return png_write_own(f, h, data, o);
        } catch (const std::bad_alloc&) {
        }
    }
    return png_write_library(f, h, data, o);
}
