// Runs fuzzed scene text as kessa would, renders and includes too, kept
// small and kept in one temporary folder:
//   - includes reach only the example scenes' common.inc and the input
//     itself (input.scn), pictures only checker.bmp and a few small images,
//     texture maps only marble.tex; every other name is refused as missing;
//   - every image goes into the folder's out/, which is emptied after each
//     input, once every image there has been read back (a written image that
//     does not read, or a temporary file left behind, stops the fuzzer);
//   - renders are cut to a small size and depth, trees to a small budget,
//     render lines go to /dev/null, and the caller picks the threads.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>

#include "colour/bitmap.h"
#include "error.h"
#include "fuzz/fuzz_file.h"
#include "language/program.h"
#include "language/scene_file.h"

namespace fuzz_sandbox {

inline std::string folder;  // holds input.scn, the fixed files and out/

inline const std::set<std::string>& fixed_files(FileUse use) {
    static const std::set<std::string> includes{"common.inc", "input.scn"};
    static const std::set<std::string> pictures{"checker.bmp", "palette.png", "colours.gif",
                                                "bmp4.bmp", "grey.pgm"};
    static const std::set<std::string> maps{"marble.tex"};
    static const std::set<std::string> none;
    switch (use) {
        case FileUse::include: return includes;
        case FileUse::picture: return pictures;
        case FileUse::texture_map: return maps;
        case FileUse::image: break;
    }
    return none;
}

inline std::string file_name(const std::string& name, FileUse use) {
    if (use == FileUse::image) {
        // Any name, flattened into out/; its options stay.
        std::string flat = name;
        for (char& c : flat) {
            if (c == '/') c = '_';
        }
        return folder + "/out/" + flat;
    }
    // A picture's options follow its name after a comma.
    size_t comma = use == FileUse::picture ? name.find(',') : std::string::npos;
    std::string base = name.substr(0, comma);
    std::string rest = comma == std::string::npos ? "" : name.substr(comma);
    if (fixed_files(use).count(base) == 0) return folder + "/refused";
    return folder + "/" + base + rest;
}

inline void copy_in(const std::string& from) {
    std::filesystem::path source(from);
    std::filesystem::copy_file(source, folder + "/" + source.filename().string(),
                               std::filesystem::copy_options::overwrite_existing);
}

// A temporary file of the image writer. A scene may name its own image
// .pixo-something, but never with the ending .tmp, which is no image format.
inline bool is_temporary(const std::string& name) {
    return name.size() > 10 && name.rfind(".pixo-", 0) == 0 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// Reads every image written back, then removes it.
inline void check_and_empty_out() {
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out")) {
        std::string name = entry.path().string();
        if (is_temporary(entry.path().filename().string())) std::abort();
        if (!bitmap_read(split_file_spec(name))) std::abort();
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/out"))
        std::filesystem::remove_all(entry.path());
}

// Runs the bytes as input.scn; side and depth cap the renders, which trace on
// that many threads.
inline int run_scene(const uint8_t* data, size_t size, int side, int depth, int threads) {
    std::string path = fuzz_file("input.scn", data, size);
    if (folder.empty()) {
        folder = std::filesystem::path(path).parent_path().string();
        std::filesystem::create_directory(folder + "/out");
        const std::string source = KESSA_SOURCE_DIR;
        for (const char* name : {"common.inc", "checker.bmp", "marble.tex"})
            copy_in(source + "/examples/" + name);
        for (const char* name : {"palette.png", "colours.gif", "bmp4.bmp", "grey.pgm"})
            copy_in(source + "/tests/fixtures/images/" + name);
    }
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    ProgramState state;
    state.tree_node_budget = 1L << 13;
    state.sandbox.max_image_side = side;
    state.sandbox.max_render_depth = depth;
    state.sandbox.render_output.out = nowhere;
    state.sandbox.render_output.threads = threads;
    state.sandbox.file_name = file_name;
    try {
        process_scene_file(state, path);
    } catch (const KessaError&) {
    } catch (const std::bad_alloc&) {  // kessa's "out of memory" too
    }
    check_and_empty_out();
    return 0;
}

}  // namespace fuzz_sandbox
