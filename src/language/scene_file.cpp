#include "language/scene_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "error.h"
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

void process_scene_file(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) fatal_error("can't open %s", name.c_str());
    FileCloser closer{file};
    // A folder opens like a file here but reads as nothing at all; taking it
    // for an empty scene would report success for a mistyped name.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode))
        fatal_error("can't open %s", name.c_str());
    struct DepthCount {
        int& depth;
        ~DepthCount() { --depth; }
    } count{++program_state().include_depth};
    auto lx = lexer_open(file, name);
    run_statements(*lx);
    lexer_close(std::move(lx));
}
