// The current directory of one drive on a host: the chain of directories
// from the drive root down to it, each held by an open descriptor while
// descriptors last. Every step down opens one entry of the directory
// above, never following a symbolic link and never leaving the drive's
// filesystem and mount; every step up either reaches the very directory
// it left (same device and inode) or fails. Each directory stepped into,
// and each one stepped back up to while subdirectories are left in it,
// must still lie below the drive root (ancestor_watch.h): a directory
// moved out of the drive meanwhile is not gone into or back to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/walk/directory_listing.h"

namespace voskarin::posix {

// Which filesystem and which directory: a drive is one filesystem, and
// one mount of it.
struct directory_identity {
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t mount_id = 0;
    bool has_mount_id = false;
};

// Reads the identity of an open directory; false when it cannot be read.
bool identify(int fd, directory_identity& identity);

// The very same directory: same device and inode.
inline bool same_directory(const directory_identity& a, const directory_identity& b) {
    return a.device == b.device && a.inode == b.inode;
}

struct directory_level {
    int fd = -1;          // -1 once closed to stay within the descriptor budget
    uint64_t serial = 0;  // tells the visits of one chain apart
    // Read when the level gives its descriptor back (and at the root), as
    // only the way back through ".." needs it.
    directory_identity identity;
    bool identified = false;
    std::string name;  // the entry's name in the directory above; empty at the root
    // This visit's listing, read on arrival: the whole directory, or the
    // piece a search is at when it is read in pieces.
    std::shared_ptr<directory_listing> listing;
    bool watched = false;       // moves out of it are reported
    uint64_t moves_known = 0;   // the count of moves when it was last found below the root
    bool at_piece_end = false;  // the descriptor stands just past the listing's piece
    // Where the search for subdirectories stands in the listing's piece.
    size_t subdirectory_search_at = 0;
};

/// Opens the entry `name` of the directory `parent_fd` for `level`: only
/// a real directory on the drive's own filesystem and mount, never through
/// a link. -1 for anything else.
int open_subdirectory(int parent_fd, const std::string& name, const directory_identity& drive_root,
                      directory_level& level);
/// Reads the level's listing (its first piece of `piece_bytes`), from
/// the directory's start when `rewind` is set; false when it cannot be
/// read.
bool list_level(directory_level& level, bool rewind, size_t piece_bytes = listing_bound);
/// Closes the level's descriptor, its identity read first so the level
/// can be reached again and checked; false when it held none.
bool give_back_descriptor(directory_level& level);
/// A descriptor of its own for the directory `fd` holds, with its own
/// place in the directory's entries; -1 when none can be had.
int open_same_directory(int fd);

class ancestor_watch;

class directory_chain {
public:
    // The chain starts at the drive root, whose descriptor it borrows;
    // `watch` tells whether a directory still lies below it. Its listings
    // are read in pieces of `piece_bytes`.
    directory_chain(int root_fd, const directory_identity& root, std::shared_ptr<ancestor_watch> watch,
                    size_t descriptor_budget, size_t piece_bytes = listing_bound);
    directory_chain(directory_chain&& other) noexcept;
    directory_chain& operator=(directory_chain&& other) noexcept;
    directory_chain(const directory_chain&) = delete;
    directory_chain& operator=(const directory_chain&) = delete;
    ~directory_chain();

    /// Steps down into the entry `name` of the current directory. False,
    /// with nothing changed, for anything but a real directory on the
    /// drive's own filesystem and mount.
    bool enter(const std::string& name);
    /// As enter, and reads the directory's listing (its first piece) too:
    /// a directory that cannot be listed is not entered.
    bool enter_to_search(const std::string& name);
    /// Reads the current directory's listing (its first piece) anew.
    bool list_current();
    /// Steps up to the level at `depth` (0 is the root). False when a
    /// directory on the way is not the one that was left, or the one
    /// reached no longer lies below the root while its search may still
    /// go into a subdirectory; the current directory is then left as it
    /// was.
    bool return_to(size_t depth);

    size_t depth() const { return levels_.size() - 1; }
    const directory_level& level(size_t depth) const { return levels_[depth]; }
    directory_level& current() { return levels_.back(); }
    int current_fd() const { return levels_.back().fd; }
    /// The names from the root down, one per level below it.
    std::vector<std::string> names() const;

private:
    bool enter_level(const std::string& name, bool list);
    int open_entry(const std::string& name, directory_level& level) const;
    bool found_below_root(directory_level& level, int fd, uint64_t known_at);
    void close_levels_above(size_t depth);
    void keep_within_budget();

    std::vector<directory_level> levels_;
    std::shared_ptr<ancestor_watch> watch_;
    // The way back has just found the current directory below the root,
    // and nothing was done since: the next step down needs no check.
    bool checked_on_return_ = false;
    size_t descriptor_budget_;
    size_t piece_bytes_;
    size_t open_below_root_ = 0;
    size_t first_open_ = 1;  // levels from here down hold descriptors
};

}  // namespace voskarin::posix
