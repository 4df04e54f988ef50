#include "language/scene_file.h"

#include <cstdio>

#include "error.h"
#include "io/read_file.h"
#include "language/lexer.h"
#include "language/program.h"
#include "language/statements.h"

namespace {

// Closes the file on every way out, errors included.
struct FileCloser {
    std::FILE* file;
    ~FileCloser() { std::fclose(file); }
};

}  // namespace

void process_scene_file(ProgramState& state, const std::string& name) {
    // Only regular files: a folder reads as nothing at all, and taking it
    // for an empty scene would report success for a mistyped name; a pipe
    // with no writer would hold the run for ever.
    std::FILE* file = open_regular_file(name.c_str());
    if (file == nullptr) fatal_error("can't open %s", name.c_str());
    FileCloser closer{file};
    struct DepthCount {
        int& depth;
        ~DepthCount() { --depth; }
    } count{++state.include_depth};
    auto lx = lexer_open(file, name, state);
    run_statements(*lx);
    lexer_close(std::move(lx));
}
