// kessa-texmap from outside: slices stacked into maps that texmap_read reads
// back cell for cell, a render that finds the slice colours, the noise form,
// every way it can fail leaving no file behind, and the files around the
// map: permissions kept and links followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "colour/texmap.h"

namespace {

namespace fs = std::filesystem;

// Pictures are drawn from a seeded number generator, encoded as BMP files and handed to the tool,
// and the map it writes is read back and compared with the pictures still in memory. The generator
// is passed by reference through the palette and picture builders, so the order of those calls
// decides every colour. Row 0 is the bottom row throughout, which lets pictures, files and map
// cells share one y. The tests after the first ones need no pictures or use them only as input,
// and look at messages, modes and what is left in the folder.
struct Rgb8 {
    unsigned char r, g, b;
    bool operator==(const Rgb8&) const = default;
};

// A picture to write as a BMP: indexed (bpp 1, 4 or 8, with its palette) or
// 24-bit; pixel (x, y) with row 0 the bottom row.
struct Picture {
    // The depth bpp decides which of the vectors below is read, and that one needs width * height
    // entries; the other may stay empty.
    int width, height, bpp;
    std::vector<Rgb8> palette;  // 2^bpp entries when indexed
    std::vector<int> index;     // by y * width + x, indexed pictures
    std::vector<Rgb8> colour;   // by y * width + x, 24-bit pictures

    // Indexed pictures take two steps, pixel to index to palette entry. In a picture 5 wide, (2,
    // 1) is element 7. Nothing checks the range, so x and y must lie inside the picture.
    Rgb8 at(int x, int y) const {
        size_t i = static_cast<size_t>(y * width + x);
        return bpp == 24 ? colour[i] : palette[static_cast<size_t>(index[i])];
    }
};

// Low byte first, as BMP wants whatever the machine's own order: 1078, or 0x436, becomes 36 04 00
// 00.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// Also low byte first; bits above the sixteenth are dropped.
void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Pixels and palette are built before the header, because the header states their sizes and where
// the pixels start.
std::string bmp_bytes(const Picture& p) {
    // Rows are padded to whole groups of four bytes. At 1 bit a width of 33 gives (33 + 31) / 32 =
    // 2 groups, so 8 bytes; at 24 bits a width of 3 needs 9 bytes and takes 12.
    const int stride = ((p.width * p.bpp + 31) / 32) * 4;
    std::string pixels;
    for (int y = 0; y < p.height; ++y) {  // BMP rows run bottom-up too
        // Starting from zeros gives clean padding and lets the packed depths below build up a byte
        // with |=.
        std::string row(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < p.width; ++x) {
            size_t i = static_cast<size_t>(y * p.width + x);
            switch (p.bpp) {
                // The leftmost pixel is the highest bit: x = 9 goes into byte 1, shifted by 6.
                case 1: row[x / 8] |= static_cast<char>(p.index[i] << (7 - x % 8)); break;
                // Even x takes the high half of the byte and odd x the low half, so x = 2 and x =
                // 3 share byte 1.
                case 4: row[x / 2] |= static_cast<char>(x % 2 == 0 ? p.index[i] << 4 : p.index[i]); break;
                case 8: row[x] = static_cast<char>(p.index[i]); break;
                default:
                    // BMP stores blue first, both here and in the palette.
                    row[3 * x] = static_cast<char>(p.colour[i].b);
                    row[3 * x + 1] = static_cast<char>(p.colour[i].g);
                    row[3 * x + 2] = static_cast<char>(p.colour[i].r);
            }
        }
        pixels += row;
    }
    // Four bytes an entry, the last unused. A 24-bit picture has no entries, so its pixels follow
    // the header at once.
    std::string palette;
    for (const Rgb8& c : p.palette) {
        palette.push_back(static_cast<char>(c.b));
        palette.push_back(static_cast<char>(c.g));
        palette.push_back(static_cast<char>(c.r));
        palette.push_back('\0');
    }
    // File header, info header and palette come before the pixels: with 256 entries 54 + 1024 =
    // 1078, without a palette 54.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
    std::string s = "BM";
    put32(s, offset + static_cast<uint32_t>(pixels.size()));
    put32(s, 0);
    put32(s, offset);
    // The info header starts with its own length, so exactly 40 bytes must be put from here to the
    // last call.
    put32(s, 40);
    put32(s, static_cast<uint32_t>(p.width));
    // A positive height marks the rows as bottom-up, matching the order they were appended in.
    put32(s, static_cast<uint32_t>(p.height));
    put16(s, 1);
    put16(s, static_cast<unsigned>(p.bpp));
    put32(s, 0);
    put32(s, static_cast<uint32_t>(pixels.size()));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, static_cast<uint32_t>(p.palette.size()));
    put32(s, 0);
    return s + palette + pixels;
}

// A small, fixed, varied sequence.
struct Numbers {
    // The seed at first. Equal seeds give equal sequences, so a failure comes back the same on
    // every run.
    uint32_t state;
    unsigned next() {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on.
        state = state * 1664525u + 1013904223u;
        // The top eight bits, 0 to 255; in this kind of generator the low bits repeat after short
        // periods.
        return state >> 24;
    }
};

// Takes two numbers from n for each entry, so 512 at 8 bits. The values in the braces are
// evaluated left to right, which keeps the sequence the same with any compiler.
std::vector<Rgb8> make_palette(int bpp, Numbers& n) {
    std::vector<Rgb8> palette;
    for (int i = 0; i < (1 << bpp); ++i)
        palette.push_back({static_cast<unsigned char>(n.next()), static_cast<unsigned char>(n.next()),
                           static_cast<unsigned char>(i)});  // blue tells entries apart
    return palette;
}

// At 24 bits the palette is not used to choose colours and may be empty. At other depths it must
// have entries, because the index is taken modulo its size; 2, 16 and 256 entries all divide 256,
// so no index is favoured.
Picture make_picture(int width, int height, int bpp, const std::vector<Rgb8>& palette, Numbers& n) {
    Picture p{width, height, bpp, palette, {}, {}};
    for (int i = 0; i < width * height; ++i) {
        if (bpp == 24)
            p.colour.push_back({static_cast<unsigned char>(n.next()), static_cast<unsigned char>(n.next()),
                                static_cast<unsigned char>(n.next())});
        else
            p.index.push_back(static_cast<int>(n.next() % palette.size()));
    }
    return p;
}

CliResult run_texmap(const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(KESSA_TEXMAP_BINARY, dir, args);
}

// Writes the pictures as s0.bmp, s1.bmp, ... and makes m.tex of them.
std::vector<std::string> write_slices(const TempDir& dir, const std::vector<Picture>& slices) {
    // The map's name comes first and the slices follow in z order. Only these arguments are
    // returned: the caller runs the tool with them.
    std::vector<std::string> args = {"m.tex"};
    for (size_t z = 0; z < slices.size(); ++z) {
        std::string name = "s" + std::to_string(z) + ".bmp";
        dir.write(name, bmp_bytes(slices[z]));
        args.push_back(name);
    }
    return args;
}

// Slice z in the list must be plane z of the map. ASSERT_EQ leaves only this function, at the
// first wrong cell, so the caller carries on after it.
void expect_cells(const TexMap* m, const std::vector<Picture>& slices) {
    for (size_t z = 0; z < slices.size(); ++z)
        for (int y = 0; y < slices[z].height; ++y)
            for (int x = 0; x < slices[z].width; ++x) {
                Rgb8 got;
                texmap_get_voxel(m, x, y, static_cast<int>(z), got.r, got.g, got.b);
                ASSERT_EQ(got, slices[z].at(x, y)) << "cell " << x << " " << y << " " << z;
            }
}

}  // namespace

TEST(TexmapTool, RoundTripsEveryDepthWidthAndPlaneCount) {
    // One generator runs through all 36 combinations, so each gets pictures of its own.
    Numbers n{7};
    for (int bpp : {1, 4, 8, 24})
        for (int width : {1, 3, 33})
            for (int depth : {1, 2, 5}) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " width " + std::to_string(width) +
                             " depth " + std::to_string(depth));
                // All slices of a map get the same palette, which is what lets the tool keep the
                // indexed depth instead of going to 24 bits.
                const std::vector<Rgb8> palette = bpp == 24 ? std::vector<Rgb8>{} : make_palette(bpp, n);
                std::vector<Picture> slices;
                for (int z = 0; z < depth; ++z) slices.push_back(make_picture(width, 3, bpp, palette, n));
                TempDir dir;
                CliResult r = run_texmap(dir, write_slices(dir, slices));
                // The error text is compared before the status, so a failing run shows its
                // message.
                ASSERT_EQ(r.err, "");
                ASSERT_EQ(r.status, 0);
                TexMapHandle m = texmap_read(dir.file("m.tex"));
                ASSERT_TRUE(m);
                EXPECT_EQ(m->bpp, bpp);  // a shared palette is kept
                EXPECT_EQ(m->width, width);
                EXPECT_EQ(m->height, 3);
                EXPECT_EQ(m->depth, depth);
                expect_cells(m.get(), slices);
                // The file holds header, palette and cells, nothing more.
                const int stride = ((width * bpp + 31) / 32) * 4;
                // Four bytes for each of 2^bpp entries: 64 at 4 bits, 1024 at 8.
                const size_t palette_bytes = bpp == 24 ? 0 : (size_t{4} << bpp);
                // 20 is the header. For 4 bits, width 33 and depth 5 the row takes 20 bytes, so
                // the file must have 20 + 64 + 20 * 3 * 5 = 384.
                EXPECT_EQ(fs::file_size(dir.file("m.tex")),
                          20 + palette_bytes + static_cast<size_t>(stride * 3 * depth));
            }
}

// Slices that do not share one palette give 24-bit cells of the same colours.
TEST(TexmapTool, UnsharedPalettesGiveTwentyFourBits) {
    Numbers n{11};
    // Drawn one after another from the same generator, so p8 and other8 differ in red and green
    // although their blue values match entry for entry.
    const std::vector<Rgb8> p8 = make_palette(8, n), other8 = make_palette(8, n), p4 = make_palette(4, n);
    struct Mix {
        const char* name;
        std::vector<Picture> slices;
        // The depth expected of the map, not that of the slices.
        int bpp;
    };
    // Starts as a different palette and then takes over p8's entry for each index that picture a
    // uses. With 10 pixels that is at most 10 of the 256 entries, so the two palettes agree where
    // it matters and differ elsewhere.
    std::vector<Rgb8> same_used = other8;
    Picture a = make_picture(5, 2, 8, p8, n);
    for (int i : a.index) same_used[static_cast<size_t>(i)] = p8[static_cast<size_t>(i)];
    // The last mix reuses a.index with the patched palette, so both slices show the same colours
    // and the map may stay at 8 bits.
    const std::vector<Mix> mixes = {
        {"two palettes", {make_picture(5, 2, 8, p8, n), make_picture(5, 2, 8, other8, n)}, 24},
        {"4 and 8 bits", {make_picture(5, 2, 4, p4, n), make_picture(5, 2, 8, p8, n)}, 24},
        {"indexed and 24 bits", {make_picture(5, 2, 8, p8, n), make_picture(5, 2, 24, {}, n)}, 24},
        // Entries no slice uses may differ.
        {"palettes equal where used", {a, Picture{5, 2, 8, same_used, a.index, {}}}, 8},
    };
    for (const Mix& mix : mixes) {
        SCOPED_TRACE(mix.name);
        TempDir dir;
        CliResult r = run_texmap(dir, write_slices(dir, mix.slices));
        ASSERT_EQ(r.err, "");
        TexMapHandle m = texmap_read(dir.file("m.tex"));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->bpp, mix.bpp);
        expect_cells(m.get(), mix.slices);
    }
}

// A 1x1 planar render looks straight along its forward vector, so a camera
// over each cell centre sees that cell through an ambient-only surface.
TEST(TexmapTool, RenderFindsSliceColours) {
    Numbers n{3};
    const std::vector<Rgb8> palette = make_palette(8, n);
    std::vector<Picture> slices = {make_picture(3, 2, 8, palette, n), make_picture(3, 2, 8, palette, n)};
    TempDir dir;
    ASSERT_EQ(run_texmap(dir, write_slices(dir, slices)).status, 0);
    // White ambient light and the ambient factor of 1 below leave the texture colour unscaled, so
    // the image can be compared with the slice exactly.
    std::string scene = "set_ambient rgb(1,1,1)\nset_attenuation 1 1\n";
    // The two surfaces differ only in the third number given to col_field3d; the checks below
    // expect s0 to show slice 0 and s1 slice 1.
    for (int z = 0; z < 2; ++z) {
        std::string c = "col_field3d(0,0," + std::to_string(z) + ",\"m.tex\")";
        scene += "set_surf s" + std::to_string(z) + " surf(1,0,0,0," + c + "," + c + ",1,1)\n";
    }
    // Twelve renders of one pixel each. For x = 2, y = 1, z = 1 the camera stands at (2.5, 1.5,
    // -5), looks along +z, meets the face at z = 0.5 in the middle of the cell and writes
    // c211.ppm.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                scene += "render z_gt(0.5, s" + std::to_string(z) + ") xyz(" + std::to_string(x) +
                         ".5," + std::to_string(y) + ".5,-5) xyz(0,0,1) xyz(0,1,0) 0.1 0.1 1 1 1 0 \"c" +
                         std::to_string(x) + std::to_string(y) + std::to_string(z) + ".ppm\"\n";
    dir.write("t.scn", scene);
    CliResult r = run_kessa(dir, {"t.scn"});
    ASSERT_EQ(r.err, "");
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Must be put together in the same order, x, y, z, as in the scene text.
                std::string name = dir.file("c" + std::to_string(x) + std::to_string(y) + std::to_string(z) + ".ppm");
                BitmapHandle b = bitmap_read(split_file_spec(name));
                ASSERT_NE(b, nullptr) << name;
                Rgb8 got;
                bitmap_get_pixel(b.get(), 0, 0, got.r, got.g, got.b);
                EXPECT_EQ(got, slices[static_cast<size_t>(z)].at(x, y)) << x << " " << y << " " << z;
            }
}

TEST(TexmapTool, NoiseIsDeterministicAndSpansItsColours) {
    TempDir dir;
    // Everything but the output name: width 16, height 8, depth 4, size 4 and seed 42, then the
    // options.
    const std::vector<std::string> args = {"--noise", "16", "8", "4", "4", "42", "--octaves", "3",
                                           "--from", "10,20,30", "--to", "200,150,100"};
    // The tail is taken by value, so putting the output name in front leaves args as it was for
    // the next call. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    auto make = [&](const std::string& out, std::vector<std::string> tail) {
        tail.insert(tail.begin(), out);
        CliResult r = run_texmap(dir, tail);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        return dir.read(out);
    };
    const std::string a = make("a.tex", args);
    // The same arguments under another file name must give the same bytes.
    EXPECT_EQ(make("b.tex", args), a);
    std::vector<std::string> reseeded = args;
    // Element 5 is the seed, counting --noise as element 0.
    reseeded[5] = "43";
    EXPECT_NE(make("c.tex", reseeded), a);
    TexMapHandle m = texmap_read(dir.file("a.tex"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bpp, 24);
    EXPECT_EQ(m->width, 16);
    EXPECT_EQ(m->height, 8);
    EXPECT_EQ(m->depth, 4);
    // Every cell lies between the two colours, and the lowest and highest
    // cells are those colours.
    bool from_met = false, to_met = false;
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                Rgb8 c;
                texmap_get_voxel(m.get(), x, y, z, c.r, c.g, c.b);
                // Each channel of the first colour is below that of the second, so plain lower and
                // upper bounds will do.
                EXPECT_TRUE(c.r >= 10 && c.r <= 200 && c.g >= 20 && c.g <= 150 && c.b >= 30 && c.b <= 100);
                // All three channels must match in one cell; meeting the end values in different
                // cells does not count.
                from_met = from_met || c == Rgb8{10, 20, 30};
                to_met = to_met || c == Rgb8{200, 150, 100};
            }
    EXPECT_TRUE(from_met);
    EXPECT_TRUE(to_met);
}

// Each failure: one line, status 1, no new file, and an earlier map intact.
TEST(TexmapTool, FailuresLeaveNoFile) {
    Numbers n{5};
    const std::vector<Rgb8> palette = make_palette(8, n);
    // The two pictures differ only in width, 4 against 3, for the case of unequal sizes.
    const std::string small = bmp_bytes(make_picture(4, 4, 8, palette, n));
    const std::string narrow = bmp_bytes(make_picture(3, 4, 8, palette, n));
    // Not a valid map on purpose: it only has to come back byte for byte.
    const std::string earlier = "an earlier file";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // Messages name a slice without its options, so "junk.bmp,x=1" is reported as junk.bmp. On
    // Linux /dev/full opens normally and then refuses every write as if the disk were full, which
    // reaches a failure later than a bad path does.
    const std::vector<Case> cases = {
        {"unequal sizes", {"m.tex", "a.bmp", "narrow.bmp"},
         "kessa-texmap: slice narrow.bmp is 3x4, not 4x4 like a.bmp\n"},
        {"no slice", {"m.tex"},
         "kessa-texmap: no slices given; usage: kessa-texmap OUT.tex SLICE... | kessa-texmap "
         "OUT.tex --noise W H D SIZE SEED [--octaves N] [--from R,G,B] [--to R,G,B]\n"},
        {"missing slice", {"m.tex", "a.bmp", "missing.png"}, "kessa-texmap: unable to read bitmap missing.png\n"},
        {"unreadable slice", {"m.tex", "a.bmp", "junk.bmp,x=1"}, "kessa-texmap: unable to read bitmap junk.bmp\n"},
        {"unwritable output", {"none/m.tex", "a.bmp"}, "kessa-texmap: unable to write none/m.tex\n"},
        {"output is a folder", {"sub", "a.bmp"}, "kessa-texmap: unable to write sub\n"},
        {"output that fills up", {"/dev/full", "a.bmp"}, "kessa-texmap: unable to write /dev/full\n"},
        {"picture given as the output", {"a.bmp", "narrow.bmp"},
         "kessa-texmap: a.bmp names a picture, not a texture map; the map's name comes first\n"},
        {"bad noise size", {"m.tex", "--noise", "4", "4", "4", "0", "1"},
         "kessa-texmap: bad size 0, not a number above 0\n"},
        {"bad noise width", {"m.tex", "--noise", "4x", "4", "4", "2", "1"},
         "kessa-texmap: bad width 4x, not a whole number from 1 to 65536\n"},
        {"bad colour", {"m.tex", "--noise", "4", "4", "4", "2", "1", "--to", "1,2"},
         "kessa-texmap: bad --to colour 1,2, not R,G,B with each from 0 to 255\n"},
        {"noise too large", {"m.tex", "--noise", "65536", "65536", "65536", "2", "1"},
         "kessa-texmap: a map of 65536x65536x65536 cells is too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case runs twice, since having no map and having one to preserve are separate
        // promises.
        for (bool with_earlier : {false, true}) {
            TempDir dir;
            dir.write("a.bmp", small);
            dir.write("narrow.bmp", narrow);
            // Begins with the BMP signature but holds no header, so it fails on its contents,
            // unlike missing.png, which is not there at all.
            dir.write("junk.bmp", "BM not really");
            fs::create_directory(dir.file("sub"));
            if (with_earlier) dir.write("m.tex", earlier);
            CliResult r = run_texmap(dir, c.args);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            if (with_earlier) {
                EXPECT_EQ(dir.read("m.tex"), earlier);
            } else {
                EXPECT_FALSE(dir.exists("m.tex"));
            }
            // Matters most where a.bmp is given as the output: the picture must survive the
            // mistake.
            EXPECT_EQ(dir.read("a.bmp"), small);
            // Nothing else is left behind, temporary files included.
            size_t count = 0;
            for (const auto& e : fs::directory_iterator(dir.path())) count += e.exists();
            // The four are a.bmp, narrow.bmp, junk.bmp and the folder sub; m.tex makes the fifth.
            EXPECT_EQ(count, with_earlier ? 5u : 4u);
        }
    }
}

// A map written over an existing one replaces it whole.
TEST(TexmapTool, ReplacesAnEarlierMap) {
    TempDir dir;
    // Three bytes, shorter than a map's header, so a map that reads back afterwards has to be the
    // new one.
    dir.write("m.tex", "old");
    ASSERT_EQ(run_texmap(dir, {"m.tex", "--noise", "2", "2", "2", "1", "9"}).status, 0);
    TexMapHandle m = texmap_read(dir.file("m.tex"));
    EXPECT_TRUE(m);
}

// The map goes through the same writer as images: an earlier file's mode is
// kept, a new one gets the umask's, and a link has the file it leads to
// written, even one not there yet, and stays a link.
TEST(TexmapTool, KeepsPermissionsAndFollowsLinks) {
    struct Case {
        const char* name;
        mode_t earlier_mode;  // of an earlier m.tex; 0: none
        bool link;            // m.tex is a link to made.tex, which does not exist yet
        // Decides the mode of a new file: 0666 without the bits of 022 is 0644, and without those
        // of 077 it is 0600.
        mode_t mask;
        // The plain file that must hold the map afterwards, which for a link is its target.
        const char* written;
        mode_t mode;
    };
    // An earlier file of mode 0444 cannot be opened for writing by an ordinary user, so that row
    // asks for the map to be replaced all the same and the mode carried over.
    const Case cases[] = {
        {"earlier map of mode 0640", 0640, false, 022, "m.tex", 0640},
        {"earlier map of mode 0444", 0444, false, 022, "m.tex", 0444},
        {"new map under umask 077", 0, false, 077, "m.tex", 0600},
        {"link to a map not made yet", 0, true, 022, "made.tex", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.earlier_mode != 0) {
            // Written before chmod, because a file of mode 0444 might refuse it afterwards. chmod
            // sets the mode exactly, whatever the umask.
            dir.write("m.tex", "old");
            ASSERT_EQ(chmod(dir.file("m.tex").c_str(), c.earlier_mode), 0);
        }
        if (c.link) {
            ASSERT_EQ(symlink("made.tex", dir.file("m.tex").c_str()), 0);
        }
        // The umask belongs to the whole process and is inherited by the program started. It is
        // put back straight after the run, before an ASSERT could leave the test with it changed.
        mode_t before = umask(c.mask);
        CliResult r = run_texmap(dir, {"m.tex", "--noise", "2", "2", "2", "1", "9"});
        umask(before);
        ASSERT_EQ(r.status, 0) << r.err;
        TexMapHandle m = texmap_read(dir.file(c.written));
        EXPECT_TRUE(m);
        struct stat st {};
        ASSERT_EQ(stat(dir.file(c.written).c_str(), &st), 0);
        // The mask removes the file type and leaves the permission bits together with the set-id
        // and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        // Checks both ways: a link must still be one, and a plain file must not have become one.
        EXPECT_EQ(fs::is_symlink(dir.file("m.tex")), c.link);
    }
}
