// The current directory of one drive on a host: the chain of directories
// from the drive root down to it, their descriptors held in the one
// descriptor cache (descriptor_cache.h), which gives back those not in
// use past its capacity. Every step down opens one entry of the directory
// above, never following a symbolic link and never leaving the drive's
// filesystem and mount; every step up either reaches the very directory
// it left (same device and inode), reopened by name from the nearest
// open directory above when it gave its descriptor back, or fails. Each
// directory stepped into is proven to lie below the drive root after it
// was opened and before anything in it is read (ancestor_watch.h); one
// found outside leaves the directory it was opened from marked too when
// that is outside as well: nothing is done below the root's way out.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/walk/descriptor_cache.h"
#include "platform/posix/walk/directory_listing.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {

class ancestor_watch;

// One directory of a walk, held in the descriptor cache (its descriptor,
// name and depth are the cache's held_directory), with what its visit
// keeps.
struct directory_level : held_directory {
    directory_level() = default;
    /// Only a level not held in a descriptor cache may be moved.
    directory_level(directory_level&& other) noexcept;
    directory_level& operator=(directory_level&& other) noexcept;
    directory_level(const directory_level&) = delete;
    directory_level& operator=(const directory_level&) = delete;
    /// A level held in a descriptor cache is released there.
    ~directory_level();

    uint64_t serial = 0;  // tells the visits of one chain apart
    // This visit's listing, read on arrival: the whole directory, or the
    // piece a search is at when it is read in pieces.
    std::shared_ptr<directory_listing> listing;
    // Of a listing in pieces: its subdirectories (and entries of a kind
    // the listing did not tell), in listing order, as a file search passed
    // them, in a chain of pieces, so that the search for subdirectories
    // after it reads the listing no second time. Whole (complete) once
    // that search reached the end; where keeping them stopped at its
    // bound, those listed before resume_at, from where the search for
    // subdirectories reads the listing again.
    std::shared_ptr<directory_listing> passed_directories;
    bool watched = false;      // moves out of it are reported
    uint64_t moves_known = 0;  // the count of moves when it was last found below the root
    // Found no longer below the root while its search went on: the rest
    // of its search ends early, for that reason.
    bool moved_out = false;
    // The descriptor stood just past the listing's piece when it was read,
    // at the cache's count of its reopenings then.
    bool at_piece_end = false;
    uint32_t piece_read_at = 0;

    /// Whether the descriptor still stands just past the listing's piece.
    bool stands_past_piece() const { return at_piece_end && piece_read_at == reopenings; }
};

/// Whether the directory `fd` holds, the level's, lies below the root now:
/// opened from a directory known below it at the count `known_at`, or
/// known there itself then. Notes the count it is known at.
bool found_below_root(ancestor_watch& watch, directory_level& level, int fd, uint64_t known_at);
/// Reads the level's listing (its first piece of `piece_bytes`), from
/// the directory's start when `rewind` is set.
step_outcome list_level(directory_level& level, bool rewind, size_t piece_bytes = listing_bound);
class directory_chain {
public:
    // The chain starts at the drive root, whose descriptor it borrows;
    // `watch` tells whether a directory still lies below it. Its levels
    // are held in `cache`, the current one pinned. Its listings are read
    // in pieces of `piece_bytes`.
    directory_chain(int root_fd, const directory_identity& root, std::shared_ptr<ancestor_watch> watch,
                    descriptor_cache& cache, size_t piece_bytes = listing_bound);
    directory_chain(directory_chain&& other) noexcept;
    directory_chain& operator=(directory_chain&& other) noexcept;
    directory_chain(const directory_chain&) = delete;
    directory_chain& operator=(const directory_chain&) = delete;
    ~directory_chain();

    /// Steps down into the entry `name` of the current directory, which
    /// must then lie below the root. Not done, with nothing changed, for
    /// anything but a real directory on the drive's own filesystem and
    /// mount. When it was opened outside the drive, the current directory
    /// is checked too: found outside as well, it is marked moved out.
    step_outcome enter(const std::string& name);
    /// As enter, and reads the directory's listing (its first piece) too:
    /// a directory that cannot be listed is not entered.
    step_outcome enter_to_search(const std::string& name);
    /// Reads the current directory's listing (its first piece) anew.
    step_outcome list_current();
    /// Steps up to the level at `depth` (0 is the root), reopened from
    /// the nearest open level above when it gave its descriptor back.
    /// Not done when a directory on the way down to it is not the one
    /// that was there; the current directory is then left as it was.
    step_outcome return_to(size_t depth);

    /// Whether the current directory lies below the root now.
    bool current_below_root();

    size_t depth() const { return levels_.size() - 1; }
    const directory_level& level(size_t depth) const { return levels_[depth]; }
    directory_level& current() { return levels_.back(); }
    /// The current directory's descriptor, pinned.
    int current_fd() const { return levels_.back().fd; }
    /// The names from the root down, one per level below it.
    std::vector<std::string> names() const;

private:
    step_outcome enter_level(const std::string& name, bool list);
    step_outcome prove_below_root(directory_level& level, directory_level& parent);
    void close_levels_above(size_t depth);

    // A deque, so a level held in the cache keeps its place as levels
    // are added and taken away below it.
    std::deque<directory_level> levels_;
    std::shared_ptr<ancestor_watch> watch_;
    descriptor_cache* cache_;
    size_t piece_bytes_;
};

}  // namespace voskarin::posix
