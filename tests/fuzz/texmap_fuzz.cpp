/*
 * Writes each input to a file, parses it as a texture map and reads back the voxels of any map
 * that loads.
 */
#include "colour/texmap.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_file("input.tex", data, size);
    TexMapHandle map = texmap_read(path);
    if (!map) return 0;
    const TexMap* m = map.get();
    // Every cell, to catch a map smaller than its header says.
    unsigned sum = 0;
    for (int z = 0; z < texmap_depth(m); ++z) {
        for (int y = 0; y < texmap_height(m); ++y) {
            for (int x = 0; x < texmap_width(m); ++x) {
                unsigned char r, g, b;
                texmap_get_voxel(m, x, y, z, r, g, b);
                sum += r + g + b;
            }
        }
    }
    // Masking with 0 returns 0 for any sum, as libFuzzer expects, yet the voxel reads still feed a
    // used value.
    return static_cast<int>(sum & 0);
}
