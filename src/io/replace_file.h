// Writing a file so that readers only ever see the old file or the whole new
// one: the bytes go to a temporary file beside the target, which is renamed
// over it once everything is out and synced. Until then the target is never
// touched, and a write that fails leaves an earlier file of that name as it
// was. A target that exists and is not a regular file (a device, a pipe) is
// written directly, and through a symbolic link the file it points at is
// replaced, not the link.
#pragma once

#include <cstdio>
#include <string>

struct ReplaceFile {
    std::string target;      // the name the finished file gets
    std::string temp;        // the temporary file; empty when written directly
    bool committed = false;  // temp renamed over target
};

// Opens the stream to write for name, the temporary file named with prefix;
// null when it cannot be made.
std::FILE* replace_file_open(const char* name, const char* prefix, ReplaceFile& r);

// Flushes and syncs fp and renames the temporary file over the target; fp is
// closed and set to null when a temporary file was used. False on any error.
bool replace_file_commit(std::FILE*& fp, ReplaceFile& r);

// Closes fp (when not null) and removes a temporary file never committed.
void replace_file_discard(std::FILE*& fp, ReplaceFile& r);

// Whether replace_file_open would succeed for name, leaving nothing behind.
bool replace_file_possible(const char* name, const char* prefix);
