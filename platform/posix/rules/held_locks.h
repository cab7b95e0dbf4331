// The files some process holds a lock on (flock, POSIX or OFD), as the
// kernel lists them in /proc/locks: read without opening any file, so
// no file is touched to learn it. Told by inode number alone, as the
// list names a filesystem by its superblock's device, which a stat of a
// btrfs subvolume does not give: two files of one number on different
// filesystems both count as in use, never neither.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace voskarin::posix {

class held_locks {
public:
    /// Reads the list anew; false, with the errno kept, when it cannot be
    /// read, and then nothing can be told.
    bool read(const char* list = "/proc/locks");
    bool holds(ino_t inode) const;
    int failure() const { return failure_; }

private:
    std::vector<ino_t> inodes_;  // sorted
    int failure_ = 0;
};

/// The inodes a text in the form of /proc/locks names.
std::vector<ino_t> inodes_locked(const std::string& list);

}  // namespace voskarin::posix
