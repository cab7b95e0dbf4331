// Whether a directory opened one entry at a time from a drive root still
// lies below that root, told without any path. The kernel is asked to
// report every directory moved on the drive's filesystem (where the
// process may ask that), or else every entry moved out of each directory
// a subdirectory is opened from, before the first is opened. While it has
// reported no such move, every directory so opened is still where it was
// opened: below the root. Once it has, or where it cannot watch, each
// answer climbs ".." from the directory itself, one directory at a time,
// and only one that reaches the root lies below it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/posix/directory_chain.h"

namespace voskarin::posix {

// How moves are reported: for the whole filesystem where allowed, else
// for each directory watched; or not at all, every answer climbing.
enum class move_reports { whole_filesystem, each_directory, none };

class ancestor_watch {
public:
    /// Watches below the drive root `root_fd`, whose identity is `root`,
    /// with the widest reports allowed up to `widest`.
    ancestor_watch(int root_fd, const directory_identity& root, move_reports widest = move_reports::whole_filesystem);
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

    move_reports reports() const { return kind_; }

private:
    bool move_reported();
    void read_reports();
    bool climbs_to_root(int fd) const;

    const directory_identity root_;
    int reports_ = -1;  // the kernel's reports of moves
    move_reports kind_ = move_reports::none;
    std::atomic<bool> trusted_{false};  // no directory reported moved, every directory watched
    // Reports of the whole filesystem are read, to pass over files moved;
    // a thread finding none waits for one reading them.
    std::mutex reading_;
    std::atomic<bool> being_read_{false};
};

}  // namespace voskarin::posix
