#include "io/standard_output.h"

bool standard_output_finished(const char* program, std::FILE* out, std::FILE* err) {
    // The error flag stays set from any earlier write that failed, even when
    // nothing is left to flush now.
    const bool flushed = std::fflush(out) == 0;
    if (flushed && !std::ferror(out)) return true;
    std::fprintf(err, "%s: unable to write standard output\n", program);
    return false;
}
