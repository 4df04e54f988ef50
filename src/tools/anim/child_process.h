// The programs kessa-anim starts: kessa for every frame, kessa-check for the
// files a scene reads and writes, ffmpeg for a video. Each is started by its
// path with an argument vector, never through a shell, so no name or value
// can change what runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The program called name in the folder kessa-anim itself was started from
// (so that a build or an install runs its own kessa), else the first on
// PATH; empty when there is none.
std::string find_sibling_program(const std::string& name);
// The first executable called name on PATH; empty when there is none.
std::string find_on_path(const std::string& name);

struct ChildSpec {
    std::string program;
    std::vector<std::string> args;  // without the program's name
    std::string cwd;                // empty: kessa-anim's own
    std::string out_path;           // standard output to this file; empty: /dev/null
    std::string err_path;           // standard error likewise
};

// Starts the program with standard input from /dev/null; throws AnimError
// when it cannot be started.
pid_t child_start(const ChildSpec& spec);

struct ChildResult {
    int wait_status = 0;  // as waitpid gives it
    std::string out, err;
    bool ok() const;      // exited with status 0
};

// Starts the program and waits for it, keeping both its outputs.
ChildResult child_run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd);

// "status 3" or "signal 9 (Killed)", for messages.
std::string child_status_text(int wait_status);
