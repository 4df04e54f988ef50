// Opening a file that is only to be read. Everything kessa and its tools
// read (scene files, includes, pictures, texture maps) is a regular file:
// the readers measure what a header promises against the file's length, and
// a pipe or a device could hold them for ever. The open itself must not
// wait either, as a plain open of a named pipe does until a writer comes.
#pragma once

#include <sys/stat.h>

#include <cstdio>

// The file name opened for reading in binary mode, or null when it cannot
// be opened or is not a regular file (a folder, a pipe, a device). Never
// waits for another process. st, when given, receives the file's status.
std::FILE* open_regular_file(const char* name, struct stat* st = nullptr);
