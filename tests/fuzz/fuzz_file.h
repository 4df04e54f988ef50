// The fuzz harnesses hand their bytes to the readers as a file, the way the
// program meets them: one temporary folder per process, one file name per
// harness, rewritten for every input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "colour/bitmap.h"

inline std::string fuzz_file(const char* name, const uint8_t* data, size_t size) {
    static std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/kessa-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        static std::string made = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return pattern;
    }();
    std::string path = folder + "/" + name;
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (fp == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, fp) != size) std::abort();
    std::fclose(fp);
    return path;
}

// Reads the bytes as a bitmap and looks at every pixel, so that a short
// buffer shows up under the address sanitizer.
inline int fuzz_bitmap(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_file(name, data, size);
    BitmapHandle bitmap = bitmap_read(split_file_spec(path));
    if (!bitmap) return 0;
    const Bitmap* b = bitmap.get();
    unsigned sum = 0;
    for (int y = 0; y < bitmap_height(b); ++y) {
        for (int x = 0; x < bitmap_width(b); ++x) {
            unsigned char r, g, blue;
            bitmap_get_pixel(b, x, y, r, g, blue);
            sum += r + g + blue;
        }
    }
    // The last byte of the last row must be there too.
    sum += b->data[static_cast<size_t>(b->stride) * bitmap_height(b) - 1];
    return static_cast<int>(sum & 0);
}
