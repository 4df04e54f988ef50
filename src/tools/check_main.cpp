// kessa-check FILE...: runs each scene file as kessa would, reading every
// included file, bitmap and texture map, but checks each render statement
// instead of tracing it and writes nothing. Silent with status 0 when every
// file passes; otherwise each failing file's line, exactly as kessa gives it,
// and status 1.
#include <fenv.h>

#include <cstdio>

#include "io/standard_output.h"
#include "language/scene_file.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "kessa-check: usage: kessa-check FILE...\n");
        return 1;
    }
    fedisableexcept(FE_ALL_EXCEPT);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string line = check_scene_file(argv[i]);
        if (line.empty()) continue;
        std::fprintf(stderr, "%s\n", line.c_str());
        status = 1;
    }
    if (!standard_output_finished("kessa-check")) status = 1;
    return status;
}
