/*
 * Finds programs on disk and starts them with posix_spawn, their standard input coming from
 * /dev/null. child_start and child_run each queue where outputs 1 and 2 go, then pass the queue to
 * spawn, which adds the remaining actions and starts the process. child_start returns at once and
 * leaves the waiting to its caller, while child_run reads both pipes to their end and then reaps
 * the child itself.
 */
#include "tools/anim/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/anim/anim_error.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The regular-file test matters because access also grants X_OK on a folder that may be entered.
bool is_executable_file(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// Closes what it holds when it goes.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Owns one descriptor, with -1 for none. It must not be copied, or the same number would be closed
// twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, SpawnActions& sa) {
    posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
    // Actions run in the order they were added, and the callers add theirs first. A relative
    // output path is therefore opened from kessa-anim's own folder, but a relative program path is
    // looked up after the change to cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&sa.actions, cwd.c_str());
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete before this loop and stay
    // unchanged until posix_spawn returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The children start with the signal dispositions of a fresh program:
    // kessa removes its half-written files on SIGINT and SIGTERM only when
    // those are not ignored.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags posix_spawn would ignore both signal sets.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int err = posix_spawn(&pid, program.c_str(), &sa.actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number rather than setting errno.
    if (err != 0) throw AnimError("cannot run " + program + ": " + std::strerror(err));
    return pid;
}

}  // namespace

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry in PATH means the current folder: "/a::/b" is searched as /a, then ".",
        // then /b.
        if (dir.empty()) dir = ".";
        fs::path candidate = fs::path(dir) / name;
        // Made absolute so that the result still holds when the child is started in another
        // folder.
        if (is_executable_file(candidate)) return fs::absolute(candidate).string();
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

std::string find_sibling_program(const std::string& name) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path sibling = self.parent_path() / name;
        if (is_executable_file(sibling)) return sibling.string();
    }
    return find_on_path(name);
}

pid_t child_start(const ChildSpec& spec) {
    SpawnActions sa;
    // Both arms give a temporary string, which the reference keeps alive to the end of the
    // function.
    const std::string& out = spec.out_path.empty() ? std::string("/dev/null") : spec.out_path;
    const std::string& err = spec.err_path.empty() ? std::string("/dev/null") : spec.err_path;
    posix_spawn_file_actions_addopen(&sa.actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&sa.actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return spawn(spec.program, spec.args, spec.cwd, sa);
}

ChildResult child_run(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps these descriptors out of every program started. The copies that dup2
    // makes as 1 and 2 lack the flag, so the child keeps just those.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw AnimError(std::string("pipe: ") + std::strerror(errno));
    Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) throw AnimError(std::string("pipe: ") + std::strerror(errno));
    Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};
    pid_t pid;
    {
        SpawnActions sa;
        posix_spawn_file_actions_adddup2(&sa.actions, out_write.fd, 1);
        posix_spawn_file_actions_adddup2(&sa.actions, err_write.fd, 2);
        pid = spawn(program, args, cwd, sa);
    }
    // The parent must drop its write ends, or read would never report the end of the output and
    // the loop below would wait for ever. Setting -1 stops the destructor from closing the number
    // again.
    close(out_write.fd);
    out_write.fd = -1;
    close(err_write.fd);
    err_write.fd = -1;
    ChildResult r;
    // Both pipes are drained together, so a child that fills one while we
    // wait on the other cannot stall.
    pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report a hang-up
            // alone, and read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll skips negative descriptors, so a finished pipe drops out while the other is
                // still read. The Fd object still closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // Reaped after the pipes are drained, since a child blocked on a full pipe would never exit. A
    // signal that interrupts the wait just repeats it.
    while (waitpid(pid, &r.wait_status, 0) < 0 && errno == EINTR) {
    }
    return r;
}

bool ChildResult::ok() const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0; }

std::string child_status_text(int wait_status) {
    if (WIFEXITED(wait_status)) return "status " + std::to_string(WEXITSTATUS(wait_status));
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        const char* name = strsignal(sig);
        return "signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    return "an unknown end";
}
