// Renders every scene of examples/ the way a user would, from a fresh copy of
// the folder, and checks each image it writes: present, readable, of the size
// its render statement asks for, and not a single flat colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"

namespace {

namespace fs = std::filesystem;

fs::path examples_dir() { return fs::path(kessa_source_dir()) / "examples"; }

std::vector<std::string> example_scenes() {
    std::vector<std::string> scenes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(examples_dir(), ec))
        if (entry.is_regular_file() && entry.path().extension() == ".scn")
            scenes.push_back(entry.path().filename().string());
    std::sort(scenes.begin(), scenes.end());
    return scenes;
}

// The scene text without its comments. The examples keep ";" out of their
// strings, so a comment simply runs from ";" to the end of the line.
std::string without_comments(const std::string& text) {
    std::string out;
    bool in_comment = false;
    for (char c : text) {
        if (c == ';') in_comment = true;
        if (c == '\n') in_comment = false;
        if (!in_comment) out.push_back(c);
    }
    return out;
}

struct ExpectedImage {
    std::string file;
    int width;
    int height;
};

// Every render statement of the examples ends in literal numbers for width,
// height, depth and type, then the file name; that tail gives the image.
std::vector<ExpectedImage> expected_images(const std::string& scene_text) {
    static const std::regex tail(R"re((\d+)\s+(\d+)\s+(-?\d+)\s+(\d+)\s+"([^"]*)")re");
    std::vector<ExpectedImage> images;
    for (std::sregex_iterator m(scene_text.begin(), scene_text.end(), tail), end; m != end; ++m)
        images.push_back({(*m)[5].str(), std::stoi((*m)[1].str()), std::stoi((*m)[2].str())});
    return images;
}

int count_renders(const std::string& scene_text) {
    static const std::regex word(R"(\brender\b)");
    return static_cast<int>(std::distance(
        std::sregex_iterator(scene_text.begin(), scene_text.end(), word), std::sregex_iterator()));
}

// Scenes, the include file, the bitmap and the texture map; never images
// that an earlier run may have left in the source folder.
void copy_example_inputs(const TempDir& dir) {
    for (const auto& entry : fs::directory_iterator(examples_dir())) {
        std::string ext = entry.path().extension().string();
        if (ext == ".scn" || ext == ".inc" || ext == ".bmp" || ext == ".tex")
            fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
    }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
    std::string name = fs::path(info.param).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class ExampleScene : public testing::TestWithParam<std::string> {};

TEST_P(ExampleScene, RendersItsImages) {
    const std::string scene = GetParam();
    std::string text = without_comments(read_file(examples_dir() / scene));
    std::vector<ExpectedImage> images = expected_images(text);
    ASSERT_FALSE(images.empty()) << scene << " renders nothing";
    ASSERT_EQ(count_renders(text), static_cast<int>(images.size()))
        << "every render in " << scene << " should end in literal numbers and a file name";

    TempDir dir;
    copy_example_inputs(dir);
    CliResult r = run_kessa(dir, {scene});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    for (const ExpectedImage& image : images) {
        SCOPED_TRACE(image.file);
        ASSERT_TRUE(dir.exists(image.file));
        std::string name = dir.file(image.file);
        BitmapHandle b = bitmap_read(split_file_spec(name));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(bitmap_width(b.get()), image.width);
        EXPECT_EQ(bitmap_height(b.get()), image.height);

        unsigned char r0, g0, b0;
        bitmap_get_pixel(b.get(), 0, 0, r0, g0, b0);
        bool varied = false;
        for (int y = 0; y < bitmap_height(b.get()) && !varied; ++y) {
            for (int x = 0; x < bitmap_width(b.get()) && !varied; ++x) {
                unsigned char red, green, blue;
                bitmap_get_pixel(b.get(), x, y, red, green, blue);
                varied = red != r0 || green != g0 || blue != b0;
            }
        }
        EXPECT_TRUE(varied) << "the image is one flat colour";
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleScene, testing::ValuesIn(example_scenes()), test_name);

TEST(Examples, DemoSceneAndItsIncludeArePresent) {
    for (const char* name : {"demo.scn", "common.inc"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::exists(examples_dir() / name));
    }
}

// The committed bitmap and texture map are exactly what the script makes.
TEST(Examples, TexturesMatchTheirScript) {
    TempDir dir;
    std::string command = "/usr/bin/python3 '" + (examples_dir() / "make_textures.py").string() +
                          "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"checker.bmp", "marble.tex"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dir.read(name), read_file(examples_dir() / name));
    }
}

}  // namespace
