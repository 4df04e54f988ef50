// Each row of pixo's table of formats says what the rest of pixo and its
// callers go by: the extensions that pick it, whether it is written, the
// options it takes and the order in which its writer stores rows. These
// tests hold every row, a new one too, to what its format really does.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "cli/cli_runner.h"
#include "colour/bitmap.h"
#include "pixo/every_format.h"
#include "pixo/pixo.h"
#include "pixo/row_gate.h"

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every pixel different from its neighbours, so that rows cannot be swapped
// unseen.
BitmapHandle numbered_rows(int width, int height) {
    BitmapHandle b = bitmap_new(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap_set_pixel(b.get(), x, y, static_cast<unsigned char>(y), static_cast<unsigned char>(x),
                             static_cast<unsigned char>(x * 7 + y * 3));
    return b;
}

}  // namespace

// Every format is read (so that what pixo writes can be read back), and
// its row says in which order its writer stores rows exactly when it has
// a writer.
TEST(PixoFormats, EveryRowHasAReaderAndARowOrderWhereItHasAWriter) {
    ASSERT_EQ(every_format().size(), static_cast<size_t>(pixo_type_count));
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        EXPECT_NE(f->read_header, nullptr);
        EXPECT_NE(f->read_data, nullptr);
        EXPECT_EQ(f->write != nullptr, f->rows != PixoRowOrder::not_written);
    }
}

TEST(PixoFormats, EveryExtensionOfARowPicksThatRow) {
    TempDir dir;
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        for (const char* ext : f->extensions) {
            if (ext == nullptr) continue;
            for (const std::string& name : {std::string("x.") + ext, "dir/X." + upper(ext)}) {
                SCOPED_TRACE(name);
                int type = -1;
                ASSERT_EQ(pixo_guess_filetype(name.c_str(), &type), 0);
                EXPECT_EQ(type, f->type);
                FileTypeInfo info{};
                ASSERT_EQ(pixo_query_filetype(type, &info), 0);
                EXPECT_STREQ(info.short_name, f->short_name);
                EXPECT_STREQ(info.long_name, f->long_name);
                EXPECT_EQ((info.flags & pixo_can_write_24) != 0, f->write != nullptr);
            }
            EXPECT_EQ(bitmap_write_possible(split_file_spec(dir.file(std::string("x.") + ext))),
                      f->write != nullptr ? 1 : 0);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    FileTypeInfo info{};
    EXPECT_NE(pixo_query_filetype(pixo_type_count, &info), 0);
    EXPECT_NE(pixo_query_filetype(-1, &info), 0);
}

// No options is always good; a key that no format has is refused by all,
// those with options of their own included.
TEST(PixoFormats, EveryFormatRefusesAnOptionNotItsOwn) {
    for (const PixoFormat* f : every_format()) {
        SCOPED_TRACE(f->short_name);
        EXPECT_EQ(pixo_probe_read(f->type, ""), 0);
        EXPECT_NE(pixo_probe_read(f->type, "no_such_option=1"), 0);
        EXPECT_NE(pixo_probe_read(f->type, "="), 0);
    }
}

// Rows handed to the gate one at a time in the order the format's row
// declares (the order a render fills it in): the writer must ask for each
// row just after the one before it came, never for one further on. A
// writer that took rows the other way round would first ask for the far
// end of the gate, and the render's rows would pile up unwritten behind it
// (or, for PNG's own writer, be filtered against rows not yet made). The
// picture is large enough for that own writer (over 16 KiB of rows).
TEST(PixoFormats, EveryWriterTakesRowsInTheOrderItsRowDeclares) {
    TempDir dir;
    const int width = 100, height = 60;
    BitmapHandle pattern = numbered_rows(width, height);
    for (const PixoFormat* f : every_written_format()) {
        SCOPED_TRACE(f->short_name);
        const FileSpec whole = split_file_spec(dir.file(std::string("whole.") + f->extensions[0]));
        const FileSpec file = split_file_spec(dir.file(std::string("gated.") + f->extensions[0]));
        ASSERT_EQ(bitmap_write(pattern.get(), whole), 1);
        const bool top_down = f->rows == PixoRowOrder::top_first;
        EXPECT_EQ(bitmap_writes_top_down(file), top_down);
        BitmapHandle b = bitmap_new(width, height);
        PixoRowGate gate(height, top_down);
        std::atomic<bool> returned{false};
        int result = -1;
        std::thread writer([&] {
            result = bitmap_write(b.get(), file, &gate);
            returned = true;
        });
        int wrong_at = -1;
        for (int k = 0; k < height; ++k) {
            // Until the writer waits, having asked beyond the k rows it has.
            while (!returned && !(gate.waiting() > 0 && gate.asked() > k)) std::this_thread::yield();
            if (returned || gate.asked() != k + 1) {
                wrong_at = k;
                break;
            }
            const int y = top_down ? height - 1 - k : k;
            std::memcpy(b->data.get() + static_cast<size_t>(y) * b->stride,
                        pattern->data.get() + static_cast<size_t>(y) * pattern->stride,
                        static_cast<size_t>(b->stride));
            gate.finish(y);
        }
        EXPECT_EQ(wrong_at, -1) << "with " << wrong_at << " rows there, the writer asked for "
                                << gate.asked();
        if (wrong_at < 0) {
            gate.complete();
        } else {
            gate.stop();
        }
        writer.join();
        if (wrong_at >= 0) continue;
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(dir.read(std::string("gated.") + f->extensions[0]) ==
                    dir.read(std::string("whole.") + f->extensions[0]));
    }
}
