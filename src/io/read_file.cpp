#include "io/read_file.h"

#include <fcntl.h>
#include <unistd.h>

std::FILE* open_regular_file(const char* name, struct stat* st) {
    // O_NONBLOCK makes the open of a pipe with no writer (or of a line
    // waiting for its carrier) return at once; the check below then refuses
    // it before anything is read. O_NOCTTY keeps a terminal from becoming
    // the process's own.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // stream behaves as any other.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* fp = fdopen(fd, "rb");
    if (fp == nullptr) {
        close(fd);
        return nullptr;
    }
    if (st != nullptr) *st = info;
    return fp;
}
