// kessa: one argument, the scene file. Every error arrives here as one
// thrown line, which is printed on standard error with exit status 1.
#include <fenv.h>
#include <cstdio>
#include <new>

#include "error.h"
#include "io/standard_output.h"
#include "language/program.h"
#include "language/scene_file.h"

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    // Floating-point exceptions never trap: infinities and not-a-numbers
    // flow on through the arithmetic, whatever environment we inherited.
    fedisableexcept(FE_ALL_EXCEPT);
    int status = 0;
    ProgramState state;
    try {
        process_scene_file(state, argv[1]);
    } catch (const KessaError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory\n", program_name);
        status = 1;
    }
    // An error has its own line already; otherwise a standard output that
    // lost lines fails the run, after every image has been written.
    if (status == 0 && !standard_output_finished(program_name)) status = 1;
    return status;
}
