/*
 * Assembles texture map files byte by byte, writes them to a temporary directory and reads them
 * back with texmap_read. A file is a 4-byte magic, four 32-bit sizes, a palette of 4-byte entries
 * for 1, 4 and 8 bits per cell, then the rows plane by plane, each padded to a multiple of 4
 * bytes. Good files are checked through texmap_get_voxel, which returns red, green and blue
 * although the file stores blue first. Bad ones must yield a null handle.
 */
#include "colour/texmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cli/cli_runner.h"

namespace {

// Writes the lowest byte first, so 33 becomes 21 00 00 00 in hex whatever the byte order of the
// host. Going through uint32_t gives negative sizes a defined bit pattern: -1 becomes four ff
// bytes.
void put32(std::string& s, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) s += static_cast<char>((u >> (8 * i)) & 0xff);
}

// The magic and four fields of 4 bytes make 20 bytes, the offset where the palette or cell data
// begins. Sizes are not checked, so the tests can also build invalid headers with it.
std::string texmap_header(int32_t width, int32_t height, int32_t depth, int32_t bpp) {
    std::string s = "TEX\x1a";
    put32(s, width);
    put32(s, height);
    put32(s, depth);
    put32(s, bpp);
    return s;
}

TexMapHandle read_bytes(const std::string& bytes) {
    // The directory object is destroyed on return, so the map handed back must not depend on the
    // file any longer.
    TempDir dir;
    dir.write("map.tex", bytes);
    return texmap_read(dir.file("map.tex"));
}

// A 2 x 2 x 2 map, 24 bits: stride 8, cell (x, y, z) has blue 10z+5y+x+1,
// green 100 + that and red 200 + that.
std::string cube24() {
    std::string s = texmap_header(2, 2, 2, 24);
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                int v = 10 * z + 5 * y + x + 1;
                s += static_cast<char>(v);
                s += static_cast<char>(100 + v);
                s += static_cast<char>(200 + v);
            }
            // Two cells of 3 bytes fill 6, so 2 more complete the stride of 8.
            s += std::string(2, '\0');  // pad the row to 8 bytes
        }
    }
    return s;
}

}  // namespace

TEST(TexMap, ReadsA24BitCubeWhoseDataStartsAtOffset20) {
    std::string bytes = cube24();
    ASSERT_EQ(bytes.size(), 20u + 32u);
    // Cell (1, 1, 1) lies 1 * 16 bytes per plane + 1 * 8 per row + 1 * 3 per cell = 27 bytes into
    // the data, and its blue is 10 + 5 + 1 + 1 = 17.
    EXPECT_EQ(static_cast<unsigned char>(bytes[20 + 27]), 17);  // cell (1, 1, 1), blue
    TexMapHandle m = read_bytes(bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->stride, 8);
    // The reader must keep no handle of its own, or the map would outlive its last user.
    EXPECT_EQ(m.use_count(), 1);
    EXPECT_EQ(texmap_width(m.get()), 2);
    EXPECT_EQ(texmap_height(m.get()), 2);
    EXPECT_EQ(texmap_depth(m.get()), 2);
    unsigned char r, g, b;
    texmap_get_voxel(m.get(), 1, 1, 1, r, g, b);
    EXPECT_EQ(b, 17);
    EXPECT_EQ(g, 117);
    EXPECT_EQ(r, 217);
    texmap_get_voxel(m.get(), 0, 1, 0, r, g, b);
    EXPECT_EQ(b, 6);
}

TEST(TexMap, PaletteEntriesAreBlueGreenRed) {
    std::string s = texmap_header(3, 1, 1, 8);
    for (int i = 0; i < 256; ++i) {
        s += static_cast<char>(i);          // blue
        s += static_cast<char>(255 - i);    // green
        s += static_cast<char>(i / 2);      // red
        s += '\x7f';                        // unused
    }
    // Three one-byte indices and a padding byte. The explicit length is needed because the literal
    // contains zero bytes, at which the string would otherwise end.
    s += std::string("\x00\x10\xff\x00", 4);
    TexMapHandle m = read_bytes(s);
    ASSERT_NE(m, nullptr);
    unsigned char r, g, b;
    texmap_get_voxel(m.get(), 1, 0, 0, r, g, b);
    // Cell 1 holds index 0x10, or 16, whose entry has blue 16, green 255 - 16 = 239 and red 16 / 2
    // = 8. Three different values expose a wrong channel order.
    EXPECT_EQ(b, 0x10);
    EXPECT_EQ(g, 255 - 0x10);
    EXPECT_EQ(r, 0x08);
}

TEST(TexMap, OneBitRowsOfWidth33TakeEightBytes) {
    std::string s = texmap_header(33, 1, 2, 1);
    s += std::string("\x00\x00\x00\x00\xff\xff\xff\x00", 8);  // 0 black, 1 white
    s += std::string(8, '\0');                                // plane 0
    // 33 bits need 5 bytes, padded to 8. Cell 32 is the first bit of byte 4, and bits count from
    // the high end, so 0x80 sets that cell alone.
    s += std::string("\x00\x00\x00\x00\x80\x00\x00\x00", 8);  // plane 1
    TexMapHandle m = read_bytes(s);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->stride, 8);
    unsigned char r, g, b;
    texmap_get_voxel(m.get(), 32, 0, 1, r, g, b);
    EXPECT_EQ(r, 255);
    // The cell just before, the low bit of byte 3, must stay black, and so must cell 32 in plane
    // 0. These catch a wrong bit order or plane offset.
    texmap_get_voxel(m.get(), 31, 0, 1, r, g, b);
    EXPECT_EQ(r, 0);
    texmap_get_voxel(m.get(), 32, 0, 0, r, g, b);
    EXPECT_EQ(r, 0);
}

TEST(TexMap, FourBitCellsUseHighNibbleFirst) {
    std::string s = texmap_header(3, 1, 1, 4);
    // Each entry's blue equals its own index, so the blue read back names the palette entry that
    // was used.
    for (int i = 0; i < 16; ++i) s += std::string{static_cast<char>(i), 0, 0, 0};
    // 0x3c holds cells 0 and 1 as 3 and 12, and the high half of 0x50 holds cell 2 as 5. The low
    // half and the two zero bytes are padding.
    s += std::string("\x3c\x50\x00\x00", 4);
    TexMapHandle m = read_bytes(s);
    ASSERT_NE(m, nullptr);
    unsigned char r, g, b;
    int want[] = {3, 12, 5};
    for (int x = 0; x < 3; ++x) {
        texmap_get_voxel(m.get(), x, 0, 0, r, g, b);
        EXPECT_EQ(b, want[x]) << x;
    }
}

TEST(TexMap, BadHeadersAndShortFilesAreRefused) {
    // A full 8-bit palette is 256 entries of 4 bytes. The case cut to 1021 bytes ends after the
    // first byte of the last entry.
    std::string palette8(1024, '\x01');
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic with 0x1b", "TEX\x1b" + cube24().substr(4)},
        {"no file contents", ""},
        {"bits per cell 2", texmap_header(1, 1, 1, 2) + std::string(8, '\0')},
        {"bits per cell 32", texmap_header(1, 1, 1, 32) + std::string(8, '\0')},
        {"ends inside the 8-bit palette", texmap_header(1, 1, 1, 8) + palette8.substr(0, 1021)},
        {"ends inside the cell data", cube24().substr(0, cube24().size() - 1)},
        {"zero width", texmap_header(0, 1, 1, 24) + std::string(4, '\0')},
        {"negative height", texmap_header(1, -1, 1, 24) + std::string(4, '\0')},
        {"zero depth", texmap_header(1, 1, 0, 24) + std::string(4, '\0')},
        {"a billion billion cells in 30 bytes",
         texmap_header(100000, 100000, 100000, 24) + std::string(10, '\0')},
        {"stride beyond an int", texmap_header(0x7fffffff, 1, 1, 24) + std::string(10, '\0')},
        {"product beyond 64 bits",
         texmap_header(0x7fffffff, 0x7fffffff, 0x7fffffff, 24) + std::string(10, '\0')},
    };
    // The oversized headers target the size arithmetic: a width of 0x7fffffff at 3 bytes per cell
    // is 6,442,450,941 bytes, beyond an int, and three such sizes multiply to about 2 to the power
    // 93, beyond 64 bits. A product that wrapped round could look small enough to match the short
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_bytes(c.bytes), nullptr);
    }
    // Every prefix of a good file is refused too, header fields included.
    std::string good = cube24();
    // Runs from the empty file to one byte short of the full 52, so a cut at any point in the
    // magic, the sizes or the cells is tried.
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(read_bytes(good.substr(0, n)), nullptr);
    }
}

TEST(TexMap, BytesAfterTheCellsAreIgnored) {
    // The file size is a lower limit only: extra bytes after the last row must not cause a
    // refusal.
    TexMapHandle m = read_bytes(cube24() + "trailing");
    ASSERT_NE(m, nullptr);
}

TEST(TexMap, MissingFileIsRefused) {
    TempDir dir;
    EXPECT_EQ(texmap_read(dir.file("nothing.tex")), nullptr);
    // A directory exists and on Linux can even be opened for reading, so the refusal must not rest
    // on a failed open alone.
    EXPECT_EQ(texmap_read(dir.path()), nullptr);
}

TEST(TexMap, SharedMapSurvivesOneRelease) {
    TexMapHandle m = read_bytes(cube24());
    ASSERT_NE(m, nullptr);
    TexMapHandle shared = m;
    EXPECT_EQ(shared.get(), m.get());
    // Drops one of two owners. The count returns to 1 and cell (0, 0, 0) must still read its blue
    // of 1, which shows that the data was not freed.
    shared.reset();
    EXPECT_EQ(m.use_count(), 1);
    unsigned char r, g, b;
    texmap_get_voxel(m.get(), 0, 0, 0, r, g, b);
    EXPECT_EQ(b, 1);
    m.reset();  // the sanitizer build reports a leak or a double free
}
