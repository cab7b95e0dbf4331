// Opening one entry of an open directory as a directory, the way every
// step of a walk opens one: never through a link, never into another
// filesystem or mount; which directory a descriptor holds; and what a
// step came to, as a value the step returns. A reason is the errno of the
// system call that failed, or one of the walk's own reasons, where no
// call failed; those lie above every errno.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos_services.h"

namespace voskarin::posix {

// Refused by the program's own checks: a name that is not one entry, a
// link, a changed entry, no room.
inline constexpr int reason_refused = 1 << 16;
// The directory no longer lies below the drive root: it, or a directory
// above it, was moved out of the drive.
inline constexpr int reason_moved_out = reason_refused + 1;

inline bool is_own_reason(int reason) { return reason >= reason_refused; }

struct [[nodiscard]] step_outcome {
    int reason = 0;
    explicit operator bool() const { return reason == 0; }
};

inline constexpr step_outcome step_done{};

/// The outcome of a call that failed with `error`: the program's own
/// refusal when the call gave none.
inline step_outcome failed_with(int error) { return {error != 0 ? error : reason_refused}; }

// Which filesystem and which directory: a drive is one filesystem, and
// one mount of it.
struct directory_identity {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount_id = 0;
    bool has_mount_id = false;
};

/// Reads the identity of an open directory; false when it cannot be read.
bool identify(int fd, directory_identity& identity);

/// The very same directory: same device and inode.
inline bool same_directory(const directory_identity& a, const directory_identity& b) {
    return a.device == b.device && a.inode == b.inode;
}

/// A name that is one entry of a directory: not empty, no slash, and
/// neither "." nor "..". Only "/" separates the parts of a host path, so
/// "\" and ":" are ordinary characters here, unlike in a DOS name: an
/// entry "..\KEEP" is reached, and deleted, through its own directory.
inline bool is_one_entry_name(const char* name) {
    return name[0] != '\0' && std::strchr(name, '/') == nullptr && !is_dot_entry(name);
}

// A directory opened, or why it was not: the errno of the open, EXDEV
// for another filesystem or mount, or the program's own refusal. Its
// identity, where the open had to read it.
struct opened_directory {
    int fd = -1;
    int reason = 0;
    directory_identity identity;
    bool identified = false;
};

/// A directory not opened, for `reason`.
inline opened_directory not_opened(int reason) {
    opened_directory none;
    none.reason = reason;
    return none;
}

/// Opens the entry `name` of the directory `parent_fd`: only a real
/// directory on the filesystem and mount of `drive_root`, never through a
/// link.
opened_directory open_subdirectory(int parent_fd, const std::string& name, const directory_identity& drive_root);

/// A descriptor of its own for the directory `fd` holds, with its own
/// place in the directory's entries; -1 when none can be had.
int open_same_directory(int fd);

}  // namespace voskarin::posix
