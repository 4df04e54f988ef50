// The end of a program's standard output. Lines written there are buffered
// and may be lost long after they were printed (a full disk, a closed
// pipe's reader, a device that refuses them), so each program asks once, as
// it ends, whether all of it arrived.
#pragma once

#include <cstdio>

// Flushes out; when anything written to it was lost, prints
// "PROGRAM: unable to write standard output" on err and returns false.
bool standard_output_finished(const char* program, std::FILE* out = stdout,
                              std::FILE* err = stderr);
