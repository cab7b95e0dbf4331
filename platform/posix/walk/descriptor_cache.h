// The descriptors of the directories a host sweep holds open, one cache
// for the whole process: the sequential chain and the parallel sweep's
// workers and writer alike. A directory held here is a directory_level
// with its parent, so one given back can be reopened from the nearest
// open directory above it.
//
// - Capacity: the drive map's one descriptor budget. The descriptors
//   held open and those waiting to be closed count in it; before a
//   descriptor is opened, room is made. When every held descriptor is
//   pinned no room can be made, and the open goes on past the capacity:
//   the budget is half of what the process may open, and the callers
//   bound what they pin (the parallel sweep's gate, the chain's one
//   current directory).
// - Pinning: a directory in use (being searched, opened from, the one a
//   worker or the writer is in) is pinned and never given back. The
//   drive roots are borrowed, never held here, so never given back.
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
//   identity it had. A directory on the way released already (the
//   workers release one once all its subdirectories are open) is passed
//   through by name alone, and the directory below it checked. Whether
//   the one reached still lies below the drive root is its caller's check
//   (ancestor_watch), made as before.
// - The closing run: a descriptor the sweep is done with is not closed at
//   once but waits with the others, up to a bound. They are closed when
//   the bound is reached, when room is made, and at the end: each stretch
//   of contiguous numbers among them with one close_range. Every one of
//   them is still open until then, so no other thread can be given one of
//   those numbers in between; the numbers between two stretches are
//   descriptors still in use. Where close_range is missing or refused,
//   one by one.
//
// Threads: every call may run on several threads at once; the cache's
// own lock keeps the lists, the counts and the descriptor of every level
// that is not pinned. A pinned level's descriptor is read by the thread
// that pinned it without the lock. System calls run outside the lock but
// for those of making room, giving back and reopening, which happen at
// the capacity alone. A level is held by the thread that opened it,
// before any other thread can reach it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/posix/process/cache_line.h"
#include "platform/posix/walk/directory_chain.h"

namespace voskarin::posix {

// Descriptors waiting to be closed at most.
inline constexpr size_t closing_run_bound = 256;

// The close_range system call (first, last, flags), or a stand-in.
using close_range_call = int (*)(unsigned first, unsigned last, unsigned flags);
int close_range_of_kernel(unsigned first, unsigned last, unsigned flags);

// How pinning a level went: it held its descriptor, it was reopened (its
// caller checks it still lies below the root), or it cannot be reached.
enum class reach { open, reopened, lost };

class descriptor_cache {
public:
    explicit descriptor_cache(size_t capacity, close_range_call close_range = close_range_of_kernel);
    /// Closes the run waiting. Every level held must be released first.
    ~descriptor_cache();
    descriptor_cache(const descriptor_cache&) = delete;
    descriptor_cache& operator=(const descriptor_cache&) = delete;

    /// Before `more` descriptors are opened: closes the run, or gives
    /// back unpinned descriptors, until they fit in the capacity. False
    /// when they do not fit even then.
    bool make_room(size_t more = 1);
    /// Holds the descriptor just opened into `level` from `parent`'s
    /// (null when it has no parent to be reopened from), pinned once.
    void hold(directory_level& level, directory_level* parent);
    /// Pins the level, reopening it when it was given back; `lost`, with
    /// nothing pinned, when a directory on the way cannot be opened or is
    /// not the one it was. A level not held here counts as open.
    reach pin(directory_level& level);
    /// One pin less: at none the level may be given back.
    void unpin(directory_level& level);
    /// Done with the level, pinned or not: its descriptor goes to the
    /// closing run and the level leaves the cache.
    void release(directory_level& level);
    /// A descriptor of the sweep's own directories that is not held
    /// (just opened and not kept): closed with the run.
    void close_later(int fd);
    /// Closes the run waiting.
    void close_run();

    size_t capacity() const { return capacity_; }
    /// Descriptors held open and waiting to be closed.
    size_t counted() const { return counted_; }
    size_t waiting_to_close() const;

private:
    struct closing_run {
        int fds[closing_run_bound];
        size_t count = 0;
    };
    static constexpr int ranks = 64;

    void make_room_locked(size_t more);
    bool give_back_one();
    void give_back(directory_level& level);
    bool reopen(directory_level& level);
    int reopen_below(int above_fd, const directory_level& level, const directory_identity& target);
    void close_one(int fd);
    void pin_locked(directory_level& level);
    void unpin_locked(directory_level& level);
    void list_unpinned(directory_level& level);
    void unlist(directory_level& level);
    void add_waiting(int fd, closing_run& full);
    void close_waiting(closing_run& run);
    void close_stretch(int first, int last);

    const size_t capacity_;
    const close_range_call close_range_;
    std::atomic<bool> kernel_closes_ranges_{true};
    alignas(cache_line) mutable std::mutex mutex_;
    alignas(cache_line) std::atomic<size_t> counted_{0};
    closing_run waiting_;
    // The unpinned open levels, one list for each rank of depth (its
    // factors of two), the one unpinned longest ago first.
    directory_level* oldest_[ranks] = {};
    directory_level* newest_[ranks] = {};
};

}  // namespace voskarin::posix
