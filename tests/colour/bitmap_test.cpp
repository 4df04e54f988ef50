/*
 * Checks bitmaps in memory first, then their way to disk and back. The memory tests fix the row
 * stride, the bit and byte order of pixels at each depth, and shared ownership through the handle.
 * The file tests pass names through split_file_spec, which separates the options, and then to
 * bitmap_write, which gives 1 or 0, or bitmap_read, which gives a handle or null. Several of them
 * list the temporary folder afterwards, because a failed write must leave neither a partial file
 * nor a changed one.
 */
#include "colour/bitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "cli/cli_runner.h"

namespace {

// A bitmap of the given depth with zeroed rows, built by hand.
BitmapHandle make_bitmap(int width, int height, int bpp) {
    // The stride has to be set before the rows are allocated, since it gives their size.
    // make_unique zeroes the array, so a test only sets the bits it wants to find.
    BitmapHandle b = std::make_shared<Bitmap>();
    b->header.width = width;
    b->header.height = height;
    b->header.bpp = bpp;
    b->stride = bitmap_stride(width, bpp);
    b->data = std::make_unique<unsigned char[]>(static_cast<size_t>(b->stride) * height);
    return b;
}

// Lists bare file names in no fixed order, as directory_iterator promises none. The callers expect
// at most one entry, so they can compare without sorting.
std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) {
        names.push_back(e.path().filename().string());
    }
    return names;
}

}  // namespace

TEST(Bitmap, StrideRoundsRowsUpToFourBytes) {
    // Bits are first rounded up to whole bytes and then to a multiple of four: 33 pixels at 1 bit
    // need 5 bytes and take 8, and 3 pixels at 24 bits need 9 bytes and take 12.
    struct Case {
        int width, bpp, stride;
    } cases[] = {{3, 24, 12}, {33, 1, 8}, {1, 24, 4}, {1, 1, 4}, {32, 1, 4},
                 {8, 4, 4},   {9, 4, 8},  {5, 8, 8}, {4, 24, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.bpp));
        EXPECT_EQ(bitmap_stride(c.width, c.bpp), c.stride);
    }
}

TEST(Bitmap, NewOneByOneIsMidGrey) {
    BitmapHandle b = bitmap_new(1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->stride, 4);
    EXPECT_EQ(b->header.bpp, 24);
    EXPECT_EQ(b.use_count(), 1);
    // Three of these bytes are the pixel and the fourth is row padding, which must be filled as
    // well.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b->data[i], 128);
}

TEST(Bitmap, NewRefusesSizesThatCannotExist) {
    EXPECT_EQ(bitmap_new(0, 5), nullptr);
    EXPECT_EQ(bitmap_new(5, -1), nullptr);
    // One row of this width would need 6442450941 bytes, more than a 32-bit int can hold, so the
    // size must be refused and not wrapped round to a small one.
    EXPECT_EQ(bitmap_new(0x7fffffff, 0x7fffffff), nullptr);
}

TEST(Bitmap, PixelsAtEveryDepth) {
    unsigned char r, g, blue;
    BitmapHandle b = make_bitmap(12, 2, 1);
    b->palette[0][0] = 1;
    b->palette[1][0] = 200;
    b->palette[1][1] = 100;
    b->palette[1][2] = 50;
    b->data[b->stride + 1] = 0x40;  // row 1, x = 9 is bit 6 of byte 1
    bitmap_get_pixel(b.get(), 9, 1, r, g, blue);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 100);
    EXPECT_EQ(blue, 50);
    // The neighbouring pixel and the same column of row 0 must still give palette entry 0, which
    // would fail if the bits were counted from the low end or the row were ignored.
    bitmap_get_pixel(b.get(), 8, 1, r, g, blue);
    EXPECT_EQ(r, 1);
    bitmap_get_pixel(b.get(), 9, 0, r, g, blue);
    EXPECT_EQ(r, 1);
    b.reset();

    b = make_bitmap(3, 1, 4);
    b->palette[0xa][1] = 10;
    b->palette[0x5][1] = 5;
    b->palette[0x7][1] = 7;
    // The high half of a byte is the left pixel: 0xa5 gives entry 0xa for x = 0 and 0x5 for x = 1,
    // and 0x70 gives 0x7 for x = 2.
    b->data[0] = 0xa5;
    b->data[1] = 0x70;
    int want4[] = {10, 5, 7};
    for (int x = 0; x < 3; ++x) {
        bitmap_get_pixel(b.get(), x, 0, r, g, blue);
        EXPECT_EQ(g, want4[x]) << x;
    }
    b.reset();

    b = make_bitmap(2, 1, 8);
    b->palette[250][2] = 77;
    b->data[1] = 250;
    bitmap_get_pixel(b.get(), 1, 0, r, g, blue);
    EXPECT_EQ(blue, 77);
    b.reset();

    b = bitmap_new(3, 2);
    bitmap_set_pixel(b.get(), 2, 1, 10, 20, 30);
    // Pixel (2, 1) starts one stride down and 2 * 3 = 6 bytes along.
    const unsigned char* p = b->data.get() + b->stride + 6;
    EXPECT_EQ(p[0], 30);  // blue first
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    bitmap_get_pixel(b.get(), 2, 1, r, g, blue);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(blue, 30);
}

TEST(Bitmap, SharedBitmapSurvivesOneRelease) {
    BitmapHandle b = bitmap_new(2, 2);
    BitmapHandle shared = b;
    EXPECT_EQ(shared.get(), b.get());
    EXPECT_EQ(b.use_count(), 2);
    shared.reset();
    EXPECT_EQ(b.use_count(), 1);
    // The pixels must still be readable after the other handle has let go.
    EXPECT_EQ(b->data[0], 128);
    b.reset();  // the sanitizer build reports a leak or a double free
}

TEST(Bitmap, NameIsCutAtTheFirstComma) {
    TempDir dir;
    BitmapHandle b = bitmap_new(2, 2);
    // Everything after the first comma goes to pixo, the second comma too:
    // two valid options.
    const FileSpec name = split_file_spec(dir.file("a.png") + ",compression=9,compression=0");
    EXPECT_EQ(name.name, dir.file("a.png"));
    EXPECT_EQ(name.options, "compression=9,compression=0");
    EXPECT_EQ(bitmap_write(b.get(), name), 1);
    EXPECT_TRUE(dir.exists("a.png"));

    const FileSpec plain = split_file_spec(dir.file("a.png"));
    EXPECT_EQ(plain.name, dir.file("a.png"));
    EXPECT_EQ(plain.options, "");
    BitmapHandle back = bitmap_read(plain);
    ASSERT_NE(back, nullptr);
    back.reset();

    const FileSpec with_option = split_file_spec(dir.file("a.png") + ",compression=1");
    EXPECT_EQ(with_option.name, dir.file("a.png"));
    back = bitmap_read(with_option);
    EXPECT_NE(back, nullptr);
    back.reset();

    // The same file was read without trouble just above, so only the unknown option can make this
    // read fail.
    const FileSpec bad = split_file_spec(dir.file("a.png") + ",colours=2,compression=1");
    EXPECT_EQ(bad.name, dir.file("a.png"));
    EXPECT_EQ(bitmap_read(bad), nullptr);
}

TEST(Bitmap, NothingIsCreatedForTypesThatCannotHoldTheImage) {
    TempDir dir;
    BitmapHandle b = bitmap_new(2, 2);
    // The upper-case name must be refused like the lower-case one, and "a.png." ends in a dot, so
    // its extension is empty and not png.
    for (const char* name : {"a.gif", "a.GIF", "a.pgm", "a.pbm", "a.qqq", "noextension",
                             "a.png."}) {
        SCOPED_TRACE(name);
        std::string full = dir.file(name);
        EXPECT_EQ(bitmap_write(b.get(), split_file_spec(full)), 0);
    }
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(Bitmap, FormatsAreChosenByExtensionAlone) {
    TempDir dir;
    BitmapHandle b = bitmap_new(3, 3);
    std::string bmp = dir.file("pic.bmp");
    // A real BMP is copied under other names, so the content stays valid and only the extension
    // differs.
    ASSERT_EQ(bitmap_write(b.get(), split_file_spec(bmp)), 1);
    std::filesystem::copy_file(bmp, dir.file("pic.qqq"));
    std::filesystem::copy_file(bmp, dir.file("pic.png"));
    std::string qqq = dir.file("pic.qqq"), png = dir.file("pic.png");
    EXPECT_EQ(bitmap_read(split_file_spec(qqq)), nullptr);
    EXPECT_EQ(bitmap_read(split_file_spec(png)), nullptr);  // a BMP is no PNG
    std::string upper = dir.file("PIC.BMP");
    // copy_file fails if the target exists, so this step relies on a file system that tells
    // PIC.BMP from pic.bmp.
    std::filesystem::copy_file(bmp, upper);
    BitmapHandle back = bitmap_read(split_file_spec(upper));
    EXPECT_NE(back, nullptr);
}

TEST(Bitmap, FailedWriteKeepsTheEarlierFile) {
    TempDir dir;
    BitmapHandle small = bitmap_new(2, 2);
    std::string name = dir.file("keep.tga");
    ASSERT_EQ(bitmap_write(small.get(), split_file_spec(name)), 1);
    // The bytes are kept for comparison after both failures, because a file that merely still
    // exists could have been cut short.
    const std::string before = dir.read("keep.tga");

    // A bad option is found before anything is written; a Targa wider than
    // 65535 pixels fails in the middle of writing.
    BitmapHandle wide = bitmap_new(70000, 1);
    ASSERT_NE(wide, nullptr);
    std::string bad_option = dir.file("keep.tga") + ",rle=2";
    EXPECT_EQ(bitmap_write(small.get(), split_file_spec(bad_option)), 0);
    std::string too_wide = dir.file("keep.tga");
    EXPECT_EQ(bitmap_write(wide.get(), split_file_spec(too_wide)), 0);
    EXPECT_EQ(dir.read("keep.tga"), before);
    // Listing the folder also catches a temporary file left behind by the write that failed
    // midway.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"keep.tga"});

    // No earlier file: nothing at all is left.
    std::string fresh = dir.file("fresh.tga");
    EXPECT_EQ(bitmap_write(wide.get(), split_file_spec(fresh)), 0);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"keep.tga"});
}

TEST(Bitmap, WritesIntoAMissingFolderFail) {
    BitmapHandle b = bitmap_new(1, 1);
    std::string name = "/nonexistent-kessa-folder/out.png";
    EXPECT_EQ(bitmap_write(b.get(), split_file_spec(name)), 0);
}

TEST(Bitmap, TargetsThatAreNotRegularFilesAreWrittenDirectly) {
    TempDir dir;
    BitmapHandle b = bitmap_new(4, 4);
    // Replacing the target by a new file would turn the link into a regular file, or destroy the
    // device itself, so the checks below look at both and at the folder listing.
    std::filesystem::create_symlink("/dev/null", dir.file("null.ppm"));
    std::string name = dir.file("null.ppm");
    EXPECT_EQ(bitmap_write(b.get(), split_file_spec(name)), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("null.ppm")));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"null.ppm"});
}

TEST(Bitmap, WritingThroughALinkReplacesTheFileItNames) {
    TempDir dir;
    BitmapHandle b = bitmap_new(4, 4);
    std::string real = dir.file("real.bmp");
    ASSERT_EQ(bitmap_write(b.get(), split_file_spec(real)), 1);
    std::filesystem::create_symlink(dir.file("real.bmp"), dir.file("link.bmp"));
    // The second write must differ from the first: a new bitmap is 128 throughout, so reading back
    // 1 and 3 shows that the new content reached real.bmp through the link.
    bitmap_set_pixel(b.get(), 0, 0, 1, 2, 3);
    std::string link = dir.file("link.bmp");
    ASSERT_EQ(bitmap_write(b.get(), split_file_spec(link)), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.bmp")));
    std::string again = dir.file("real.bmp");
    BitmapHandle back = bitmap_read(split_file_spec(again));
    ASSERT_NE(back, nullptr);
    unsigned char r, g, blue;
    bitmap_get_pixel(back.get(), 0, 0, r, g, blue);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(blue, 3);
}

TEST(Bitmap, ReadFailsWithoutAFile) {
    TempDir dir;
    std::string missing = dir.file("missing.png");
    EXPECT_EQ(bitmap_read(split_file_spec(missing)), nullptr);
    // The folder has a readable type's extension, so the read gets past the choice of format and
    // has to fail on the folder itself.
    std::filesystem::create_directory(dir.file("folder.png"));
    std::string folder = dir.file("folder.png");
    EXPECT_EQ(bitmap_read(split_file_spec(folder)), nullptr);
    dir.write("empty.bmp", "");
    std::string empty = dir.file("empty.bmp");
    EXPECT_EQ(bitmap_read(split_file_spec(empty)), nullptr);
}
