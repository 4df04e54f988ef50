#include "render/following_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cli/cli_runner.h"

namespace {

BitmapHandle striped(int width, int height, int shade) {
    BitmapHandle b = bitmap_new(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap_set_pixel(b.get(), x, y, static_cast<unsigned char>(x * 9 + shade),
                             static_cast<unsigned char>(y * 13), static_cast<unsigned char>(shade));
    return b;
}

size_t entries(const TempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
}

// A render that fails after the writer started (before any row, part way,
// or with every row done) leaves the earlier file of the name as it was and
// nothing else behind. The bitmap is released first, as a failing render
// frees its own: the writer must not read freed rows.
TEST(FollowingWriter, AFailedRenderKeepsTheEarlierFile) {
    for (const char* name : {"a.png", "b.bmp", "c.tga,rle=1", "d.ppm", "e.jpg", "f.tif"}) {
        for (int rows_done : {0, 5, 12}) {
            SCOPED_TRACE(testing::Message() << name << ", rows done " << rows_done);
            TempDir dir;
            ASSERT_EQ(bitmap_write(striped(9, 12, 50).get(), split_file_spec(dir.file(name))), 1);
            const std::string file = std::string(name).substr(0, std::string(name).find(','));
            std::string before = dir.read(file);
            {
                BitmapHandle b = striped(9, 12, 200);
                FollowingWriter writer(dir.file(name));
                PixoRowGate* gate = writer.start(b);
                ASSERT_NE(gate, nullptr);
                for (int k = 0; k < rows_done; ++k) gate->finish(gate->top_down() ? 11 - k : k);
                b.reset();
            }
            EXPECT_TRUE(dir.read(file) == before);
            EXPECT_EQ(entries(dir), 1u);
        }
    }
}

// A finished render commits the file, with the name cut at its comma.
TEST(FollowingWriter, AFinishedRenderWritesTheFile) {
    TempDir dir;
    BitmapHandle b = striped(9, 12, 100);
    ASSERT_EQ(bitmap_write(b.get(), split_file_spec(dir.file("x.tga"))), 1);
    FollowingWriter writer(dir.file("y.tga,rle=0"));
    PixoRowGate* gate = writer.start(b);
    ASSERT_NE(gate, nullptr);
    for (int y = 0; y < 12; ++y) gate->finish(y);
    EXPECT_FALSE(dir.exists("y.tga"));
    EXPECT_TRUE(writer.finish(b.get()));
    EXPECT_EQ(writer.name(), dir.file("y.tga"));
    EXPECT_TRUE(dir.read("x.tga") == dir.read("y.tga"));
}

// A pipe is written after the render: opening it waits for a reader, and a
// render that fails (the writer dropped unfinished) must not wait at all.
TEST(FollowingWriter, APipeIsLeftAloneUntilTheRenderSucceeds) {
    TempDir dir;
    std::string pipe = dir.file("out.ppm");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    BitmapHandle b = striped(4, 3, 0);
    {
        FollowingWriter writer(pipe + ",x");
        EXPECT_EQ(writer.start(b), nullptr);
    }
}

}  // namespace
