// Whether a directory opened one entry at a time from a drive root still
// lies below that root, told without any path. The kernel is asked to
// report the directories moved on the drive's filesystem (where the
// process may ask that), or else the entries moved out of each directory
// a subdirectory is opened from, before the first is opened. The moves
// reported are counted: a directory found below the root when the count
// stood at some number is still there while it stands there, and so is
// one opened from it. Once the count has grown, or where the kernel
// cannot watch, the answer climbs ".." from the directory itself, one
// directory at a time, and only one that reaches the root lies below it;
// what is opened from it is known again at the new count. A move out of a
// directory that lies outside the root, where the kernel's handle of it
// can be opened, concerns no directory below the root and is not counted.
// The kernel is asked for the reports only once a directory below the root
// is to be opened or proven: ending a watch makes the process wait for
// the kernel, which a drive without subdirectories does not need.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include <sys/fanotify.h>

#include "platform/posix/walk/directory_open.h"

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

    /// Reports entries moved out of the directory `fd` from now on, for as
    /// long as the watch lasts: another chain may rely on it too. Called
    /// before a subdirectory is opened from it.
    void watch(int fd);
    /// Whether the directory `fd` lies below the root now (or is the root),
    /// where it was opened from a directory known below it at the count
    /// `known_at`, or was itself known there then: the count it is known
    /// at now, or nothing when it is not below the root or that cannot be
    /// told.
    std::optional<uint64_t> lies_below(int fd, uint64_t known_at);

    move_reports reports() {
        start(1);
        return kind_;
    }

private:
    void start(uint64_t first_count);
    uint64_t moves_now();
    void read_reports();
    bool may_concern_the_walk(const fanotify_event_metadata& event) const;
    enum class found_at { below, root, outside, unknown };
    found_at climb_from(int fd) const;

    const int root_fd_;  // borrowed, for the reports' handles
    const directory_identity root_;
    const move_reports widest_;
    std::once_flag started_;
    int reports_ = -1;  // the kernel's reports of moves
    move_reports kind_ = move_reports::none;
    std::atomic<bool> watching_{false};  // every directory watched, every report read
    std::atomic<uint64_t> moves_{0};     // of directories, reported and read
    // The reports are read, to pass over files moved; a thread finding
    // none waiting waits for one reading them.
    std::mutex reading_;
    std::atomic<bool> being_read_{false};
    std::atomic<uint64_t> readings_{0};  // begun, each under reading_
};

}  // namespace voskarin::posix
