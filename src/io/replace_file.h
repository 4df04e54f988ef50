// Writing a file so that readers only ever see the old file or the whole new
// one, and so that a process stopped part-way leaves nothing behind.
//
// The bytes go to a file of their own in the target's folder, which takes
// the target's name once everything is out and synced. Until then the target
// is never touched, and a write that fails leaves an earlier file of that
// name as it was. Where the system offers unnamed files (O_TMPFILE), that
// file has no name until it is complete: it is then linked under a temporary
// name and renamed over the target, so even SIGKILL leaves nothing.
// Elsewhere it has a temporary name from the start, kept where a signal
// handler can reach it: SIGINT, SIGTERM and SIGHUP remove it before the
// process ends with the signal's usual status (unless the program handles or
// ignores the signal itself).
//
// The new file takes the permission bits of the file it replaces, and its
// owner and group where the process may set them; a new file gets 0666
// masked by the umask, as any created file does. A target that exists and is
// not a regular file (a device, a pipe) is written directly. Through
// symbolic links the file they lead to is written, even one that does not
// exist yet, and the links stay.
#pragma once

#include <cstdio>
#include <string>

struct ReplaceFile {
    std::string target;      // the name the finished file gets; empty when written directly
    std::string prefix;      // how the temporary file's name begins
    std::string temp;        // the temporary file's name, once it has one
    bool unnamed = false;    // the temporary file has no name until committed
    int cleanup_slot = -1;   // where the signal handler finds temp
    bool committed = false;  // temp renamed over target
};

// Opens the stream to write for name, a temporary name made with prefix;
// null when it cannot be made.
std::FILE* replace_file_open(const char* name, const char* prefix, ReplaceFile& r);

// Flushes and syncs fp and gives the temporary file the target's name; fp is
// closed and set to null when a temporary file was used. False on any error.
bool replace_file_commit(std::FILE*& fp, ReplaceFile& r);

// Closes fp (when not null) and removes a temporary file never committed.
void replace_file_discard(std::FILE*& fp, ReplaceFile& r);

// Whether replace_file_open would succeed for name. Nothing is left behind,
// even by a process killed while it asks: no file with a name is made.
bool replace_file_possible(const char* name);

// Unnamed temporary files are used where the system has them; tests turn
// them off to see the named form at work (and the probe's other way).
void replace_file_use_unnamed(bool allowed);
