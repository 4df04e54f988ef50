// Whole renders: scene text through the language, then tracing, shading,
// both pixel loops and both projections, and the image written and read
// back. Every input must end in a clean error or in success, and leave no
// temporary file behind. Renders are cut to 16 x 16 and a depth of 3.
#include "fuzz/scene_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Starting threads is slow under the sanitizers, so only one input in
    // four shares its rows or strips out between two.
    return fuzz_sandbox::run_scene(data, size, 16, 3, size % 4 == 0 ? 2 : 1);
}
