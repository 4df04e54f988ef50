// What kessa does to the files around it: images replaced with their
// permissions kept, links that point at nothing yet, a texture map that
// never ends, and signals that arrive while an image is being written.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "cli/cli_runner.h"

namespace {

std::string render_into(const std::string& file, int width, int height) {
    return "set_shape ball sphere(1)\nadd_light xyz(10, 10, -10) rgb(1, 1, 1)\n"
           "render ball xyz(0,0,-5) xyz(0,0,1) xyz(0,1,0) rad(20) rad(20) " +
           std::to_string(width) + " " + std::to_string(height) + " 0 0 \"" + file + "\"\n";
}

bool is_png(const TempDir& dir, const std::string& name) {
    return dir.read(name).rfind("\x89PNG\r\n\x1a\n", 0) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string link_text(const std::string& path) {
    char text[PATH_MAX];
    ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

// The names in dir, hidden ones included.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

TEST(OutputFiles, AReplacedImageKeepsItsPermissions) {
    for (mode_t mode : {0600, 0444, 0640, 0664}) {
        SCOPED_TRACE(std::to_string(mode));
        TempDir dir;
        dir.write("t.scn", render_into("out.png", 8, 6));
        dir.write("out.png", "the earlier image");
        ASSERT_EQ(chmod(dir.file("out.png").c_str(), mode), 0);
        CliResult r = run_kessa(dir, {"t.scn"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(is_png(dir, "out.png"));
        EXPECT_EQ(mode_of(dir.file("out.png")), mode);
    }
}

TEST(OutputFiles, AReplacedImageKeepsItsOwnerWherePermitted) {
    if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give files away";
    TempDir dir;
    dir.write("t.scn", render_into("out.png", 8, 6));
    dir.write("out.png", "the earlier image");
    ASSERT_EQ(chown(dir.file("out.png").c_str(), 65534, 65534), 0);
    CliResult r = run_kessa(dir, {"t.scn"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(dir.file("out.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

TEST(OutputFiles, ANewImageGetsTheUsualModeUnderTheUmask) {
    for (mode_t mask : {022, 077, 0}) {
        SCOPED_TRACE(std::to_string(mask));
        TempDir dir;
        dir.write("t.scn", render_into("out.png", 8, 6));
        mode_t before = umask(mask);
        CliResult r = run_kessa(dir, {"t.scn"});
        umask(before);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(mode_of(dir.file("out.png")), 0666 & ~mask);
    }
}

TEST(OutputFiles, ALinkToNothingYetHasItsTargetWritten) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> links;
        const char* written;  // the image that must appear; null when the render fails
    };
    const Case cases[] = {
        {"relative link", [](const TempDir& d) { symlink("made.png", d.file("out.png").c_str()); },
         "made.png"},
        {"absolute link",
         [](const TempDir& d) { symlink(d.file("made.png").c_str(), d.file("out.png").c_str()); },
         "made.png"},
        {"a chain of links into a folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("sub"));
             symlink("sub/next.png", d.file("out.png").c_str());
             symlink("made.png", d.file("sub/next.png").c_str());  // beside the link itself
         },
         "sub/made.png"},
        {"a link into a missing folder",
         [](const TempDir& d) { symlink("nowhere/made.png", d.file("out.png").c_str()); }, nullptr},
        {"a loop of links",
         [](const TempDir& d) {
             symlink("loop.png", d.file("out.png").c_str());
             symlink("out.png", d.file("loop.png").c_str());
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("t.scn", render_into("out.png", 8, 6));
        c.links(dir);
        const std::string link_before = link_text(dir.file("out.png"));
        CliResult r = run_kessa(dir, {"t.scn"});
        if (c.written != nullptr) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(is_png(dir, c.written));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "kessa: unable to write out.png\n");
        }
        // The link is never replaced by the image.
        EXPECT_EQ(link_text(dir.file("out.png")), link_before);
    }
}

TEST(InputFiles, ATextureMapFromAnEndlessPipeIsRefusedAtOnce) {
    TempDir dir;
    dir.write("t.scn", "set_col c col_field3d(0, 0, 0, \"endless.tex\")\n");
    ASSERT_EQ(mkfifo(dir.file("endless.tex").c_str(), 0600), 0);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // A valid header for 4096 x 4096 cells of 24 bits, then zeros for ever.
        int fd = open(dir.file("endless.tex").c_str(), O_WRONLY);
        const unsigned char header[20] = {'T', 'E', 'X', 0x1a, 0, 16, 0, 0, 0, 16, 0, 0,
                                          1, 0,   0, 0, 24,   0, 0, 0};
        if (fd < 0 || write(fd, header, sizeof header) != sizeof header) _exit(1);
        static const char zeros[65536] = {};
        while (write(fd, zeros, sizeof zeros) > 0) {
        }
        _exit(0);
    }
    CliResult r = run_kessa(dir, {"t.scn"});
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t.scn(1): unable to read 3d texture-map endless.tex\n");
}

namespace {

// Whether the file system under dir gives out unnamed files.
bool unnamed_files_work(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// True while the process holds a file of dir open that is neither the scene
// nor its output streams: the image it is writing, named or not.
bool writing_into(int pid, const std::string& dir) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        std::string target = link_text(fds + "/" + e->d_name);
        if (target.rfind(dir + "/", 0) != 0) continue;
        std::string base = target.substr(dir.size() + 1);
        if (base != "t.scn" && base != ".stdout" && base != ".stderr") found = true;
    }
    closedir(d);
    return found;
}

bool has_ended(int pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Sends the signal to kessa as soon as it begins to write a large image over
// an earlier one, again until the signal lands before the write is done.
// Nothing but the scene and the image, earlier or new, may be left in the
// folder, and a stopped write leaves the earlier image as it was.
void stop_while_writing(int signal_number) {
    TempDir dir;
    const std::string folder = std::filesystem::canonical(dir.path()).string();
    dir.write("t.scn", render_into("out.bmp", 2000, 2000));
    const std::string earlier = "the earlier image";
    for (int attempt = 0; attempt < 50; ++attempt) {
        dir.write("out.bmp", earlier);
        int pid = start_kessa(dir, {"t.scn"});
        bool sent = false;
        while (!has_ended(pid)) {
            if (writing_into(pid, folder)) {
                kill(pid, signal_number);
                sent = true;
                break;
            }
        }
        CliResult r = finish_kessa(dir, pid);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"out.bmp", "t.scn"}));
        // The write may have been done before the signal came.
        if (r.status == 0 || dir.read("out.bmp") != earlier) {
            ASSERT_EQ(dir.read("out.bmp").size(), 54u + 6000u * 2000u) << r.err;
            continue;
        }
        ASSERT_TRUE(sent) << r.err;
        ASSERT_EQ(r.status, 128 + signal_number) << r.err;
        return;
    }
    FAIL() << "the signal never arrived during the write";
}

}  // namespace

TEST(OutputFiles, TerminatedDuringTheWriteLeavesNothingBehind) { stop_while_writing(SIGTERM); }

TEST(OutputFiles, KilledDuringTheWriteLeavesNothingBehind) {
    TempDir probe;
    if (!unnamed_files_work(probe.path())) GTEST_SKIP() << "no unnamed files on this file system";
    stop_while_writing(SIGKILL);
}
