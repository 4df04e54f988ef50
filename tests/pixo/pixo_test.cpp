#include "pixo/pixo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "pixo/every_format.h"
#include "pixo/pixo_format.h"
#include "pixo/row_gate.h"

namespace {

// The channels are int so that computed values such as 255 - 12 * i can stand in braces; a byte
// type would make that a narrowing error.
struct Rgb8 {
    int r, g, b;
};

// y counts from the bottom row, as the bitmap does.
Rgb8 pixel(const Bitmap* b, int x, int y) {
    unsigned char r, g, blue;
    bitmap_get_pixel(b, x, y, r, g, blue);
    return {r, g, blue};
}

// Reads name; rows of want are top-first. tolerance 0 for lossless formats.
void expect_picture(const std::string& path, const std::vector<std::vector<Rgb8>>& want,
                    int bpp, int tolerance = 0) {
    // Names the file in each failure below, since one test calls this for many files.
    SCOPED_TRACE(path);
    BitmapHandle held = bitmap_read(split_file_spec(path));
    // A failed ASSERT leaves only this helper, so the caller goes on to its next picture.
    ASSERT_NE(held, nullptr);
    const Bitmap* b = held.get();
    const int height = static_cast<int>(want.size());
    ASSERT_EQ(bitmap_height(b), height);
    // want must have at least one row, and its rows must be as long as the first, because the loop
    // below indexes them by the bitmap's width.
    ASSERT_EQ(bitmap_width(b), static_cast<int>(want[0].size()));
    // The depth that the reader reports, which need not be the file's own: 16-bit and 32-bit Targa
    // files are expected as 24.
    EXPECT_EQ(b->header.bpp, bpp);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < bitmap_width(b); ++x) {
            // With a height of 3, want's row 0 is y 2 and its row 2 is y 0.
            Rgb8 got = pixel(b, x, height - 1 - row);  // row 0 of memory is the bottom
            const Rgb8& w = want[row][x];
            EXPECT_NEAR(got.r, w.r, tolerance) << "x " << x << " row " << row;
            EXPECT_NEAR(got.g, w.g, tolerance) << "x " << x << " row " << row;
            EXPECT_NEAR(got.b, w.b, tolerance) << "x " << x << " row " << row;
        }
    }
}

std::string fixture(const std::string& name) {
    return std::string(KESSA_SOURCE_DIR) + "/tests/fixtures/images/" + name;
}

const Rgb8 red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255},
    black{0, 0, 0};

// The 5 x 3 picture of the fixtures, top row first.
const std::vector<std::vector<Rgb8>> colours = {
    {red, green, blue, white, black},
    {black, white, red, green, blue},
    {blue, blue, red, red, green},
};

// Top row first, like colours, with r, g and b equal in each pixel, as a grey file is expected to
// come back.
std::vector<std::vector<Rgb8>> grey_picture() {
    int v[3][5] = {{0, 64, 128, 192, 255}, {10, 20, 30, 40, 50}, {255, 200, 150, 100, 50}};
    std::vector<std::vector<Rgb8>> p(3);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 5; ++x) p[r].push_back({v[r][x], v[r][x], v[r][x]});
    return p;
}

// A bitmap with unlike neighbours, runs for the run-length coders and a
// width that needs row padding.
BitmapHandle test_pattern(int width, int height, unsigned seed) {
    BitmapHandle b = bitmap_new(width, height);
    std::mt19937 gen(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At width 37 this gives runs of 18 equal pixels, x 19 to 36, in every third row, with
            // noise to their left.
            if (x > width / 2 && y % 3 == 0) {
                bitmap_set_pixel(b.get(), x, y, 9, 99, 199);
            } else {
                bitmap_set_pixel(b.get(), x, y, gen() & 255, gen() & 255, gen() & 255);
            }
        }
    }
    return b;
}

// A smooth picture, for the lossy coder.
BitmapHandle smooth_pattern(int width, int height) {
    BitmapHandle b = bitmap_new(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap_set_pixel(b.get(), x, y, 40 + 4 * x, 60 + 3 * y, 180 - 2 * x - y);
    return b;
}

// The largest difference in one channel of one pixel. Neither handle may be null, and b must be at
// least as large as a, whose size sets the loops; callers compare the sizes first.
int max_difference(const BitmapHandle& a, const BitmapHandle& b) {
    int worst = 0;
    for (int y = 0; y < bitmap_height(a.get()); ++y) {
        for (int x = 0; x < bitmap_width(a.get()); ++x) {
            Rgb8 p = pixel(a.get(), x, y), q = pixel(b.get(), x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    }
    return worst;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string bytes_of(const std::string& path) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    std::string s;
    if (fp == nullptr) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) s.append(buf, n);
    std::fclose(fp);
    return s;
}

// Replaces any earlier file of that name, so a loop can use one name again and again. The name
// needs the extension of the format under test, and the result is null when the file is refused.
BitmapHandle read_bytes(const TempDir& dir, const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    return bitmap_read(split_file_spec(dir.file(name)));
}

// Low byte first, as Targa and BMP store their numbers: 0x7c00 becomes 00 7c.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}

// Low byte first, like put16. A negative BMP height arrives here already cast, so -2 is written as
// fe ff ff ff.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Builds the 18 bytes of a Targa header. The identification length is 0, so a colour map, or else
// the pixels, must follow at once. The types used here are 1 for mapped, 2 for true colour and 3
// for grey, with 8 added for run-length coding.
std::string tga_header(int type, int width, int height, int depth, int descriptor,
                       int map_first = 0, int map_length = 0, int map_bits = 0) {
    std::string s;
    s += '\0';
    // The flag for a colour map follows from map_length, so the two cannot disagree.
    s += static_cast<char>(map_length > 0 ? 1 : 0);
    s += static_cast<char>(type);
    put16(s, map_first);
    put16(s, map_length);
    s += static_cast<char>(map_bits);
    put16(s, 0);
    put16(s, 0);
    put16(s, width);
    put16(s, height);
    s += static_cast<char>(depth);
    s += static_cast<char>(descriptor);
    return s;
}

// Builds the 14-byte file header and the 40-byte information header, 54 bytes in all. offset is
// where the pixels start, so it is 54 plus whatever the caller appends first: 66 after three
// 4-byte masks, 54 + 64 after a palette of sixteen entries.
std::string bmp_header(int32_t width, int32_t height, int bpp, uint32_t compression,
                       uint32_t offset, uint32_t colours = 0) {
    std::string s = "BM";
    // The file size is left 0, as are the image size and the resolution further down, so the
    // variants built on this header also check that a reader manages without them.
    put32(s, 0);
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, static_cast<uint32_t>(width));
    put32(s, static_cast<uint32_t>(height));
    put16(s, 1);
    put16(s, bpp);
    put32(s, compression);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, colours);
    put32(s, 0);
    return s;
}

}  // namespace

TEST(Pixo, FileTypeComesFromTheExtensionInAnyCase) {
    struct Case {
        const char* name;
        const char* short_name;  // null: no type
    } cases[] = {
        {"a.png", "PNG"},  {"A.PNG", "PNG"},   {"x.jpg", "JPEG"},     {"x.JpEg", "JPEG"},
        {"x.jpe", "JPEG"}, {"x.tif", "TIFF"},  {"x.tiff", "TIFF"},    {"x.gif", "GIF"},
        {"x.bmp", "BMP"},  {"x.dib", "BMP"},   {"x.rle", "BMP"},      {"x.tga", "TGA"},
        {"x.vst", "TGA"},  {"x.afi", "TGA"},   {"x.ppm", "PPM"},      {"x.pnm", "PPM"},
        {"x.pgm", "PGM"},  {"x.pbm", "PBM"},   {"dir.d/x.Tga", "TGA"}, {"out", nullptr},
        {"x.qqq", nullptr}, {"x.", nullptr},   {"png", nullptr},      {"dir.png/out", nullptr},
        {"x.png.bak", nullptr},
    };
    // What counts is the text after the last dot of the file's own name: dir.png/out has no dot
    // there, x.png.bak ends in bak, and x. has nothing after its dot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int type = -1;
        int failed = pixo_guess_filetype(c.name, &type);
        if (c.short_name == nullptr) {
            EXPECT_NE(failed, 0);
            continue;
        }
        ASSERT_EQ(failed, 0);
        FileTypeInfo info{};
        ASSERT_EQ(pixo_query_filetype(type, &info), 0);
        EXPECT_STREQ(info.short_name, c.short_name);
        // These three types are read but not written. The search is for a substring, which works
        // because no other short name in the table, PPM and BMP included, occurs in this string.
        bool writable = std::string("GIF PGM PBM").find(c.short_name) == std::string::npos;
        EXPECT_EQ((info.flags & pixo_can_write_24) != 0, writable);
    }
}

// The options of each format, and every extension of every format in pixo's
// table but JPEG's, whose loss has a test of its own (below).
TEST(Pixo, EveryWritableFormatRoundTrips) {
    TempDir dir;
    BitmapHandle b = test_pattern(37, 11, 7);
    for (const std::string& name : with_every_written_format(
             {"a.png", "b.png,compression=0", "c.png,compression=9", "a.tif",
              "b.tif,compression=none", "c.tif,compression=lzw", "d.tif,compression=deflate",
              "e.tif,compression=packbits", "a.bmp", "a.tga", "b.tga,rle=0", "c.tga,rle=1",
              "a.ppm", "a.pnm", "a.dib", "a.vst"},
             "a", true)) {
        SCOPED_TRACE(name);
        int type = -1;
        ASSERT_EQ(pixo_guess_filetype(split_file_spec(name).name.c_str(), &type), 0);
        if (type == pixo_type_jpeg) continue;
        const FileSpec out = split_file_spec(dir.file(name));
        ASSERT_EQ(bitmap_write(b.get(), out), 1);
        BitmapHandle back = bitmap_read(split_file_spec(out.name));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->header.bpp, 24);
        ASSERT_EQ(bitmap_width(back.get()), 37);
        ASSERT_EQ(bitmap_height(back.get()), 11);
        EXPECT_EQ(max_difference(b, back), 0);
    }
}

TEST(Pixo, JpegRoundTripsWithinItsLoss) {
    TempDir dir;
    // Smooth, because noise loses far more in JPEG and would need tolerances too wide to show a
    // fault.
    BitmapHandle b = smooth_pattern(40, 24);
    struct Case {
        const char* name;
        int tolerance;
    } cases[] = {{"a.jpg", 12}, {"b.jpeg,quality=100", 6}, {"c.jpe,quality=30", 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileSpec out = split_file_spec(dir.file(c.name));
        ASSERT_EQ(bitmap_write(b.get(), out), 1);
        BitmapHandle back = bitmap_read(split_file_spec(out.name));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(bitmap_width(back.get()), 40);
        ASSERT_EQ(bitmap_height(back.get()), 24);
        // The bound tightens as the quality rises: 40 at quality 30, 6 at quality 100, and 12 for
        // the default.
        EXPECT_LE(max_difference(b, back), c.tolerance);
    }
}

TEST(Pixo, RunLengthTargaIsSmallerForRuns) {
    TempDir dir;
    BitmapHandle b = bitmap_new(300, 50);  // one grey: all runs
    const FileSpec plain = split_file_spec(dir.file("p.tga"));
    const FileSpec packed = split_file_spec(dir.file("r.tga") + ",rle=1");
    ASSERT_EQ(bitmap_write(b.get(), plain), 1);
    ASSERT_EQ(bitmap_write(b.get(), packed), 1);
    // A Targa packet covers at most 128 pixels, so a row of 300 needs three packets of 4 bytes, 12
    // bytes against 900 unpacked. That leaves ample room for the factor of ten, which stands on
    // the packed side to avoid an integer division.
    EXPECT_LT(bytes_of(packed.name).size() * 10, bytes_of(plain.name).size());
    BitmapHandle back = bitmap_read(split_file_spec(packed.name));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(max_difference(b, back), 0);
}

TEST(Pixo, BadOptionsFailTheWriteAndCreateNothing) {
    TempDir dir;
    BitmapHandle b = bitmap_new(3, 3);
    // The names cover values out of range, missing or not a number, unknown or empty keys, stray
    // commas, a space, keys and values in the wrong case, and options that belong to another
    // format.
    for (const char* name :
         {"a.png,compression=10", "a.png,compression=-1", "a.png,compression=", "a.png,compression",
          "a.png,quality=50", "a.png,=5", "a.png,compression=5,", "a.png,compression=5,,",
          "a.png,Compression=5", "a.png,compression= 5", "a.jpg,quality=0", "a.jpg,quality=101",
          "a.jpg,quality=abc", "a.tif,compression=jpeg", "a.tif,compression=LZW",
          "a.tga,rle=2", "a.tga,rle=yes", "a.bmp,rle=1", "a.ppm,binary=1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bitmap_write(b.get(), split_file_spec(dir.file(name))), 0);
    }
    // One look at the end covers all the writes, since they share the directory: neither a target
    // nor a temporary file may be left by any of them.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Pixo, FixturesFromAnotherProgramRead) {
    expect_picture(fixture("bmp4.bmp"), colours, 4);
    expect_picture(fixture("bmp24.bmp"), colours, 24);
    expect_picture(fixture("palette.png"), colours, 8);
    expect_picture(fixture("interlaced.png"), colours, 24);
    expect_picture(fixture("rgba16.png"), colours, 24);
    expect_picture(fixture("colours.gif"), colours, 4);  // five colours: a map of eight
    expect_picture(fixture("colours.tif"), colours, 24);
    expect_picture(fixture("palette.tif"), colours, 4);
    expect_picture(fixture("colours.ppm"), colours, 24);
    expect_picture(fixture("grey.png"), grey_picture(), 8);
    expect_picture(fixture("greyalpha.png"), grey_picture(), 8);
    expect_picture(fixture("grey.pgm"), grey_picture(), 8);
    expect_picture(fixture("palette2.png"), {{red, green, blue}}, 4);

    // 1 bit: black for 1 in the netpbm source.
    const char* bits[2] = {"101100101", "010011010"};
    std::vector<std::vector<Rgb8>> bw(2);
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 9; ++x) bw[r].push_back(bits[r][x] == '1' ? black : white);
    expect_picture(fixture("bmp1.bmp"), bw, 1);

    // Twenty colours: pixel i from the top left is (12i, 255 - 12i, 7i).
    std::vector<std::vector<Rgb8>> many(4);
    // Five pixels to a row: i = 19 lands at the end of row 3 as (228, 27, 133). Twenty colours are
    // more than a 4-bit palette holds, hence the 8-bit files.
    for (int i = 0; i < 20; ++i) many[i / 5].push_back({12 * i, 255 - 12 * i, 7 * i});
    expect_picture(fixture("bmp8.bmp"), many, 8);
    expect_picture(fixture("bmp8rle.bmp"), many, 8);

    std::vector<std::vector<Rgb8>> flat(16, std::vector<Rgb8>(16, Rgb8{200, 100, 50}));
    // One flat colour leaves JPEG little to lose but rounding, so a tolerance of 3 is enough.
    expect_picture(fixture("flat.jpg"), flat, 24, 3);
}

TEST(Pixo, TargaRowsFollowTheOriginBits) {
    TempDir dir;
    // 2 x 2, 24 bits: file pixels in order A B C D.
    std::string pixels = std::string("\x01\x02\x03", 3) + std::string("\x04\x05\x06", 3) +
                         std::string("\x07\x08\x09", 3) + std::string("\x0a\x0b\x0c", 3);
    // Targa stores blue first, so the file bytes 01 02 03 are the pixel {3, 2, 1}.
    Rgb8 a{3, 2, 1}, b{6, 5, 4}, c{9, 8, 7}, d{12, 11, 10};
    struct Case {
        int descriptor;
        std::vector<std::vector<Rgb8>> top_first;
    } cases[] = {
        {0x00, {{c, d}, {a, b}}},  // bottom-left: the file starts with the bottom row
        {0x20, {{a, b}, {c, d}}},  // top-left
        {0x10, {{d, c}, {b, a}}},  // bottom-right
        {0x30, {{b, a}, {d, c}}},  // top-right
    };
    // Bit 0x20 makes the first row of the file the top one, and bit 0x10 makes each row run from
    // right to left. With 0x10 alone, A B is the bottom row read backwards, {b, a}, and C D above
    // it becomes {d, c}.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.descriptor);
        dir.write("o.tga", tga_header(2, 2, 2, 24, k.descriptor) + pixels);
        expect_picture(dir.file("o.tga"), k.top_first, 24);
    }
}

TEST(Pixo, TargaVariantsRead) {
    TempDir dir;
    // Colour-mapped, the map starting at index 5 with 24-bit entries; RLE
    // packets crossing rows: a run of 3 of index 5, then raw 6.
    std::string mapped = tga_header(9, 2, 2, 8, 0x20, 5, 2, 24);
    mapped += std::string("\x00\x00\xff", 3);  // index 5: red
    mapped += std::string("\xff\x00\x00", 3);  // index 6: blue
    // 0x82 has the run bit set and a count of 2 + 1, so index 5 is repeated three times, through
    // the first pixel of the second row. 0x00 then announces one raw pixel, index 6. The map
    // starts at 5, so these are its entries 0 and 1.
    mapped += std::string("\x82\x05\x00\x06", 4);
    dir.write("m.tga", mapped);
    expect_picture(dir.file("m.tga"), {{red, red}, {red, blue}}, 8);

    // 16-bit true colour: 0x7c00 is full red, 0x001f full blue.
    std::string sixteen = tga_header(2, 2, 1, 16, 0);
    put16(sixteen, 0x7c00);
    put16(sixteen, 0x001f);
    dir.write("s.tga", sixteen);
    expect_picture(dir.file("s.tga"), {{red, blue}}, 24);

    // 32-bit with alpha dropped, and 8-bit grey.
    std::string thirty_two = tga_header(2, 1, 1, 32, 8) + std::string("\x10\x20\x30\x40", 4);
    dir.write("t.tga", thirty_two);
    expect_picture(dir.file("t.tga"), {{{0x30, 0x20, 0x10}}}, 24);
    dir.write("g.tga", tga_header(3, 2, 1, 8, 0) + std::string("\x11\xee", 2));
    expect_picture(dir.file("g.tga"), {{{0x11, 0x11, 0x11}, {0xee, 0xee, 0xee}}}, 8);
}

TEST(Pixo, BmpVariantsRead) {
    TempDir dir;
    // Top-down 24-bit (negative height): the file's first row is the top.
    std::string top_down = bmp_header(1, -2, 24, 0, 54);
    top_down += std::string("\x00\x00\xff\x00", 4);  // red, padded
    top_down += std::string("\xff\x00\x00\x00", 4);  // blue
    dir.write("t.bmp", top_down);
    expect_picture(dir.file("t.bmp"), {{red}, {blue}}, 24);

    // 32-bit with bit fields in the 40-byte header's trailing masks.
    std::string fields = bmp_header(1, 1, 32, 3, 66);
    put32(fields, 0x000000ff);  // red in the low byte
    put32(fields, 0x0000ff00);
    put32(fields, 0x00ff0000);
    // Under these masks red is 0x11, green 0x22 and blue 0x33. A reader that ignored them and took
    // the usual blue-first order would swap red and blue.
    put32(fields, 0x00332211);
    dir.write("f.bmp", fields);
    expect_picture(dir.file("f.bmp"), {{{0x11, 0x22, 0x33}}}, 24);

    // 16-bit, default 5-5-5.
    std::string sixteen = bmp_header(2, 1, 16, 0, 54);
    put16(sixteen, 0x7c00);
    put16(sixteen, 0x03e0);
    dir.write("s.bmp", sixteen);
    expect_picture(dir.file("s.bmp"), {{red, green}}, 24);

    // RLE4: row 0 gets a run of 3, end of line, a delta to (1, 1), a run of 2.
    std::string rle4 = bmp_header(4, 2, 4, 2, 54 + 64, 16);
    // Palette entry i is a blue of 16 * i, stored as blue, green, red and a spare byte, so each
    // index shows in the result as its own colour.
    for (int i = 0; i < 16; ++i) rle4 += std::string{static_cast<char>(i * 16), 0, 0, 0};
    // 03 12 alternates the two halves of its second byte: indices 1, 2, 1 on the bottom row. 00 00
    // moves to the start of row 1, and 00 02 01 00 steps one right and none up. 02 33 sets two
    // pixels of index 3, and 00 01 ends the picture. Pixels passed over stay at index 0.
    rle4 += std::string("\x03\x12\x00\x00\x00\x02\x01\x00\x02\x33\x00\x01", 12);
    dir.write("r.bmp", rle4);
    Rgb8 p0{0, 0, 0}, p1{0, 0, 16}, p2{0, 0, 32}, p3{0, 0, 48};
    expect_picture(dir.file("r.bmp"), {{p0, p3, p3, p0}, {p1, p2, p1, p0}}, 4);

    // The OS/2 header with three-byte palette entries.
    std::string os2 = "BM";
    put32(os2, 0);
    put32(os2, 0);
    // The pixels start after the 14-byte file header, the 12-byte OS/2 header and two palette
    // entries of three bytes, at 32. This header holds its width and height in 16 bits.
    put32(os2, 14 + 12 + 6);
    put32(os2, 12);
    put16(os2, 2);
    put16(os2, 1);
    put16(os2, 1);
    put16(os2, 1);
    os2 += std::string("\x00\x00\xff\xff\x00\x00", 6);
    // 0x40 is 01 in its top two bits: index 0, red, then index 1, blue. The other three bytes pad
    // the row to four.
    os2 += std::string("\x40\x00\x00\x00", 4);
    dir.write("o.bmp", os2);
    expect_picture(dir.file("o.bmp"), {{red, blue}}, 1);
}

TEST(Pixo, NetpbmVariantsRead) {
    TempDir dir;
    // Plain PBM digits may stand together or apart, so the two rows are written differently on
    // purpose.
    dir.write("a.pbm", "P1\n# comment\n3 2\n101\n0 1 0\n");
    expect_picture(dir.file("a.pbm"), {{black, white, black}, {white, black, white}}, 1);
    // Each packed row begins a new byte: 0xa0 starts with the bits 101 and 0x40 with 010.
    dir.write("b.pbm", std::string("P4 3 2\n\xa0\x40", 9));
    expect_picture(dir.file("b.pbm"), {{black, white, black}, {white, black, white}}, 1);
    // Samples are scaled from the file's own maximum, so 15 of 15 becomes 255.
    dir.write("c.pgm", "P2 2 1 15 0 15");
    expect_picture(dir.file("c.pgm"), {{black, white}}, 8);
    // With a maximum above 255 a sample takes two bytes, high byte first. 0x8000 of 65535 scales
    // to 127.502, expected as 128, so cutting off the fraction would fail.
    dir.write("d.pgm", std::string("P5 2 1 65535\n\xff\xff\x80\x00", 17));
    expect_picture(dir.file("d.pgm"), {{white, {128, 128, 128}}}, 8);
    dir.write("e.ppm", "P3\n2 1\n255\n255 0 0   0 0 255\n");
    expect_picture(dir.file("e.ppm"), {{red, blue}}, 24);
    // Any netpbm kind is read by content, whatever its netpbm extension.
    dir.write("f.pnm", "P2 1 1 255 7");
    expect_picture(dir.file("f.pnm"), {{{7, 7, 7}}}, 8);
}

TEST(Pixo, CorruptHeadersAreRefused) {
    TempDir dir;
    std::string tiny_png = bytes_of(fixture("palette.png"));
    // The huge sizes promise far more pixels than the few bytes behind them: 100000 x 100000 at 24
    // bits is 30 thousand million bytes. In wide.bmp the size in bytes, nearly 2 to the power 64,
    // does not even fit a signed 64-bit number. They must be refused before any such size is
    // trusted for memory or loops.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"huge.bmp", bmp_header(100000, 100000, 24, 0, 54) + std::string(16, '\0')},
        {"wide.bmp", bmp_header(0x7fffffff, 0x7fffffff, 32, 0, 54) + std::string(16, '\0')},
        {"zero.bmp", bmp_header(0, 1, 24, 0, 54) + std::string(16, '\0')},
        {"rle.bmp", bmp_header(60000, 60000, 8, 1, 54 + 1024) + std::string(1024 + 8, '\0')},
        {"bpp.bmp", bmp_header(1, 1, 7, 0, 54) + std::string(16, '\0')},
        {"offset.bmp", bmp_header(1, 1, 24, 0, 5000) + std::string(16, '\0')},
        {"colours.bmp", bmp_header(1, 1, 8, 0, 54, 100000) + std::string(16, '\0')},
        {"huge.tga", tga_header(2, 65535, 65535, 24, 0) + std::string(12, '\0')},
        {"hugerle.tga", tga_header(10, 65535, 65535, 24, 0) + std::string(12, '\0')},
        {"map.tga", tga_header(1, 1, 1, 8, 0, 200, 100, 24) + std::string(400, '\0')},
        {"depth.tga", tga_header(2, 1, 1, 12, 0) + std::string(12, '\0')},
        {"huge.ppm", "P6 100000 100000 255\n" + std::string(30, '\0')},
        {"int.ppm", "P6 99999999999 1 255\n" + std::string(30, '\0')},
        {"maxval.ppm", "P6 1 1 0\n" + std::string(3, '\0')},
        {"sample.pgm", "P2 1 1 10 11"},
        {"digit.pbm", "P1 2 1 1 2"},
        {"kind.ppm", "P7 1 1 255\n" + std::string(3, '\0')},
        {"nogap.ppm", "P6 1 1 255" + std::string(3, '\0')},
        {"bytes.png", "\x89PNG\r\n\x1a\n" + std::string(40, '\x55')},
        {"bytes.jpg", "\xff\xd8\xff" + std::string(40, '\x55')},
        {"bytes.tif", "II*\0" + std::string(40, '\x55')},
        {"bytes.gif", "GIF89a" + std::string(40, '\x55')},
        {"png.jpg", tiny_png},
    };
    // Other cases break one rule each: map.tga has indices 200 to 299, past what 8 bits can name;
    // offset.bmp starts its pixels at 5000 in a file of 70 bytes; sample.pgm holds 11 above a
    // maximum of 10; nogap.ppm lacks the white space after its maximum. png.jpg is a good PNG,
    // refused because the extension picks the reader.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_bytes(dir, c.name, c.bytes), nullptr);
    }
}

// Every format: a cut file is refused, or (where the cut falls in bytes
// that the picture does not need) reads as the whole file does; it never
// gives other pixels. Flipped bytes never crash.
TEST(Pixo, TruncatedAndDamagedFilesAreRefusedCleanly) {
    TempDir dir;
    BitmapHandle pattern = test_pattern(13, 7, 3);
    std::vector<std::string> files;
    for (const std::string& name : with_every_written_format(
             {"w.png", "w.jpg", "w.tif", "w.bmp", "w.tga", "r.tga,rle=1", "w.ppm"}, "w")) {
        const FileSpec out = split_file_spec(dir.file(name));
        ASSERT_EQ(bitmap_write(pattern.get(), out), 1) << name;
        files.push_back(out.name);
    }
    pattern.reset();
    for (const char* name : {"bmp1.bmp", "bmp4.bmp", "bmp8rle.bmp", "palette.png", "palette2.png",
                             "interlaced.png", "colours.gif", "palette.tif", "grey.pgm",
                             "flat.jpg"}) {
        files.push_back(fixture(name));
    }
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::string whole = bytes_of(path);
        std::string name = "cut" + path.substr(path.rfind('.'));
        BitmapHandle full = bitmap_read(split_file_spec(path));
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(read_bytes(dir, name, whole.substr(0, whole.size() / 2)), nullptr);
        for (size_t n = 0; n < whole.size(); ++n) {
            BitmapHandle cut = read_bytes(dir, name, whole.substr(0, n));
            if (cut == nullptr) continue;
            SCOPED_TRACE(n);
            EXPECT_EQ(bitmap_width(cut.get()), bitmap_width(full.get()));
            EXPECT_EQ(bitmap_height(cut.get()), bitmap_height(full.get()));
            if (bitmap_width(cut.get()) == bitmap_width(full.get()) &&
                bitmap_height(cut.get()) == bitmap_height(full.get())) {
                EXPECT_EQ(max_difference(cut, full), 0);
            }
        }
        std::mt19937 gen(11);
        for (int round = 0; round < 200; ++round) {
            std::string damaged = whole;
            for (int k = 0; k < 3; ++k) damaged[gen() % damaged.size()] = static_cast<char>(gen());
            read_bytes(dir, name, damaged);
        }
    }
}

TEST(Pixo, GifIsReadButNeverWritten) {
    TempDir dir;
    BitmapHandle b = bitmap_new(2, 2);
    EXPECT_EQ(bitmap_write(b.get(), split_file_spec(dir.file("x.gif"))), 0);
    EXPECT_FALSE(dir.exists("x.gif"));
}

TEST(Pixo, HandlesAreCheckedAndClosedOnce) {
    PixoHeader h{};
    unsigned char palette[256][3];
    EXPECT_EQ(pixo_io_open("/nonexistent-kessa/x.png", pixo_read_only), -1);
    EXPECT_NE(pixo_read_header("x.png", 12345, 0, &h, ""), 0);
    EXPECT_NE(pixo_read_palette(-1, 0, &h, palette), 0);
    EXPECT_NE(pixo_read_data(99, 0, &h, palette[0]), 0);
    // Closing a handle that was never opened must simply return.
    pixo_io_close(-1);
    pixo_io_close(777);
    int handle = pixo_io_open(fixture("colours.ppm").c_str(), pixo_read_only);
    ASSERT_GE(handle, 0);
    int type;
    ASSERT_EQ(pixo_guess_filetype("x.ppm", &type), 0);
    // Data cannot be read before the header, nor with a header of another type.
    unsigned char data[64];
    EXPECT_NE(pixo_read_data(handle, type, &h, data), 0);
    ASSERT_EQ(pixo_read_header("colours.ppm", handle, type, &h, ""), 0);
    // The refusal must leave the handle as it was, since the next line reads the data through it
    // with the right type.
    EXPECT_NE(pixo_read_data(handle, type + 1, &h, data), 0);
    EXPECT_EQ(pixo_read_data(handle, type, &h, data), 0);
    pixo_io_close(handle);
    // The number is stale once closed, and the header read through it must not keep it usable.
    EXPECT_NE(pixo_read_data(handle, type, &h, data), 0);
}

// A header that failed to read in one format may be tried in another on
// the same handle; what the first reader kept is freed then, not lost
// (which the leak checker of the address-sanitizer build sees).
TEST(Pixo, AHeaderTriedInAnotherFormatFreesTheFirstReadersState) {
    int handle = pixo_io_open(fixture("palette.png").c_str(), pixo_read_only);
    ASSERT_GE(handle, 0);
    PixoHeader h{};
    EXPECT_NE(pixo_read_header("palette.png", handle, pixo_type_jpeg, &h, ""), 0);
    EXPECT_NE(pixo_read_header("palette.png", handle, pixo_type_tiff, &h, ""), 0);
    unsigned char data[64];
    EXPECT_NE(pixo_read_data(handle, pixo_type_tiff, &h, data), 0);
    pixo_io_close(handle);
}

TEST(Pixo, ImagesWeWriteOpenInAnIndependentDecoder) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Python's PIL is not installed";
    TempDir dir;
    BitmapHandle b = smooth_pattern(21, 9);
    // Top left: a block of nearly red, wide enough to come through JPEG.
    for (int y = 1; y < 9; ++y)
        for (int x = 0; x < 8; ++x) bitmap_set_pixel(b.get(), x, y, 250, 10, 20);
    std::string list;
    for (const char* name : {"o.png", "o.jpg", "o.tif", "l.tif,compression=lzw",
                             "d.tif,compression=deflate", "p.tif,compression=packbits", "o.bmp",
                             "o.tga", "r.tga,rle=1", "o.ppm"}) {
        const FileSpec out = split_file_spec(dir.file(name));
        ASSERT_EQ(bitmap_write(b.get(), out), 1) << name;
        list += " " + out.name;
    }
    b.reset();
    // The script allows a difference of 16 for JPEG and none otherwise. It also checks the size,
    // and prints one line for each image.
    dir.write("check.py",
              "import sys\n"
              "from PIL import Image\n"
              "for name in sys.argv[1:]:\n"
              "    im = Image.open(name)\n"
              "    im.load()\n"
              "    r, g, b = im.convert('RGB').getpixel((0, 0))[:3]\n"
              "    near = 16 if name.endswith('.jpg') else 0\n"
              "    ok = im.size == (21, 9) and abs(r - 250) <= near and abs(g - 10) <= near "
              "and abs(b - 20) <= near\n"
              "    print(name, im.format, im.size, (r, g, b), 'ok' if ok else 'WRONG')\n");
    std::string command = "/usr/bin/python3 " + dir.file("check.py") + list + " > " +
                          dir.file("out.txt") + " 2>&1";
    int status = std::system(command.c_str());
    std::string out = dir.read("out.txt");
    EXPECT_EQ(status, 0) << out;
    // A wrong pixel is only printed and leaves the exit status at 0, so the text is searched as
    // well. The status catches an image that PIL could not open.
    EXPECT_EQ(out.find("WRONG"), std::string::npos) << out;
    size_t lines = 0;
    for (char ch : out) lines += ch == '\n';
    // One line for each of the ten names, so a run that printed less, or printed warnings too,
    // fails.
    EXPECT_EQ(lines, 10u) << out;
}

TEST(Pixo, ANamedTemporaryFileGoesWithTheSignalThatStopsTheWrite) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const std::string earlier = "the earlier image";
        dir.write("out.bmp", earlier);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Where unnamed files exist they would leave nothing to find.
            pixo_use_unnamed_temps(false);
            BitmapHandle b = bitmap_new(2000, 2000);
            // Writes without end, so the parent is bound to catch one under way however late it
            // looks.
            for (;;) {
                const FileSpec name = split_file_spec(dir.file("out.bmp"));
                // _exit skips the destructors and exit handlers, so the child cannot remove the
                // directory that the parent is still watching.
                if (b == nullptr || bitmap_write(b.get(), name) == 0) _exit(1);
            }
        }
        // Signalled as soon as a temporary file is seen, so inside a write.
        bool seen = false;
        // waitpid gives 0 while the child runs. If the child ends early because a write failed,
        // the loop ends too and the next assertion reports it, instead of waiting for ever.
        while (!seen && waitpid(child, nullptr, WNOHANG) == 0) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                if (entry.path().filename().string().rfind(".pixo-", 0) == 0) seen = true;
            }
        }
        ASSERT_TRUE(seen);
        kill(child, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must die of the signal itself, not exit with a status after tidying up, so
        // that whoever started it can tell it was stopped.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out.bmp"});
        // The earlier file, or one of the images written whole before it.
        const std::string now = dir.read("out.bmp");
        if (now != earlier) {
            // The 54 bytes of headers and 2000 rows of 6000 bytes, which need no padding as 6000
            // divides by four. Any other size would be a partly written image under the final
            // name.
            EXPECT_EQ(now.size(), 54u + 6000u * 2000u);
        }
    }
}

namespace {

// Writes a copy of pattern to name through a gate, the rows filled in a
// scrambled order on this thread while the writer runs on another, each
// only once the writer is held up by the gate (or has given up), so that a
// writer that reads too early reads blank rows. Stops the gate after
// stop_after rows (-1: never). A new file must not exist while the gate is
// not complete. Returns bitmap_write's result.
int write_while_filling(const Bitmap* pattern, const FileSpec& file, int stop_after) {
    const int height = bitmap_height(pattern);
    BitmapHandle b = bitmap_new(bitmap_width(pattern), height);
    PixoRowGate gate(height, bitmap_writes_top_down(file));
    int result = -1;
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        result = bitmap_write(b.get(), file, &gate);
        returned = true;
    });
    auto writer_held = [&] {
        while (gate.waiting() == 0 && !returned) std::this_thread::yield();
    };
    for (int k = 0; k < height; ++k) {
        if (k == stop_after) break;
        writer_held();
        int y = (k * 3) % height;  // 3 is prime to the heights used (10 and 17)
        std::memcpy(b->data.get() + static_cast<size_t>(y) * b->stride,
                    pattern->data.get() + static_cast<size_t>(y) * pattern->stride,
                    static_cast<size_t>(b->stride));
        gate.finish(y);
    }
    if (stop_after >= 0) {
        gate.stop();
    } else {
        writer_held();
        EXPECT_FALSE(std::filesystem::exists(file.name))
            << "committed before the gate was complete";
        gate.complete();
    }
    writer.join();
    return result;
}

// Options of each format, and every format in pixo's table.
const std::vector<std::string> gated_names = with_every_written_format(
    {"a.png", "b.png,compression=9", "a.jpg", "b.jpg,quality=40", "a.tif",
     "b.tif,compression=none", "c.tif,compression=deflate", "a.bmp", "a.tga", "b.tga,rle=1",
     "a.ppm"},
    "a");

}  // namespace

// Rows handed over one at a time while the rest of the bitmap is still
// blank give the very bytes of a write of the finished bitmap: no writer
// reads a row before the gate lets it.
TEST(Pixo, WritingThroughARowGateGivesTheSameBytes) {
    TempDir dir;
    BitmapHandle pattern = test_pattern(29, 17, 5);
    for (const std::string& name : gated_names) {
        SCOPED_TRACE(name);
        const FileSpec whole = split_file_spec(dir.file(std::string("whole_") + name));
        const FileSpec gated = split_file_spec(dir.file(std::string("gated_") + name));
        ASSERT_EQ(bitmap_write(pattern.get(), whole), 1);
        ASSERT_EQ(write_while_filling(pattern.get(), gated, -1), 1);
        EXPECT_TRUE(bytes_of(whole.name) == bytes_of(gated.name));
    }
}

// A gate stopped before, during or after the rows fails the write and
// leaves an earlier file of the name as it was, and nothing else behind.
TEST(Pixo, AStoppedRowGateWritesNothing) {
    TempDir dir;
    BitmapHandle pattern = test_pattern(23, 10, 9);
    BitmapHandle earlier = test_pattern(23, 10, 11);
    for (const std::string& name : gated_names) {
        for (int stop_after : {0, 4, 10}) {
            SCOPED_TRACE(testing::Message() << name << ", stopped after " << stop_after);
            const FileSpec target = split_file_spec(dir.file(name));
            ASSERT_EQ(bitmap_write(earlier.get(), target), 1);
            std::string before = bytes_of(target.name);
            EXPECT_EQ(write_while_filling(pattern.get(), target, stop_after), 0);
            EXPECT_TRUE(bytes_of(target.name) == before);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                    std::filesystem::directory_iterator()),
                      1);
            std::filesystem::remove(target.name);
        }
    }
}

namespace {

// The bytes one of the PNG writers makes of a 24-bit image, through a
// temporary file.
std::string png_bytes(bool own, int width, int height, const std::vector<unsigned char>& data,
                      int level) {
    PixoFile f;
    f.fp = std::tmpfile();
    EXPECT_NE(f.fp, nullptr);
    PixoHeader h{};
    h.width = width;
    h.height = height;
    h.bpp = 24;
    PixoOptions o;
    o.png_compression = level;
    bool ok = own ? png_write_own(&f, &h, data.data(), o) : png_write_library(&f, &h, data.data(), o);
    EXPECT_TRUE(ok);
    std::string bytes;
    // The stream was just written, and C requires a repositioning before it may be read.
    std::rewind(f.fp);
    // c is an int so that the byte 0xff is not taken for EOF.
    for (int c = std::fgetc(f.fp); c != EOF; c = std::fgetc(f.fp)) bytes.push_back(static_cast<char>(c));
    std::fclose(f.fp);
    f.fp = nullptr;
    return bytes;
}

}  // namespace

// The PNG writer that filters and deflates rows beside the render must
// keep every pixel, whatever the picture and the level: noise (where no
// filter helps), smooth shading (where each filter wins somewhere), flat
// colour, stripes, and sizes that end deflate chunks and IDAT chunks
// anywhere. Each of its deflate chunks (256 KiB, and three smaller ones at
// the end) may cost some bytes over libpng's one stream, which matters only
// where the whole picture deflates to a few kilobytes; beyond that, no
// more than 1 %.
TEST(Pixo, OwnPngWriterKeepsEveryPixelAtLibpngsSize) {
    TempDir dir;
    std::mt19937 rng(7);
    struct Size {
        int w, h;
    };
    int compared = 0;
    for (Size s : {Size{100, 100}, Size{2, 3000}, Size{3000, 2}, Size{257, 129}, Size{320, 240},
                   Size{1601, 37}, Size{700, 500}}) {
        for (int kind = 0; kind < 5; ++kind) {
            const size_t stride = static_cast<size_t>(pixo_stride(s.w, 24));
            std::vector<unsigned char> data(stride * static_cast<size_t>(s.h));
            for (int y = 0; y < s.h; ++y) {
                for (int x = 0; x < s.w; ++x) {
                    unsigned char* p = data.data() + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
                    for (int c = 0; c < 3; ++c) {
                        int v = 0;
                        switch (kind) {
                            case 0: v = static_cast<int>(rng() & 0xff); break;
                            case 1: v = (x * (c + 1) + y * (3 - c)) & 0xff; break;
                            case 2: v = 40 * c + 17; break;
                            case 3: v = (x / 7 + y / 5) % 2 ? 250 : 3; break;
                            default: v = static_cast<int>(127.5 + 127.5 * std::sin(0.05 * x * (c + 1)) * std::cos(0.03 * y)) + static_cast<int>(rng() % 3); break;
                        }
                        p[c] = static_cast<unsigned char>(v);
                    }
                }
            }
            for (int level : {-1, 0, 1, 9}) {
                SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " kind " << kind << " level " << level);
                PixoHeader h{};
                h.width = s.w;
                h.height = s.h;
                ASSERT_TRUE(png_filters_here(&h));
                std::string library = png_bytes(false, s.w, s.h, data, level);
                std::string own = png_bytes(true, s.w, s.h, data, level);
                const double chunks = 3.0 + static_cast<double>(data.size()) / (256 << 10);
                EXPECT_LE(static_cast<double>(own.size()),
                          1.01 * static_cast<double>(library.size()) + 128 * chunks);
                const std::string path = dir.file("own.png");
                {
                    std::FILE* fp = std::fopen(path.c_str(), "wb");
                    ASSERT_NE(fp, nullptr);
                    ASSERT_EQ(std::fwrite(own.data(), 1, own.size(), fp), own.size());
                    std::fclose(fp);
                }
                BitmapHandle b = bitmap_read(split_file_spec(path));
                ASSERT_NE(b, nullptr);
                ASSERT_EQ(bitmap_width(b.get()), s.w);
                ASSERT_EQ(bitmap_height(b.get()), s.h);
                ASSERT_EQ(b->stride, static_cast<int64_t>(stride));
                ASSERT_TRUE(std::memcmp(b->data.get(), data.data(), data.size()) == 0);
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 7 * 5 * 4);
}

// Rows finished by several threads at once, each filtering and deflating
// whatever the gate hands it, give the very bytes of a write of the
// finished bitmap on one thread, however the work falls out.
TEST(Pixo, APngDeflatedOnManyThreadsHasTheBytesOfOne) {
    TempDir dir;
    BitmapHandle pattern = test_pattern(700, 500, 3);
    const FileSpec whole = split_file_spec(dir.file("whole.png"));
    ASSERT_EQ(bitmap_write(pattern.get(), whole), 1);
    const std::string want = bytes_of(whole.name);
    for (int threads : {1, 2, 5}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(::testing::Message() << threads << " threads, round " << round);
            const int height = bitmap_height(pattern.get());
            BitmapHandle b = bitmap_new(bitmap_width(pattern.get()), height);
            PixoRowGate gate(height, true);
            const FileSpec gated = split_file_spec(dir.file("gated.png"));
            int result = -1;
            std::thread writer([&] { result = bitmap_write(b.get(), gated, &gate); });
            std::atomic<int> next{0};
            std::vector<std::thread> fillers;
            for (int t = 0; t < threads; ++t) {
                fillers.emplace_back([&] {
                    for (int k = next++; k < height; k = next++) {
                        const int y = height - 1 - k;  // top first, as a render hands them
                        std::memcpy(b->data.get() + static_cast<size_t>(y) * b->stride,
                                    pattern->data.get() + static_cast<size_t>(y) * pattern->stride,
                                    static_cast<size_t>(b->stride));
                        gate.finish(y);
                    }
                });
            }
            for (std::thread& t : fillers) t.join();
            gate.complete();
            writer.join();
            ASSERT_EQ(result, 1);
            EXPECT_TRUE(bytes_of(gated.name) == want);
        }
    }
}
