// Whether a directory opened one entry at a time from a drive root still
// lies below that root, told without any path. The kernel is asked to
// report every entry moved out of each directory a subdirectory is opened
// from, before the first is opened. While it has reported none, every
// directory so opened is still where it was opened: below the root. Once
// it has reported a move, or where it cannot watch, each answer climbs
// ".." from the directory itself, one directory at a time, and only one
// that reaches the root lies below it.
#pragma once

#include <atomic>

#include "platform/posix/directory_chain.h"

namespace voskarin::posix {

class ancestor_watch {
public:
    /// Watches below the drive root `root`; with `kernel_reports` unset,
    /// every answer climbs.
    explicit ancestor_watch(const directory_identity& root, bool kernel_reports = true);
    ~ancestor_watch();
    ancestor_watch(const ancestor_watch&) = delete;
    ancestor_watch& operator=(const ancestor_watch&) = delete;

    /// Reports entries moved out of the directory `fd` from now on. Called
    /// before a subdirectory is opened from it.
    void watch(int fd);
    /// Reports them no longer: the chain is done with the directory.
    void stop_watching(int fd);
    /// Whether the directory `fd`, opened from watched directories, lies
    /// below the root now. Where it cannot tell, it does not.
    bool lies_below(int fd);

private:
    bool move_reported();
    bool climbs_to_root(int fd) const;

    const directory_identity root_;
    int reports_ = -1;           // the kernel's reports of moves
    std::atomic<bool> trusted_;  // none reported, every directory watched
};

}  // namespace voskarin::posix
