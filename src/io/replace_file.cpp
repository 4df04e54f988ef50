#include "io/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>

namespace {

std::atomic<bool> unnamed_allowed{true};

// Temporary names that exist on disk, for the signal handler. A slot's name
// is complete before the slot is marked used, and the handler only reads.
constexpr int cleanup_slot_count = 16;
struct CleanupSlot {
    std::atomic<bool> used{false};
    char name[PATH_MAX];
};
CleanupSlot cleanup_slots[cleanup_slot_count];
std::mutex cleanup_mutex;

extern "C" void remove_temps_and_end(int signal_number) {
    for (CleanupSlot& slot : cleanup_slots) {
        if (slot.used.load(std::memory_order_acquire)) unlink(slot.name);
    }
    // SA_RESETHAND has put back the default action and SA_NODEFER leaves the
    // signal unblocked, so this ends the process with the signal's status.
    raise(signal_number);
}

// Only signals nobody else handles or ignores are taken over.
void install_cleanup_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction old {};
            if (sigaction(signal_number, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = remove_temps_and_end;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigaction(signal_number, &action, nullptr);
        }
    });
}

// The slot now holding name, or -1 when the name is too long or every slot
// is taken (the file is then only removed by a normal exit path). A name is
// added before the file is made, so that no moment passes with the file on
// disk and out of the handler's reach.
int cleanup_add(const char* name) {
    install_cleanup_handlers();
    const size_t length = std::strlen(name);
    if (length >= PATH_MAX) return -1;
    std::lock_guard<std::mutex> lock(cleanup_mutex);
    for (int i = 0; i < cleanup_slot_count; ++i) {
        CleanupSlot& slot = cleanup_slots[i];
        if (slot.used.load(std::memory_order_relaxed)) continue;
        std::memcpy(slot.name, name, length + 1);
        slot.used.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void cleanup_drop(int& slot) {
    if (slot < 0) return;
    std::lock_guard<std::mutex> lock(cleanup_mutex);
    cleanup_slots[slot].used.store(false, std::memory_order_release);
    slot = -1;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name a link's text stands for, seen from the folder of the link.
std::string beside(const std::string& link, const std::string& text) {
    if (text[0] == '/') return text;
    std::string folder = folder_of(link);
    return folder == "/" ? "/" + text : folder + "/" + text;
}

// Follows symbolic links from name to the name that is not one, including a
// last link that points at nothing yet, so that the file a link names is
// written and the link stays. False for a loop or an unreadable link.
bool resolve_links(std::string name, std::string* out) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = name;
            return true;
        }
        char text[PATH_MAX];
        ssize_t n = readlink(name.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return false;
        name = beside(name, std::string(text, static_cast<size_t>(n)));
    }
    return false;
}

// Tries make on fresh temporary names beside target until one is not taken;
// the name that worked goes to r.temp, and r.cleanup_slot keeps it for the
// signal handler.
template <typename Make>
bool with_temp_name(ReplaceFile& r, Make make) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937 gen(rd());
    std::string folder = folder_of(r.target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + r.prefix;
        for (int i = 0; i < 10; ++i) name += digits[gen() % (sizeof digits - 1)];
        name += ".tmp";
        r.cleanup_slot = cleanup_add(name.c_str());
        if (make(name.c_str())) {
            r.temp = name;
            return true;
        }
        const int error = errno;
        cleanup_drop(r.cleanup_slot);
        if (error != EEXIST) return false;
    }
    return false;
}

// The earlier file's owner, group and permission bits. Ownership first: a
// change of owner may clear set-id bits, which the mode then restores.
void keep_attributes(int fd, const struct stat& earlier) {
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid)) {
        if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
            [[maybe_unused]] int ignored = fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
        }
    }
    fchmod(fd, earlier.st_mode & 07777);
}

// An unnamed file in folder, or -1. Linking it needs /proc (or a capability
// few processes have), so without /proc the named form is used.
int open_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
    if (!unnamed_allowed.load() || access("/proc/self/fd", X_OK) != 0) return -1;
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
    (void)folder;
    return -1;
#endif
}

bool link_unnamed(int fd, const char* name) {
    if (linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
}

bool writes_directly(const char* name, struct stat* st) {
    return stat(name, st) == 0 && !S_ISREG(st->st_mode);
}

}  // namespace

void replace_file_use_unnamed(bool allowed) { unnamed_allowed.store(allowed); }

std::FILE* replace_file_open(const char* name, const char* prefix, ReplaceFile& r) {
    r = ReplaceFile{};
    if (name == nullptr || *name == 0) return nullptr;
    struct stat st;
    if (writes_directly(name, &st)) return std::fopen(name, "wb");
    r.prefix = prefix;
    if (!resolve_links(name, &r.target)) {
        r.target.clear();
        return nullptr;
    }
    struct stat earlier;
    const bool replaces = stat(r.target.c_str(), &earlier) == 0;
    int fd = open_unnamed(folder_of(r.target));
    r.unnamed = fd >= 0;
    if (fd < 0 && !with_temp_name(r, [&fd](const char* temp) {
            fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0;
        }))
        return nullptr;
    if (replaces) keep_attributes(fd, earlier);
    std::FILE* fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        close(fd);
        replace_file_discard(fp, r);
    }
    return fp;
}

bool replace_file_commit(std::FILE*& fp, ReplaceFile& r) {
    if (fp == nullptr || r.committed) return false;
    if (std::fflush(fp) != 0 || std::ferror(fp)) return false;
    if (r.target.empty()) return true;  // written in place
    if (fsync(fileno(fp)) != 0) return false;
    if (r.unnamed) {
        const int fd = fileno(fp);
        if (!with_temp_name(r, [fd](const char* temp) { return link_unnamed(fd, temp); }))
            return false;
    }
    int closed = std::fclose(fp);
    fp = nullptr;
    if (closed != 0) return false;
    if (rename(r.temp.c_str(), r.target.c_str()) != 0) return false;
    r.committed = true;
    cleanup_drop(r.cleanup_slot);
    return true;
}

void replace_file_discard(std::FILE*& fp, ReplaceFile& r) {
    if (fp != nullptr) std::fclose(fp);
    fp = nullptr;
    if (!r.temp.empty() && !r.committed) unlink(r.temp.c_str());
    cleanup_drop(r.cleanup_slot);
}

bool replace_file_possible(const char* name) {
    if (name == nullptr || *name == 0) return false;
    // Opening a pipe or a device could block or act; asking is enough. A
    // folder can never be opened for writing.
    struct stat st;
    if (writes_directly(name, &st)) return !S_ISDIR(st.st_mode) && access(name, W_OK) == 0;
    std::string target;
    if (!resolve_links(name, &target)) return false;
    // A write makes its file in the target's folder. The probe makes none
    // with a name, which a process killed at that moment would leave
    // behind: an unnamed file is made and dropped (it needs no /proc, as it
    // is never linked), and where there are none the folder is asked.
    const std::string folder = folder_of(target);
#ifdef O_TMPFILE
    if (unnamed_allowed.load()) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // Only a file system or kernel without unnamed files leaves the
        // question open; a missing or unwritable folder has answered it.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
#endif
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}
