// Reading a whole small file, such as a rule file or a list the kernel
// writes, into memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace voskarin::posix {

/// Reads every byte of the file at `path` into `text`; 0, or the errno
/// of the open or read that failed.
inline int read_all(const char* path, std::string& text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    char buffer[16384];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof(buffer))) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, size_t(got));
    }
    const int error = got < 0 ? errno : 0;
    close(fd);
    return error;
}

}  // namespace voskarin::posix
