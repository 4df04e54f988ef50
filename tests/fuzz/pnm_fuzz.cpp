/*
 * Hands each fuzz input to the bitmap reader as a .pnm file.
 */
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_bitmap("input.pnm", data, size);
}
