// docs/gallery.md shows every example scene: a link to the scene and, for
// each image its render statements write, the picture made from it; and
// the primitives example holds every builtin solid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "language/lexer.h"

namespace {

namespace fs = std::filesystem;

TEST(Gallery, ShowsEveryExample) {
    const fs::path root(kessa_source_dir());
    const std::string page = read_file(root / "docs/gallery.md");
    ASSERT_FALSE(page.empty());
    // The tail of a render statement: width, height, depth, type, "file".
    static const std::regex render_tail(R"re(\d+\s+\d+\s+-?\d+\s+\d+\s+"([^".]*)\.[^"]*")re");
    int scenes = 0;
    for (const auto& entry : fs::directory_iterator(root / "examples")) {
        if (entry.path().extension() != ".scn") continue;
        ++scenes;
        const std::string scene = entry.path().filename().string();
        SCOPED_TRACE(scene);
        EXPECT_NE(page.find("(../examples/" + scene + ")"), std::string::npos) << "no link";
        const std::string text = read_file(entry.path());
        int images = 0;
        for (std::sregex_iterator m(text.begin(), text.end(), render_tail), end; m != end; ++m) {
            ++images;
            const std::string picture = "gallery/" + (*m)[1].str() + ".png";
            SCOPED_TRACE(picture);
            EXPECT_NE(page.find("(" + picture + ")"), std::string::npos) << "not shown";
            std::string path = (root / "docs" / picture).string();
            BitmapHandle b = bitmap_read(split_file_spec(path));
            ASSERT_NE(b, nullptr) << "missing or unreadable";
            // Small enough to keep in the repository.
            EXPECT_LE(bitmap_width(b.get()), 320);
        }
        EXPECT_GT(images, 0);
    }
    EXPECT_GT(scenes, 0);
}

// examples/primitives.scn shows every builtin solid: the keywords from
// plane to just before trans; it, its line in the gallery and the line
// scripts/gallery.sh writes there say how many there are.
TEST(Gallery, PrimitivesShowEveryBuiltinSolid) {
    const fs::path root(kessa_source_dir());
    const std::string scene = read_file(root / "examples/primitives.scn");
    ASSERT_FALSE(scene.empty());
    for (int t = tok_plane; t < tok_trans; ++t) {
        const char* keyword = keyword_names[t - first_keyword];
        std::regex word(std::string(R"((^|[^A-Za-z0-9_]))") + keyword + R"(\s*\()");
        EXPECT_TRUE(std::regex_search(scene, word)) << "examples/primitives.scn lacks " << keyword;
    }
    static const std::regex count(R"([Aa]ll (\d+) primitive solids)");
    for (const char* file : {"examples/primitives.scn", "docs/gallery.md", "scripts/gallery.sh"}) {
        SCOPED_TRACE(file);
        const std::string text = read_file(root / file);
        int found = 0;
        for (std::sregex_iterator m(text.begin(), text.end(), count), end; m != end; ++m, ++found)
            EXPECT_EQ(std::stoi((*m)[1].str()), tok_trans - tok_plane);
        EXPECT_GT(found, 0);
    }
}

}  // namespace
