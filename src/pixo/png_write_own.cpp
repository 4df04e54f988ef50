// Writing 24-bit PNG ourselves, beside the render, and png_write, which
// takes this way where it can and libpng's (png_write_library.cpp) where it
// cannot.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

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

bool png_option(std::string_view key, std::string_view value, PixoOptions* o) {
    return key == "compression" && pixo_option_int(value, 0, 9, &o->png_compression);
}
