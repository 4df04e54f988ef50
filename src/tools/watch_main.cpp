// kessa-watch SCENE [PORT]: renders the scene with kessa, as kessa would be
// run from this folder, again on every complete save of the scene or of a
// file it reads, and serves a page on the loopback interface that shows the
// images, the error line and the render time, kept up to date through
// server-sent events. One thread: a poll loop over the listening socket,
// the browsers, inotify, the render's error stream and a signalfd.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fenv.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "colour/bitmap.h"
#include "io/file_names.h"
#include "io/read_file.h"
#include "io/standard_output.h"
#include "language/lexer.h"
#include "language/scene_check.h"
#include "render/render_warnings.h"
#include "tools/watch_page.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* tool_name = "kessa-watch";
constexpr const char* usage_line = "usage: kessa-watch SCENE [PORT]";
constexpr const char* help_text =
    "usage: kessa-watch SCENE [PORT]\n"
    "       kessa-watch --help | --version\n"
    "Renders SCENE with kessa, from this folder as kessa would be run, and again on\n"
    "every save of the scene or of a file it reads (includes, pictures, texture maps).\n"
    "A page on http://127.0.0.1:PORT/ shows every image the scene writes, the error\n"
    "line when there is one, warnings as kessa-check --warn gives them, and the\n"
    "render time, and follows each render without reloading. PORT 0 takes any free\n"
    "port; without PORT, 8460 when it is free. Ctrl-C stops it.\n";

// Used when no port is given. If another program already holds it, run() asks listen_on() for port
// 0 instead, whereas a port named on the command line is never swapped for another.
constexpr int default_port = 8460;
// Saves closer together than this make one render: an editor may write a
// file in steps, and a save of several files comes as several events.
constexpr auto settle_time = std::chrono::milliseconds(120);
// A comment line to every browser this often keeps idle connections open.
constexpr auto heartbeat_time = std::chrono::seconds(15);
// A connection beyond this is accepted and closed at once. Left waiting, it would keep the
// listening socket readable and poll() would return without pause.
constexpr size_t max_clients = 64;
// The request head gathers in Client::in until its blank line. The size is tested before the blank
// line is looked for, so a complete head of more than 16384 bytes is refused too.
constexpr size_t max_request_bytes = 16 * 1024;
// A browser that falls this far behind is dropped; it reconnects by itself.
constexpr size_t max_pending_bytes = 256u * 1024 * 1024;
// Tested before a chunk is appended, so the kept text can pass this by almost one read of 4096
// bytes. Later output is still read but thrown away, because a full pipe would block kessa.
constexpr size_t max_error_bytes = 64 * 1024;

struct Failure {
    std::string message;
};

// Unwinds to main(), which prints the message as one line and exits with 1. Thrown out of
// Server::run(), it still runs the destructor that removes the private folder.
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

void say(const std::string& message) {
    std::printf("%s: %s\n", tool_name, message.c_str());
    // Standard output to a pipe or a file is buffered in blocks, so without the flush the page's
    // address could stay unseen for as long as the server runs.
    std::fflush(stdout);
}

// kessa beside this program, as installed and as built; else the one on PATH.
std::string kessa_program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = self.parent_path() / "kessa";
        // The result goes to execlp(), which searches PATH for a name without a slash and takes
        // one with a slash as it is. That is why the fallback is the bare word.
        if (access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    return "kessa";
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The listening socket on 127.0.0.1; only this machine's programs reach it.
int listen_on(int port, int& bound_port) {
    // Non-blocking, because accept_clients() calls accept4() until it fails. Close-on-exec, so
    // that a running kessa does not hold the port open.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) fail(std::string("can't make a socket: ") + std::strerror(errno));
    int one = 1;
    // Lets a restarted server bind the port again while connections of the previous one still
    // linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        // close() may overwrite errno, and the caller reads it after the -1 to tell a port in use
        // from other failures.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    socklen_t length = sizeof address;
    // For port 0 the kernel chooses the number at bind(), so it is read back here. The printed
    // address and the check of the Host header both need the real one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port = ntohs(address.sin_port);
    return fd;
}

// The type by the extension in any case, so A.JPG gives image/jpeg. An empty result tells
// send_image() that the picture must be converted first.
std::string content_type(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return "image/jpeg";
    if (ext == ".bmp" || ext == ".dib" || ext == ".rle") return "image/bmp";
    return "";  // TIFF, Targa, PPM: browsers show none of them
}

// An image a render wrote, for the page. A pipe or a device in its place
// would hold the whole server, so only a regular file is read.
bool read_whole_file(const std::string& name, std::string& bytes) {
    std::FILE* f = open_regular_file(name.c_str());
    if (f == nullptr) return false;
    bytes.clear();
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Content-Length counts the body even when head_only leaves it out, as HTTP wants of the answer to
// HEAD. Connection: close goes with Client::closing: one request is answered on a connection.
std::string http_response(const std::string& status, const std::string& type,
                          const std::string& body, bool head_only) {
    std::string out = "HTTP/1.1 " + status + "\r\n";
    if (!type.empty()) out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    if (!head_only) out += body;
    return out;
}

// One browser connection. in collects the request head, and out holds what the socket has not
// taken yet. An fd of -1 marks a dropped client, whose slot stays in the list until run() sweeps
// it out.
struct Client {
    int fd;
    std::string in, out;
    bool events = false;  // an open event stream
    bool closing = false; // close once out is sent
};

// What the scene reads, to be watched: each file by its resolved name, and
// the folders that hold them (or, for a folder not made yet, the nearest
// one that is).
class Watcher {
public:
    Watcher() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) fail(std::string("can't watch files: ") + std::strerror(errno));
    }
    ~Watcher() { close(fd_); }
    int fd() const { return fd_; }

    // Folders are watched, not the files themselves, because a save that renames a new file into
    // place would leave a file's watch on the old inode. Folders of earlier runs stay watched;
    // files_ is replaced, so saves there of files no longer read are ignored.
    void watch(const std::set<std::string>& files) {
        files_ = files;
        for (const std::string& file : files) {
            fs::path dir = fs::path(file).parent_path();
            std::error_code ec;
            // Climbs to a folder that exists. For /a/b/c.inc with no /a/b yet, /a is watched, and
            // the creation of b there is reported by changed(). A root is its own parent, which
            // ends the climb.
            while (!dir.empty() && !fs::is_directory(dir, ec) && dir != dir.parent_path())
                dir = dir.parent_path();
            if (dir.empty() || folders_.count(dir.string())) continue;
            int wd = inotify_add_watch(fd_, dir.c_str(),
                                       IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
            // A folder that could not be added is left out of folders_, so the next call tries it
            // again.
            if (wd >= 0) {
                folders_.insert(dir.string());
                by_wd_[wd] = dir.string();
            }
        }
    }

    // Reads the waiting events; true when one is a complete save of a
    // watched file, or a new folder on the way to one.
    bool changed() {
        bool any = false;
        // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
        // The size leaves room for many events in one read.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in length: a fixed header, then len bytes holding the name and its
                // zero padding. Stepping by the header's size alone would land inside the name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                // Events were lost: one of them may have been a save.
                if (e->mask & IN_Q_OVERFLOW) any = true;
                auto where = by_wd_.find(e->wd);
                // Events about the folder itself carry no name. The overflow event ends here as
                // well, since its descriptor of -1 is in no entry, but it has already set any.
                if (where == by_wd_.end() || e->len == 0) continue;
                const std::string path = where->second + "/" + e->name;
                if (e->mask & IN_ISDIR) {
                    if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                        // With /p/inc/a.inc watched, the arrival of /p/inc gives the prefix
                        // /p/inc/ and counts. The added slash keeps a new folder /p/in from
                        // matching. The render that follows calls watch(), which then reaches the
                        // new folder.
                        for (const std::string& f : files_)
                            if (f.compare(0, path.size() + 1, path + "/") == 0) any = true;
                    }
                } else if ((e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && files_.count(path)) {
                    any = true;
                }
            }
        }
        return any;
    }

private:
    int fd_;
    std::set<std::string> files_;
    std::set<std::string> folders_;
    // Events give a watch descriptor and a bare file name; this map supplies the folder that makes
    // the full path to look up in files_.
    std::map<int, std::string> by_wd_;
};

// The check before every render: what the scene reads and writes, the line
// kessa would stop on before tracing, and the warnings of kessa-check --warn.
class WatchCheck : public SceneFileLog {
public:
    explicit WatchCheck(const std::string& scene) : SceneFileLog(scene) {}
    void render_checked(const Lexer& lx, unsigned long line, const Scene& scene,
                        const Camera& camera, const ImageSpec& image) override {
        for (const std::string& w : render_warnings(scene, camera, image))
            warnings.push_back(lx.name + "(" + std::to_string(line) + "): warning: " + w);
    }
    std::vector<std::string> warnings;
};

// Runs at most one kessa at a time. saved() sets pending_, start_run() clears it and may set
// child_, and reap_child() clears child_ and publishes the outcome. All of it happens on the one
// thread of run(), so no state needs a lock.
class Server {
public:
    Server(std::string scene, int listen_fd, int port)
        : scene_(std::move(scene)), listen_fd_(listen_fd), port_(port),
          kessa_(kessa_program()) {
        state_.scene = scene_;
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGCHLD);
        // Blocked signals wait to be read from signal_fd_ instead of interrupting the loop or
        // ending the process by default. The old mask is kept for the child and for the end of
        // run().
        sigprocmask(SIG_BLOCK, &signals, &old_mask_);
        signal_fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
        if (signal_fd_ < 0) fail(std::string("can't take signals: ") + std::strerror(errno));
        // Writing to a browser that has gone then fails with EPIPE, and serve() drops that one
        // client. By default the signal would end the server.
        signal(SIGPIPE, SIG_IGN);
        // A private folder for the pictures converted to PNG for the page.
        const char* tmp = std::getenv("TMPDIR");
        view_dir_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kessa-watch-XXXXXX";
        // mkdtemp() fills in the X letters in place. If it fails, the name is emptied and the
        // server goes on, but pictures that need converting are answered with 404.
        if (mkdtemp(view_dir_.data()) == nullptr) view_dir_.clear();
    }

    ~Server() {
        for (Client& c : clients_) close(c.fd);
        close(signal_fd_);
        if (!view_dir_.empty()) {
            std::error_code ec;
            fs::remove_all(view_dir_, ec);
        }
    }

    void run() {
        due_ = Clock::now();
        pending_ = true;
        auto heartbeat = Clock::now() + heartbeat_time;
        // After a stop signal the loop keeps turning until the child has been reaped, so no kessa
        // is left running behind the server.
        while (!stopping_ || child_ > 0) {
            if (pending_ && child_ <= 0 && !stopping_ && Clock::now() >= due_) start_run();
            std::vector<pollfd> fds;
            fds.push_back({signal_fd_, POLLIN, 0});
            fds.push_back({watcher_.fd(), POLLIN, 0});
            // poll() skips negative descriptors. Putting -1 here and for child_err_ switches an
            // entry off while the first four keep their places, on which the fds[0] to fds[3]
            // tests and the offset of 4 for clients depend.
            fds.push_back({stopping_ ? -1 : listen_fd_, POLLIN, 0});
            fds.push_back({child_err_, POLLIN, 0});
            for (const Client& c : clients_)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
            auto wake = heartbeat;
            // While a child runs, due_ may already lie in the past and would make the timeout zero
            // on each pass. SIGCHLD wakes the loop when the child ends.
            if (pending_ && child_ <= 0) wake = std::min(wake, due_);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
            // The cast cuts off fractions of a millisecond. With 0.4 ms left it gives 0, and
            // poll() would spin until the time came; adding 1 waits just past it. A time already
            // past is clamped to 0.
            int timeout = static_cast<int>(std::clamp<long>(wait.count() + 1, 0, 60000));
            if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
                fail(std::string("poll: ") + std::strerror(errno));
            if (fds[0].revents) take_signals();
            if (fds[1].revents && watcher_.changed()) saved();
            if (fds[2].revents) accept_clients();
            if (fds[3].revents) read_child_errors();
            // accept_clients() has only appended to clients_, so entry i still belongs to client i
            // - 4. New clients have no pollfd yet and wait for the next pass. Erasing before this
            // loop ends would shift the pairs.
            for (size_t i = 4; i < fds.size(); ++i) serve(clients_[i - 4], fds[i].revents);
            clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                          [](const Client& c) { return c.fd < 0; }),
                           clients_.end());
            if (Clock::now() >= heartbeat) {
                for (Client& c : clients_)
                    if (c.events) queue(c, ": still here\n\n");
                heartbeat = Clock::now() + heartbeat_time;
            }
        }
        sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    }

private:
    // A save: render again once the saves have settled, stopping a render
    // that is under way (it would show what is no longer there).
    void saved() {
        pending_ = true;
        // Each save moves the time on. Saves at 0 and 100 ms give one render at about 220 ms, not
        // two.
        due_ = Clock::now() + settle_time;
        if (child_ > 0) kill(child_, SIGTERM);
    }

    void take_signals() {
        signalfd_siginfo info;
        // Reads until the descriptor is empty. Once stopping_ is set, further stop signals change
        // nothing, and the loop goes on waiting for the child.
        while (read(signal_fd_, &info, sizeof info) == sizeof info) {
            if (info.ssi_signo == SIGCHLD) {
                reap_child();
            } else if (!stopping_) {
                stopping_ = true;
                if (child_ > 0) kill(child_, SIGTERM);
            }
        }
    }

    // The check, then kessa on the scene when the check passes.
    void start_run() {
        // Cleared before the work, so that a save during the render sets it again and brings
        // another run.
        pending_ = false;
        WatchCheck check(scene_);
        const std::string line = check_scene_file(scene_, &check);
        std::set<std::string> reads;
        std::vector<SceneFile> images;
        for (const SceneFile& f : check.files()) {
            if (f.kind == SceneFileKind::image) {
                images.push_back(f);
            } else if (!check.writes(f.resolved)) {
                // What the scene writes and reads back changes by its own
                // render, not by a save.
                reads.insert(f.resolved);
            }
        }
        // Done before the early return for an error: a scene that fails its check must still be
        // watched, or the save that mends it would go unnoticed.
        watcher_.watch(reads);
        // A scene that stops early names fewer images; those of the last
        // run stay on the page beside the error until a render replaces them.
        if (!line.empty()) {
            for (const SceneFile& old : images_) {
                bool named = false;
                for (const SceneFile& f : images) named = named || f.resolved == old.resolved;
                if (!named) images.push_back(old);
            }
        }
        images_ = std::move(images);
        state_.warnings = check.warnings;
        if (!line.empty()) {
            finish_run(line, -1);
            return;
        }
        int errors[2];
        // Close-on-exec drops both pipe ends in kessa, leaving it the copy on descriptor 2 alone.
        if (pipe2(errors, O_CLOEXEC) != 0) {
            finish_run(std::string(tool_name) + ": can't start kessa: " + std::strerror(errno), -1);
            return;
        }
        started_ = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            // A blocked or ignored signal stays so across exec. Without these two calls kessa
            // would start with SIGTERM blocked, and saved() could not stop it.
            sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
            signal(SIGPIPE, SIG_DFL);
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(errors[1], 2);
            // Returns only on failure. The message below then goes down the pipe and becomes the
            // error line on the page, and _exit() leaves without flushing the stdio buffers copied
            // from the parent.
            execlp(kessa_.c_str(), kessa_.c_str(), scene_.c_str(), static_cast<char*>(nullptr));
            std::fprintf(stderr, "%s: can't run %s: %s\n", tool_name, kessa_.c_str(),
                         std::strerror(errno));
            _exit(127);
        }
        // While the parent held the write end, the read end would never report end of file.
        close(errors[1]);
        if (pid < 0) {
            close(errors[0]);
            finish_run(std::string(tool_name) + ": can't start kessa: " + std::strerror(errno), -1);
            return;
        }
        child_ = pid;
        child_err_ = errors[0];
        set_nonblocking(child_err_);
        child_errors_.clear();
        state_.rendering = true;
        broadcast();
    }

    void read_child_errors() {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(child_err_, buffer, sizeof buffer);
            if (n > 0) {
                if (child_errors_.size() < max_error_bytes) child_errors_.append(buffer, n);
                continue;
            }
            // End of file or a real error. Setting -1 takes the pipe out of the poll set, where
            // its hang-up would otherwise wake the loop again and again.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(child_err_);
                child_err_ = -1;
            }
            break;
        }
    }

    void reap_child() {
        int status = 0;
        // SIGCHLD also comes when a child is merely stopped or continued. WNOHANG makes waitpid()
        // return 0 then, and the render is left as under way.
        if (child_ <= 0 || waitpid(child_, &status, WNOHANG) != child_) return;
        child_ = 0;
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        // Signals are handled before the pipe in each pass, so the child's last words may still be
        // unread. They are collected here, and the pipe is closed even if some other process still
        // holds its write end.
        if (child_err_ >= 0) {
            set_nonblocking(child_err_);
            read_child_errors();
            if (child_err_ >= 0) close(child_err_);
            child_err_ = -1;
        }
        // finish_run() is skipped, so state_.rendering stays true and the cut-off render's error
        // output is never shown.
        if (pending_ || stopping_) return;  // stopped for a newer save, or for good
        std::string line;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            line.clear();
        } else {
            // kessa's one line; the last one, should there be more.
            std::string text = child_errors_;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            // The text "a\nb\n" is trimmed to "a\nb" and gives "b"; a text of one line is taken
            // whole.
            line = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
            if (line.empty())
                line = std::string(tool_name) + ": kessa ended " +
                       (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                            : "with status " + std::to_string(WEXITSTATUS(status)));
        }
        finish_run(line, line.empty() ? seconds : -1);
    }

    // Publishes the end of a run, whether kessa ran or the check stopped it. A negative seconds
    // leaves the time of the last successful render in place.
    void finish_run(const std::string& line, double seconds) {
        state_.rendering = false;
        state_.error = line;
        if (seconds >= 0) state_.seconds = seconds;
        ++state_.run;
        state_.images.clear();
        // One entry for each of images_, in the same order and even when the file is absent,
        // because the number in the address is the index send_image() looks up.
        for (const SceneFile& f : images_) {
            WatchImage image{f.name, "", false};
            struct stat info;
            if (stat(f.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                image.present = true;
                // The address changes with the file, so the page fetches a
                // picture again exactly when it was written again.
                image.url = "/image/" + std::to_string(state_.images.size()) + "?v=" +
                            std::to_string(info.st_mtim.tv_sec) + "." +
                            std::to_string(info.st_mtim.tv_nsec) + "." +
                            std::to_string(info.st_size) + "." + std::to_string(info.st_ino);
            }
            state_.images.push_back(image);
        }
        if (!line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f", state_.seconds);
            say("rendered " + scene_ + " in " + text + " s");
        }
        for (const std::string& w : state_.warnings) std::fprintf(stderr, "%s\n", w.c_str());
        broadcast();
    }

    // The event is built once from the whole of state_, the same way as the one answer() sends to
    // a new stream, so a browser that missed earlier events catches up with the next.
    void broadcast() {
        const std::string event = watch_event(state_);
        for (Client& c : clients_)
            if (c.events) queue(c, event);
    }

    void queue(Client& c, const std::string& text) {
        if (c.out.size() + text.size() > max_pending_bytes) {
            // The client is marked and not erased, since callers are looping over clients_. A
            // second call for it is harmless because drop() closes a descriptor once.
            drop(c);
            return;
        }
        c.out += text;
    }

    void drop(Client& c) {
        if (c.fd >= 0) close(c.fd);
        c.fd = -1;
    }

    void accept_clients() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (clients_.size() >= max_clients) {
                close(fd);
                continue;
            }
            clients_.push_back(Client{fd, "", "", false, false});
        }
    }

    void serve(Client& c, short revents) {
        // A client can be dropped by queue() after the last sweep, for instance at a heartbeat.
        // Its slot is still here, with a descriptor that must not be used.
        if (c.fd < 0) return;
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            drop(c);
            return;
        }
        if (revents & POLLIN) {
            char buffer[4096];
            ssize_t n = read(c.fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) drop(c);
                return;
            }
            // Bytes that arrive after the request are read and ignored. Left in the socket, they
            // would keep it readable and the loop busy.
            if (!c.events && !c.closing) {
                c.in.append(buffer, n);
                if (c.in.size() > max_request_bytes) {
                    c.out = http_response("431 Request Header Fields Too Large", "", "", false);
                    c.closing = true;
                } else if (c.in.find("\r\n\r\n") != std::string::npos) {
                    answer(c);
                }
            }
        }
        if (c.fd >= 0 && !c.out.empty()) {
            // Tried in the same pass as the answer, so a short response needs no further poll().
            // The socket may take only part; the rest stays in out and POLLOUT asks for another
            // turn.
            ssize_t n = write(c.fd, c.out.data(), c.out.size());
            if (n > 0) c.out.erase(0, static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR) drop(c);
        }
        if (c.fd >= 0 && c.closing && c.out.empty()) drop(c);
    }

    // Only this machine's programs reach the socket, but a page elsewhere
    // could reach it through a name that it points here; such a request
    // names another host.
    bool host_ok(const std::string& head) const {
        std::string host;
        size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            size_t colon = head.find(':', at);
            size_t end = head.find("\r\n", at);
            // The colon may have been found in a later line, when this one has none. at stays at
            // the start of the line, so the next search finds this line's own end and moves on.
            if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
            std::string key = head.substr(at, colon - at);
            for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (key != "host") continue;
            host = head.substr(colon + 1, end - colon - 1);
            while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.erase(0, 1);
            while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.pop_back();
        }
        // port_ is the bound port, so with PORT 0 the comparison uses the number the kernel chose.
        // A request without a Host header leaves host empty and is refused; of several, the last
        // counts.
        const std::string port = ":" + std::to_string(port_);
        return host == "127.0.0.1" + port || host == "localhost" + port;
    }

    void answer(Client& c) {
        // The line end of the last header is kept, because host_ok() passes over a line without
        // one.
        const std::string head = c.in.substr(0, c.in.find("\r\n\r\n") + 2);
        c.in.clear();
        // The rule for all answers but the event stream, which sets it back to false below.
        c.closing = true;
        const size_t first = head.find(' ');
        const size_t second = first == std::string::npos ? first : head.find(' ', first + 1);
        if (second == std::string::npos) {
            c.out = http_response("400 Bad Request", "", "", false);
            return;
        }
        const std::string method = head.substr(0, first);
        std::string target = head.substr(first + 1, second - first - 1);
        // For "GET /image/2?v=5 HTTP/1.1" the target becomes /image/2, and send_image() gets "2".
        // The query is there to make the address new and is not read.
        target = target.substr(0, target.find('?'));
        const bool head_only = method == "HEAD";
        if (method != "GET" && !head_only) {
            c.out = http_response("405 Method Not Allowed", "", "", false);
            return;
        }
        if (!host_ok(head)) {
            c.out = http_response("403 Forbidden", "text/plain", "not this host\n", head_only);
            return;
        }
        if (target == "/") {
            c.out = http_response("200 OK", "text/html; charset=utf-8", watch_page(scene_), head_only);
        } else if (target == "/events" && !head_only) {
            // No Content-Length, as the stream has no end. retry asks the browser to reconnect
            // after 1000 ms, and the current state follows at once so that a new page need not
            // wait for the next change.
            c.out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                    "Cache-Control: no-store\r\nConnection: keep-alive\r\n\r\n"
                    "retry: 1000\n\n" + watch_event(state_);
            c.events = true;
            c.closing = false;
        } else if (target.rfind("/image/", 0) == 0) {
            send_image(c, target.substr(7), head_only);
        } else {
            c.out = http_response("404 Not Found", "text/plain", "not found\n", head_only);
        }
    }

    // An image by its place in the scene's list, never by a name from the
    // request; formats that browsers cannot show are sent as PNG.
    void send_image(Client& c, const std::string& index_text, bool head_only) {
        size_t index = 0;
        // Digits alone and at most five of them, so std::stoul() below cannot throw.
        bool ok = !index_text.empty() && index_text.size() < 6 &&
                  index_text.find_first_not_of("0123456789") == std::string::npos;
        if (ok) index = std::stoul(index_text);
        if (!ok || index >= images_.size()) {
            c.out = http_response("404 Not Found", "text/plain", "no such image\n", head_only);
            return;
        }
        const std::string& name = images_[index].name;
        std::string type = content_type(name), bytes;
        bool read = false;
        if (!type.empty()) {
            read = read_whole_file(name, bytes);
        } else if (!view_dir_.empty()) {
            BitmapHandle bitmap = bitmap_read(FileSpec{name, ""});
            const std::string view = view_dir_ + "/view.png";
            if (bitmap && bitmap_write(bitmap.get(), FileSpec{view, "compression=1"}) == 1) {
                read = read_whole_file(view, bytes);
                type = "image/png";
            }
            // Removed whether or not the conversion worked, so no half-written picture stays
            // behind. One fixed name is enough because requests are answered one at a time.
            std::remove(view.c_str());
        }
        if (!read) {
            c.out = http_response("404 Not Found", "text/plain", "not written yet\n", head_only);
            return;
        }
        c.out = http_response("200 OK", type, bytes, head_only);
    }

    std::string scene_;
    // Opened and closed by the function that makes the Server; the destructor leaves it alone.
    int listen_fd_;
    int port_;
    std::string kessa_;
    std::string view_dir_;
    Watcher watcher_;
    int signal_fd_ = -1;
    sigset_t old_mask_{};
    std::vector<Client> clients_;
    WatchState state_;
    // The images of the latest check, joined by those of earlier runs while the scene has an
    // error. send_image() takes file names from here.
    std::vector<SceneFile> images_;
    bool pending_ = false;
    bool stopping_ = false;
    // Has a meaning only while pending_ is true.
    Clock::time_point due_{};
    Clock::time_point started_{};
    pid_t child_ = 0;
    int child_err_ = -1;
    std::string child_errors_;
};

int run(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help_text, stdout);
        return standard_output_finished(tool_name) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", tool_name, KESSA_VERSION);
        return standard_output_finished(tool_name) ? 0 : 1;
    }
    int first = 1;
    // After "--" a scene whose name begins with a dash is accepted. A lone "-" passes as a name
    // without it.
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) first = 2;
    const int given = argc - first;
    if (given < 1 || given > 2 || (first == 1 && argv[1][0] == '-' && argv[1][1] != 0)) {
        if (first == 1 && argc > 1 && argv[1][0] == '-' && argv[1][1] != 0 && given <= 2)
            std::fprintf(stderr, "%s: unknown option %s\n", tool_name, argv[1]);
        std::fprintf(stderr, "%s: %s\n", tool_name, usage_line);
        return 1;
    }
    const std::string scene = argv[first];
    int port = default_port;
    bool port_given = given == 2;
    if (port_given) {
        const std::string text = argv[first + 1];
        // The limit of five digits is tested first, so std::stoi() gets at most 99999 and cannot
        // overflow.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) > 65535)
            fail("the port must be a number from 0 to 65535, not " + text);
        port = std::stoi(text);
    }
    int bound = 0;
    int fd = listen_on(port, bound);
    if (fd < 0 && !port_given && errno == EADDRINUSE) fd = listen_on(0, bound);
    if (fd < 0)
        fail("can't serve on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    Server server(scene, fd, bound);
    say("watching " + scene + " on http://127.0.0.1:" + std::to_string(bound) + "/ (Ctrl-C stops)");
    server.run();
    close(fd);
    say("stopped");
    return standard_output_finished(tool_name) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // With floating-point traps off, an invalid operation or a division by zero during the check
    // gives a NaN or an infinity instead of a SIGFPE that would end the server.
    fedisableexcept(FE_ALL_EXCEPT);
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s\n", tool_name, f.message.c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", tool_name);
    }
    return 1;
}
