// Scene text through the whole language: lexer, variables, every expression
// and statement. Every input must end in a clean error or in success. Inputs
// that render or include are skipped: a render of a huge image is slow, not
// wrong, and an include would read other files.
#include <cstring>
#include <string_view>

#include "error.h"
#include "fuzz/fuzz_file.h"
#include "language/program.h"
#include "language/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("render") != std::string_view::npos || text.find("include") != std::string_view::npos)
        return -1;
    std::string path = fuzz_file("input.scn", data, size);
    program_reset();
    try {
        process_scene_file(path);
    } catch (const KessaError&) {
    }
    return 0;
}
