// The descriptors of the directories a host sweep holds open, one cache
// for the whole process, kept by the one thread that walks (the
// sequential chain, or the owner of a threaded walk): no lock, no atomic.
// A directory held here is a held_directory with its parent, so one given
// back can be reopened from the nearest open directory above it.
//
// - Capacity: the drive map's one descriptor budget. The descriptors
//   held open and those waiting to be closed count in it; before
//   descriptors are opened, room is made. When every held descriptor is
//   pinned no room can be made, and an open goes on past the capacity:
//   the budget is half of what the process may open, and the callers
//   bound what they pin (the owner's jobs, the chain's one current
//   directory).
// - Pinning: a directory in use (being searched, opened from, one a job's
//   parent) is pinned and never given back. The drive roots are
//   borrowed, never held here, so never given back.
// - Eviction: an unpinned descriptor is given back, its identity (device
//   and inode) read first so it can be checked when reopened. The one
//   given back first is at the depth with the fewest factors of two (an
//   odd depth, then twice an odd one, and so on), the one unpinned
//   longest ago among those alike: what is kept is spread along the way
//   from the root, so a directory is reopened a few entries down from the
//   nearest one kept, and the directories opened on the way are the next
//   ones needed on the way back up. Giving back the top levels first
//   would reopen each directory of a deep chain from the root.
// - Reopening: down from the nearest open directory above, one entry at
//   a time, by name, with the walk's own open (open_subdirectory: no
//   link, no other mount), each directory reopened checked against the
//   identity it had. A directory on the way released already (the owner
//   releases one once all its subdirectories are open) is passed through
//   by name alone, and the directory below it checked. Whether the one
//   reached still lies below the drive root is its caller's check
//   (ancestor_watch).
// - The closing run (closing_run): a descriptor done with is not closed
//   at once but waits with others, up to a bound, then each stretch of
//   contiguous numbers among them is closed with one close_range. (A
//   threaded walk's owner hands the leaves' descriptors out with jobs,
//   and each worker closes them the same way.) Every one is still open until then, so
//   no thread can be given one of those numbers meanwhile; the numbers
//   between two stretches are descriptors still in use. Where close_range
//   is missing or refused, one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {

// Descriptors waiting to be closed at most, in the cache's run.
inline constexpr size_t closing_run_bound = 256;

// The close_range system call (first, last, flags), or a stand-in.
using close_range_call = int (*)(unsigned first, unsigned last, unsigned flags);
int close_range_of_kernel(unsigned first, unsigned last, unsigned flags);

// Descriptors done with, closed together once `bound` of them wait.
class closing_run {
public:
    explicit closing_run(size_t bound, close_range_call close_range = close_range_of_kernel);
    ~closing_run() { close_all(); }
    closing_run(const closing_run&) = delete;
    closing_run& operator=(const closing_run&) = delete;

    /// Waits with the others; all are closed once the bound is reached.
    /// How many were closed.
    size_t add(int fd);
    /// Closes every one waiting, the errno of the caller kept; how many.
    size_t close_all() { return close_each(fds_); }
    /// Closes every one of `fds` (which it sorts and empties) the same way.
    size_t close_each(std::vector<int>& fds);
    size_t size() const { return fds_.size(); }

private:
    void close_stretch(int first, int last);

    const size_t bound_;
    const close_range_call close_range_;
    bool kernel_closes_ranges_ = true;
    std::vector<int> fds_;
};

class descriptor_cache;

// A directory whose descriptor the cache may hold: its descriptor (-1
// once given back), its name in the directory above and its depth, to be
// opened again by, and what the cache keeps of it.
struct held_directory {
    int fd = -1;
    std::string name;  // empty at the start of a walk
    size_t depth = 0;  // below the drive root
    // Read when the descriptor is given back (and at the root), as only
    // reopening it needs it.
    directory_identity identity;
    bool identified = false;
    // Times the cache opened it again: a descriptor opened again stands
    // at the directory's start.
    uint32_t reopenings = 0;

    // The cache's own.
    descriptor_cache* cache = nullptr;
    held_directory* parent = nullptr;  // reopened from; null at the start of a walk
    size_t pins = 0;
    held_directory* older = nullptr;  // among the unpinned alike
    held_directory* newer = nullptr;
};

// How pinning a directory went: it held its descriptor, it was reopened
// (its caller checks it still lies below the root), or it cannot be
// reached, for `reason`.
enum class reach { open, reopened, lost };

struct pinned {
    reach how;
    int reason = 0;
    bool operator==(reach other) const { return how == other; }
};

/// The capacity a walk's descriptor cache is given: half the descriptors
/// the process may open (RLIMIT_NOFILE) past `reserved` ones, 1 to 8,192.
/// The other half is left for what the cache lets pass its capacity
/// while all it holds is pinned, and for the files the program opens.
/// A tree deeper than the capacity gives directories back and opens them
/// again on the way up, at an open and a status read each.
size_t walk_descriptor_budget(size_t reserved);
inline constexpr size_t most_descriptors_held = 8192;

class descriptor_cache {
public:
    explicit descriptor_cache(size_t capacity, close_range_call close_range = close_range_of_kernel);
    /// Closes the run waiting. Every directory held must be released first.
    ~descriptor_cache() = default;
    descriptor_cache(const descriptor_cache&) = delete;
    descriptor_cache& operator=(const descriptor_cache&) = delete;

    /// Before `more` descriptors are opened: closes the run, or gives
    /// back unpinned descriptors, until they fit in the capacity. False
    /// when they do not fit even then.
    bool make_room(size_t more = 1);
    /// Holds the descriptor just opened into `directory` from `parent`'s
    /// (null when it has no parent to be reopened from), pinned once.
    void hold(held_directory& directory, held_directory* parent);
    /// Pins the directory, reopening it when it was given back; `lost`,
    /// with nothing pinned, when a directory on the way cannot be opened
    /// or is not the one it was. A directory not held here counts as open.
    pinned pin(held_directory& directory);
    /// One pin less: at none the directory may be given back.
    void unpin(held_directory& directory);
    /// Done with the directory, pinned or not: its descriptor goes to the
    /// closing run and it leaves the cache.
    void release(held_directory& directory);
    /// The same, but its descriptor (-1 when given back) goes to the
    /// caller, to be closed there, and is no longer counted here.
    int take_out(held_directory& directory);
    /// A descriptor of the sweep's own directories that is not held (just
    /// opened and not kept): closed with the run.
    void close_later(int fd);
    /// Closes the run waiting.
    void close_run();

    size_t capacity() const { return capacity_; }
    /// Descriptors held open and waiting to be closed.
    size_t counted() const { return counted_; }
    size_t waiting_to_close() const { return waiting_.size(); }

private:
    static constexpr int ranks = 64;

    void close_waiting();
    bool give_back_one();
    void give_back(held_directory& directory);
    int reopen(held_directory& directory);
    opened_directory reopen_below(int above_fd, const held_directory& directory, const directory_identity& target);
    void close_one(int fd);
    void list_unpinned(held_directory& directory);
    void unlist(held_directory& directory);

    const size_t capacity_;
    size_t counted_ = 0;
    closing_run waiting_;
    // The unpinned open directories, one list for each rank of depth (its
    // factors of two), the one unpinned longest ago first.
    held_directory* oldest_[ranks] = {};
    held_directory* newest_[ranks] = {};
};

}  // namespace voskarin::posix
