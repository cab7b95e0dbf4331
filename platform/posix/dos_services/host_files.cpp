#include "platform/posix/dos_services/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/drives/host_paths.h"

namespace voskarin::posix {

// Sets `error` to errno on failure.
int host_files::open_in_parent(const char* path, int flags, mode_t mode, int& error) {
    dos_path parsed = parse_dos_path(path, drives_.default_number());
    host_drive* target = drives_.drive(parsed.drive);
    if (target == nullptr || parsed.components.empty() || !is_one_entry_name(parsed.components.back().c_str())) {
        error = ENOENT;
        return -1;
    }
    const std::string name = parsed.components.back();
    parsed.components.pop_back();
    std::optional<directory_chain> parent;
    if (!walk(drives_, *target, parsed, parent)) {
        error = ENOENT;
        return -1;
    }
    const int fd = openat(parent->current_fd(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool host_files::path_exists(const char* path) {
    int error = 0;
    const int fd = open_in_parent(path, O_PATH, 0, error);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // O_PATH with O_NOFOLLOW fails on a link itself; a link still exists.
    return error == ELOOP;
}

// Creation is exclusive, so a file made here is new and the program's
// own; a file already there is opened, checked and truncated through the
// one descriptor. A new file is its owner's alone whatever the umask:
// another user who could write it could stop every run.
file_handle host_files::create_file(const char* path) {
    int error = 0;
    const int fd = open_in_parent(path, O_WRONLY | O_CREAT | O_EXCL, 0600, error);
    if (fd >= 0 && fchmod(fd, 0600) != 0) {
        close(fd);
        return -1;
    }
    if (fd >= 0 || error != EEXIST) return fd;
    return open_own_file(path, O_WRONLY, true);
}

file_handle host_files::open_file(const char* path) { return open_own_file(path, O_RDONLY, false); }

// The file is used only when it is plainly the program's own: a regular
// file named by this one link, owned by the effective user, that neither
// its group nor others may write, and writable by its owner when it is
// to be rewritten. Anything else, such as a link to a file outside the
// drive, a file another user planted or one another user could change,
// is one that cannot be opened. Opening does not wait on a FIFO and
// never takes a terminal as the controlling one.
file_handle host_files::open_own_file(const char* path, int flags, bool truncate) {
    int error = 0;
    const int fd = open_in_parent(path, flags | O_NONBLOCK | O_NOCTTY, 0, error);
    if (fd < 0) return -1;
    struct stat status {};
    const bool own = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1 &&
                     status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                     (!truncate || (status.st_mode & S_IWUSR) != 0);
    if (!own || (truncate && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

int host_files::read_file(file_handle file, void* buffer, uint16_t count) { return int(read(file, buffer, count)); }

int host_files::write_file(file_handle file, const void* buffer, uint16_t count) {
    return int(write(file, buffer, count));
}

void host_files::close_file(file_handle file) { close(file); }

}  // namespace voskarin::posix
