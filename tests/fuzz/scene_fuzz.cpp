// Scene text through the whole language: lexer, variables, every expression
// and statement, include and render too. Every input must end in a clean
// error or in success. Renders are cut to 2 x 2 without reflections, so that
// the time goes to the language; render_fuzz renders in earnest.
#include "fuzz/scene_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_sandbox::run_scene(data, size, 2, 0, 1);
}
