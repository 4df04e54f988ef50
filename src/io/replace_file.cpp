#include "io/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Opens a new file with a name of our choosing next to target; -1 on failure.
int open_temp_beside(const std::string& target, const char* prefix, std::string* temp) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::mt19937 gen(rd());
    std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + prefix;
        for (int i = 0; i < 10; ++i) name += digits[gen() % (sizeof digits - 1)];
        name += ".tmp";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *temp = name;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool writes_directly(const char* name, struct stat* st) {
    return stat(name, st) == 0 && !S_ISREG(st->st_mode);
}

// The file that a replacement of name must take the place of; false when a
// symbolic link leads nowhere.
bool resolve_target(const char* name, std::string& target) {
    target = name;
    struct stat lst;
    if (lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = realpath(name, nullptr);
        if (real == nullptr) return false;
        target = real;
        std::free(real);
    }
    return true;
}

}  // namespace

std::FILE* replace_file_open(const char* name, const char* prefix, ReplaceFile& r) {
    r = ReplaceFile{};
    if (name == nullptr || *name == 0) return nullptr;
    struct stat st;
    if (writes_directly(name, &st)) return std::fopen(name, "wb");
    if (!resolve_target(name, r.target)) return nullptr;
    int fd = open_temp_beside(r.target, prefix, &r.temp);
    if (fd < 0) return nullptr;
    std::FILE* fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        close(fd);
        unlink(r.temp.c_str());
        r.temp.clear();
    }
    return fp;
}

bool replace_file_commit(std::FILE*& fp, ReplaceFile& r) {
    if (fp == nullptr || r.committed) return false;
    if (std::fflush(fp) != 0 || std::ferror(fp)) return false;
    if (r.temp.empty()) return true;
    if (fsync(fileno(fp)) != 0) return false;
    int closed = std::fclose(fp);
    fp = nullptr;
    if (closed != 0) return false;
    if (rename(r.temp.c_str(), r.target.c_str()) != 0) return false;
    r.committed = true;
    return true;
}

void replace_file_discard(std::FILE*& fp, ReplaceFile& r) {
    if (fp != nullptr) std::fclose(fp);
    fp = nullptr;
    if (!r.temp.empty() && !r.committed) unlink(r.temp.c_str());
}

bool replace_file_possible(const char* name, const char* prefix) {
    if (name == nullptr || *name == 0) return false;
    // Opening a pipe or a device could block or act; asking is enough. A
    // folder can never be opened for writing.
    struct stat st;
    if (writes_directly(name, &st)) return !S_ISDIR(st.st_mode) && access(name, W_OK) == 0;
    ReplaceFile r;
    std::FILE* fp = replace_file_open(name, prefix, r);
    if (fp == nullptr) return false;
    replace_file_discard(fp, r);
    return true;
}
