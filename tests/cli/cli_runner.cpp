/*
 * Runs a program as a child process and gives back what it printed and how it ended. start_program
 * forks and sends the output to files in the TempDir; finish_kessa waits, reads them into a
 * CliResult and deletes them. The names .stdout and .stderr are fixed, so a run has to be finished
 * before another starts in the same folder, and the TempDir has to outlive both halves.
 */
#include "cli/cli_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kessa-test-XXXXXX").string();
    // mkdtemp writes the real name over the six X's, so pattern holds the folder's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& contents) const {
    std::ofstream out(file(name), std::ios::binary);
    out << contents;
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(file(name));
}

int start_program(const std::string& binary_path, const TempDir& dir,
                  const std::vector<std::string>& args, const RunOptions& options) {
    std::string out_path = options.stdout_path.empty() ? dir.file(".stdout") : options.stdout_path;
    std::string err_path = dir.file(".stderr");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // This comes before the opens and execv, so a relative stdout_path or binary_path is taken
        // from dir. A failed step in the child leaves by _exit, which does not flush output
        // buffers copied from the parent, and shows up as status 127.
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        // An alarm outlives exec: a program that hangs ends with SIGALRM.
        if (options.give_up_seconds != 0) alarm(options.give_up_seconds);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string binary = binary_path;
        argv.push_back(binary.data());
        // execv takes pointers to writable strings, ended by a null; copies must not change once
        // argv points into it.
        std::vector<std::string> copies(args);
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

CliResult finish_kessa(const TempDir& dir, int pid) {
    std::string out_path = dir.file(".stdout"), err_path = dir.file(".stderr");
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    CliResult r;
    // An exit status of 3 stays 3; an end by SIGALRM, signal 14 on Linux, gives 142.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    std::error_code ec;  // no .stdout when standard output went elsewhere
    std::filesystem::remove(out_path, ec);
    std::filesystem::remove(err_path);
    return r;
}

CliResult run_kessa(const TempDir& dir, const std::vector<std::string>& args) {
    return run_program(KESSA_BINARY, dir, args);
}

CliResult run_program(const std::string& binary_path, const TempDir& dir,
                      const std::vector<std::string>& args) {
    return finish_kessa(dir, start_program(binary_path, dir, args));
}

CliResult run_program(const std::string& binary_path, const TempDir& dir,
                      const std::vector<std::string>& args, const RunOptions& options) {
    return finish_kessa(dir, start_program(binary_path, dir, args, options));
}

int start_kessa(const TempDir& dir, const std::vector<std::string>& args) {
    return start_program(KESSA_BINARY, dir, args);
}

CliResult run_scene(const std::string& scene, const std::map<std::string, std::string>& more_files) {
    // The folder goes when this returns, so a test that needs the files a scene writes makes its
    // own TempDir and calls run_kessa.
    TempDir dir;
    dir.write("t.scn", scene);
    for (const auto& [name, contents] : more_files) dir.write(name, contents);
    return run_kessa(dir, {"t.scn"});
}

std::string kessa_source_dir() { return KESSA_SOURCE_DIR; }
