#include "platform/posix/walk/directory_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace voskarin::posix {
namespace {

inline constexpr int directory_open_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool same_mount(const directory_identity& a, const directory_identity& b) {
    if (a.device != b.device) return false;
    return !(a.has_mount_id && b.has_mount_id) || a.mount_id == b.mount_id;
}

// One entry of the directory, opened without crossing into another mount
// (a bind mount of the drive's own filesystem too): the kernel refuses the
// crossing, so the entry's identity need not be read.
int open_without_crossing(int directory_fd, const char* name) {
    open_how how{};
    how.flags = directory_open_flags;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    return int(syscall(SYS_openat2, directory_fd, name, &how, sizeof(how)));
}

std::atomic<bool> kernel_has_openat2{true};

}  // namespace

bool identify(int fd, directory_identity& identity) {
    struct statx status {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &status) == 0) {
        if (!S_ISDIR(status.stx_mode)) return false;
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
        identity.inode = status.stx_ino;
        identity.has_mount_id = (status.stx_mask & STATX_MNT_ID) != 0;
        identity.mount_id = status.stx_mnt_id;
        return true;
    }
    struct stat fallback {};
    if (fstat(fd, &fallback) != 0 || !S_ISDIR(fallback.st_mode)) return false;
    identity = {fallback.st_dev, fallback.st_ino, 0, false};
    return true;
}

// Where openat2 is missing (ENOSYS), or a system call filter refuses it
// (EPERM), the entry's identity tells another mount.
opened_directory open_subdirectory(int parent_fd, const std::string& name, const directory_identity& drive_root) {
    if (!is_one_entry_name(name.c_str())) return not_opened(reason_refused);
    opened_directory opened;
    if (kernel_has_openat2) {
        opened.fd = open_without_crossing(parent_fd, name.c_str());
        if (opened.fd >= 0) return opened;
        opened.reason = errno;
        if (opened.reason != ENOSYS && opened.reason != EPERM) return opened;
        kernel_has_openat2 = false;
    }
    opened.fd = openat(parent_fd, name.c_str(), directory_open_flags);
    if (opened.fd < 0) {
        opened.reason = errno;
        return opened;
    }
    opened.identified = identify(opened.fd, opened.identity);
    opened.reason = !opened.identified ? reason_refused : !same_mount(opened.identity, drive_root) ? EXDEV : 0;
    if (opened.reason == 0) return opened;
    close(opened.fd);
    opened.fd = -1;
    return opened;
}

int open_same_directory(int fd) { return openat(fd, ".", directory_open_flags); }

}  // namespace voskarin::posix
