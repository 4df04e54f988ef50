// TIFF through libtiff, over our open FILE. Palette images with 1, 4 or 8
// bits arrive with their palette, grey as 8-bit grey and everything else
// libtiff can turn into RGBA as 24 bits. libtiff's errors and warnings go to
// handlers of this file handle, which print nothing; an error during a read
// fails it.
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "pixo/pixo_format.h"

namespace {

// The file libtiff works on, for reading and writing alike; reading keeps
// it, with what the header said, until the data is read.
struct TiffState : PixoReadState {
    TIFF* tif = nullptr;
    FILE* fp = nullptr;
    // A negative size makes io_size measure the file, as writing needs because the file grows.
    int64_t size = 0;
    // Set by on_error and not cleared again, so one check can cover several libtiff calls.
    bool failed = false;
    // Chosen by tiff_read_header: palette selects the scanline path in tiff_read_data; otherwise
    // grey selects one byte a pixel from the RGBA raster instead of three.
    bool palette = false;
    int bits = 0;
    bool grey = false;

    TiffState() = default;
    // A copy would close the same TIFF twice.
    TiffState(const TiffState&) = delete;
    TiffState& operator=(const TiffState&) = delete;
    ~TiffState() override {
        if (tif != nullptr) TIFFClose(tif);
    }
};

// user is the TiffState given to open_tiff. Returning 1 tells libtiff the message is dealt with,
// so its global handler is not called.
int on_error(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<TiffState*>(user)->failed = true;
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t io_read(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffState*>(h);
    return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<size_t>(n), s->fp));
}

tmsize_t io_write(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffState*>(h);
    return static_cast<tmsize_t>(std::fwrite(buf, 1, static_cast<size_t>(n), s->fp));
}

toff_t io_seek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TiffState*>(h);
    if (fseeko(s->fp, static_cast<off_t>(off), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(s->fp));
}

int io_close(thandle_t) { return 0; }  // the FILE belongs to the pixo handle

toff_t io_size(thandle_t h) {
    auto* s = static_cast<TiffState*>(h);
    if (s->size >= 0) return static_cast<toff_t>(s->size);
    off_t here = ftello(s->fp);
    fseeko(s->fp, 0, SEEK_END);
    off_t end = ftello(s->fp);
    // Measuring moves the file position, which libtiff relies on between calls, so it is put back.
    fseeko(s->fp, here, SEEK_SET);
    return static_cast<toff_t>(end);
}

// 0 means no mapping, which leaves libtiff to use io_read.
int io_map(thandle_t, void**, toff_t*) { return 0; }
void io_unmap(thandle_t, void*, toff_t) {}

// Opens libtiff over s->fp, with s as both the I/O handle and the handlers' user pointer, so s
// must stay at its address until the TIFF is closed.
TIFF* open_tiff(TiffState* s, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, s);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, s);
    TIFF* tif = TIFFClientOpenExt("pixo", mode, s, io_read, io_write, io_seek, io_close, io_size,
                                  io_map, io_unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

// How many bytes of image data one byte of the file can give, by compression.
int64_t expansion(uint16_t compression) {
    // Upper bounds on the loose side, since one set too low would refuse good files: a PackBits
    // run turns 2 bytes into at most 128, so 64 a byte, and Deflate stays near 1032.
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 128;
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 4096;
        default: return 0;  // no simple bound: see below
    }
}

}  // namespace

bool tiff_read_header(PixoFile* f, PixoHeader* h) {
    auto* s = new TiffState;
    // f->reading owns the state from here, so an early return leaves the TIFF to be closed along
    // with it.
    f->reading.reset(s);
    s->fp = f->fp;
    s->size = f->size;
    s->tif = open_tiff(s, "rm");
    if (s->tif == nullptr || s->failed) return false;
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = 0, compression = COMPRESSION_NONE,
             planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(s->tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(s->tif, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(s->tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    TIFFGetFieldDefaulted(s->tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(s->tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(s->tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(s->tif, TIFFTAG_PLANARCONFIG, &planar);
    if (width < 1 || height < 1 || samples < 1 || bits < 1) return false;
    int64_t w = width, hgt = height;
    int64_t raw_row = (w * samples * bits + 7) / 8;
    int64_t ratio = expansion(compression);
    // Refuses sizes the file cannot hold before buffers are made for them. Uncompressed 100 x 100
    // RGB at 8 bits has raw_row 300: a file of 30000 bytes passes, one of 29999 gives 299 and
    // fails. Without a ratio the limit is 65536 pixels for each byte of the file.
    if (ratio > 0) {
        if (raw_row > ratio * f->size / hgt) return false;
    } else if (w > 65536 * f->size / hgt) {
        return false;
    }
    // Layouts that TIFFReadScanline can hand out as packed indices of these depths keep their
    // palette; tiled or 2-bit palette images, for example, take the RGBA path.
    if (photometric == PHOTOMETRIC_PALETTE && samples == 1 &&
        (bits == 1 || bits == 4 || bits == 8) && planar == PLANARCONFIG_CONTIG &&
        !TIFFIsTiled(s->tif)) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(s->tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
        int count = 1 << bits;
        // Old writers stored 8-bit values in the 16-bit colour map.
        bool wide = false;
        // One value above 255 in any channel marks a 16-bit map, and then high bytes are taken:
        // 65535 >> 8 = 255. Otherwise the values are used unchanged.
        for (int i = 0; i < count; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        for (int i = 0; i < count; ++i) {
            f->palette[i][0] = static_cast<unsigned char>(wide ? red[i] >> 8 : red[i]);
            f->palette[i][1] = static_cast<unsigned char>(wide ? green[i] >> 8 : green[i]);
            f->palette[i][2] = static_cast<unsigned char>(wide ? blue[i] >> 8 : blue[i]);
        }
        s->palette = true;
        s->bits = bits;
        h->bpp = bits;
    } else {
        char message[1024];
        // Asks whether the RGBA calls can convert this image; the reason left in message is
        // dropped.
        if (!TIFFRGBAImageOK(s->tif, message)) return false;
        // libtiff inverts min-is-white samples while converting, so both kinds arrive with 0 as
        // black.
        s->grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                  samples == 1;
        if (s->grey) pixo_grey_palette(f->palette);
        h->bpp = s->grey ? 8 : 24;
        // The RGBA raster takes four bytes a pixel.
        if (w > INT64_MAX / 4 / hgt) return false;
    }
    h->width = static_cast<int>(width);
    h->height = static_cast<int>(height);
    // An error may have reached the handler even though the calls above returned success.
    return !s->failed;
}

bool tiff_read_data(PixoFile* f, const PixoHeader* h, unsigned char* data) {
    TiffState* s = pixo_read_state<TiffState>(f);
    if (s == nullptr || s->tif == nullptr) return false;
    const int64_t width = h->width, height = h->height;
    const int64_t stride = pixo_stride(width, h->bpp);
    if (s->palette) {
        tmsize_t line = TIFFScanlineSize(s->tif);
        int64_t bytes = (width * s->bits + 7) / 8;
        // TIFFReadScanline fills a line of libtiff's own size, of which the first bytes are
        // copied; this check keeps the copy inside buf. Ten pixels of 4 bits take (40 + 7) / 8 = 5
        // bytes.
        if (line < bytes) return false;
        std::vector<unsigned char> buf(static_cast<size_t>(line));
        for (int64_t r = 0; r < height; ++r) {
            if (TIFFReadScanline(s->tif, buf.data(), static_cast<uint32_t>(r), 0) < 0 || s->failed)
                return false;
            unsigned char* dst = data + (height - 1 - r) * stride;
            std::memcpy(dst, buf.data(), static_cast<size_t>(bytes));
            std::memset(dst + bytes, 0, static_cast<size_t>(stride - bytes));
        }
        return true;
    }
    std::vector<uint32_t> raster(static_cast<size_t>(width * height));
    TIFFRGBAImage img;
    char message[1024];
    if (!TIFFRGBAImageBegin(&img, s->tif, 1, message)) return false;
    // Has to stand between Begin, which fills img in, and Get, which reads the setting.
    img.req_orientation = ORIENTATION_BOTLEFT;  // row 0 at the bottom, like ours
    int got = TIFFRGBAImageGet(&img, raster.data(), static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height));
    // Releases what Begin set up, so it runs before the result is looked at, on failure too.
    TIFFRGBAImageEnd(&img);
    if (!got || s->failed) return false;
    for (int64_t y = 0; y < height; ++y) {
        const uint32_t* src = raster.data() + y * width;
        unsigned char* dst = data + y * stride;
        if (s->grey) {
            // The three channels of a grey pixel are equal, so red alone serves as the index.
            for (int64_t x = 0; x < width; ++x) dst[x] = static_cast<unsigned char>(TIFFGetR(src[x]));
        } else {
            for (int64_t x = 0; x < width; ++x) {
                dst[3 * x] = static_cast<unsigned char>(TIFFGetB(src[x]));
                dst[3 * x + 1] = static_cast<unsigned char>(TIFFGetG(src[x]));
                dst[3 * x + 2] = static_cast<unsigned char>(TIFFGetR(src[x]));
            }
        }
        std::memset(dst + width * (s->grey ? 1 : 3), 0,
                    static_cast<size_t>(stride - width * (s->grey ? 1 : 3)));
    }
    return true;
}

bool tiff_write(PixoFile* f, const PixoHeader* h, const unsigned char* data,
                const PixoOptions& o) {
    TiffState s;
    s.fp = f->fp;
    s.size = -1;
    s.tif = open_tiff(&s, "w");
    if (s.tif == nullptr) return false;
    TIFF* tif = s.tif;
    const uint32_t width = static_cast<uint32_t>(h->width);
    const uint32_t height = static_cast<uint32_t>(h->height);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, o.tiff_compression);
    // Comes after the size, depth and sample tags because libtiff works out the default from the
    // length of a scanline.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const int64_t stride = pixo_stride(h->width, 24);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    bool ok = !s.failed;
    for (uint32_t r = 0; ok && r < height; ++r) {
        // r counts file rows from the top, so with height 3 the first row asked for is memory row
        // 2. A refusal still goes through the close below.
        if (!pixo_row_ready(f, height - 1 - r)) {
            ok = false;
            break;
        }
        const unsigned char* src = data + (height - 1 - r) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        ok = TIFFWriteScanline(tif, row.data(), r, 0) >= 0 && !s.failed;
    }
    // Flushing first lets a write error show in a return value, since TIFFClose has none. The
    // handler may still record one during the close, so failed is read again after it.
    ok = ok && TIFFFlush(tif) == 1 && !s.failed;
    TIFFClose(tif);
    // Keeps the destructor of s from closing it again.
    s.tif = nullptr;
    return ok && !s.failed;
}

bool tiff_option(std::string_view key, std::string_view value, PixoOptions* o) {
    if (key != "compression") return false;
    // An unknown name returns false and leaves o unchanged.
    if (value == "none") o->tiff_compression = COMPRESSION_NONE;
    else if (value == "lzw") o->tiff_compression = COMPRESSION_LZW;
    else if (value == "deflate") o->tiff_compression = COMPRESSION_ADOBE_DEFLATE;
    else if (value == "packbits") o->tiff_compression = COMPRESSION_PACKBITS;
    else return false;
    return true;
}
