// Runs the real kessa binary in a fresh temporary folder on scene files
// written there, and captures its exit status, standard output and error.
#pragma once

#include <map>
#include <string>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The whole of a file, or nothing when it cannot be read.
std::string read_file(const std::string& path);

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

// Runs the program at binary with these arguments, its working directory dir.
// A program ended by a signal has the status 128 plus the signal's number.
CliResult run_program(const std::string& binary, const TempDir& dir,
                      const std::vector<std::string>& args);

// How a program is started, where the defaults do not do.
struct RunOptions {
    std::string stdout_path;        // standard output goes here, not into CliResult::out
    unsigned give_up_seconds = 0;   // when not 0, a program still running then ends by SIGALRM
};
CliResult run_program(const std::string& binary, const TempDir& dir,
                      const std::vector<std::string>& args, const RunOptions& options);

// The same in two halves: start_program returns the running process's id at
// once, finish_kessa waits for it (any program so started) to end.
int start_program(const std::string& binary, const TempDir& dir,
                  const std::vector<std::string>& args, const RunOptions& options = {});
CliResult finish_kessa(const TempDir& dir, int pid);

// run_program and start_program for kessa.
CliResult run_kessa(const TempDir& dir, const std::vector<std::string>& args);
int start_kessa(const TempDir& dir, const std::vector<std::string>& args);

// Writes t.scn (and any further files) into a new folder and runs kessa t.scn.
CliResult run_scene(const std::string& scene,
                    const std::map<std::string, std::string>& more_files = {});

std::string kessa_source_dir();
