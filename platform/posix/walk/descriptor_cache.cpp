#include "platform/posix/walk/descriptor_cache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <new>
#include <utility>

namespace voskarin::posix {
namespace {

int rank_of(size_t depth) { return depth == 0 ? 63 : std::countr_zero(depth); }

// The kernel grows a process's table of descriptors as higher numbers
// are opened; once threads run, each growth waits for every processor to
// pass a quiescent point, milliseconds on a busy machine, on the path of
// whichever directory is being opened. The table is grown once here, to
// hold the capacity, the closing runs and the descriptors the program
// keeps besides, while one thread runs.
void grow_descriptor_table(size_t capacity) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) return;
    const size_t wanted = std::min<size_t>(capacity + closing_run_bound + 64, size_t(limit.rlim_cur) - 1);
    for (int held : {0, 1, 2}) {
        const int high = fcntl(held, F_DUPFD_CLOEXEC, int(wanted));
        if (high < 0) continue;
        close(high);
        return;
    }
}

}  // namespace

int close_range_of_kernel(unsigned first, unsigned last, unsigned flags) {
    return int(syscall(SYS_close_range, first, last, flags));
}

// Room for the whole run is made at once, so adding never allocates;
// where it cannot be had, each descriptor is closed as it comes.
closing_run::closing_run(size_t bound, close_range_call close_range)
    : bound_(bound < 1 ? 1 : bound), close_range_(close_range) {
    try {
        fds_.reserve(bound_);
    } catch (const std::bad_alloc&) {
    }
}

size_t closing_run::add(int fd) {
    if (fd < 0) return 0;
    if (fds_.size() == fds_.capacity()) {
        close(fd);
        return 1 + close_all();
    }
    fds_.push_back(fd);
    return fds_.size() >= bound_ ? close_all() : 0;
}

// Each stretch of contiguous numbers in one call.
size_t closing_run::close_each(std::vector<int>& fds) {
    if (fds.empty()) return 0;
    const int saved = errno;
    std::sort(fds.begin(), fds.end());
    for (size_t first = 0; first < fds.size();) {
        size_t last = first;
        while (last + 1 < fds.size() && fds[last + 1] == fds[last] + 1) ++last;
        close_stretch(fds[first], fds[last]);
        first = last + 1;
    }
    const size_t closed = fds.size();
    fds.clear();
    errno = saved;
    return closed;
}

// Where the kernel has no close_range (ENOSYS) or a system call filter
// refuses it (EPERM), each descriptor is closed alone from then on.
void closing_run::close_stretch(int first, int last) {
    if (first < last && kernel_closes_ranges_) {
        if (close_range_(unsigned(first), unsigned(last), 0) == 0) return;
        if (errno == ENOSYS || errno == EPERM) kernel_closes_ranges_ = false;
    }
    for (int fd = first; fd <= last; ++fd) close(fd);
}

size_t walk_descriptor_budget(size_t reserved) {
    struct rlimit limit {};
    const size_t soft = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? size_t(limit.rlim_cur) : 64;
    return std::clamp<size_t>(soft > reserved ? (soft - reserved) / 2 : 1, 1, most_descriptors_held);
}

descriptor_cache::descriptor_cache(size_t capacity, close_range_call close_range)
    : capacity_(capacity < 1 ? 1 : capacity), waiting_(closing_run_bound, close_range) {
    grow_descriptor_table(capacity_);
}

// Closing those waiting costs a call for many descriptors; giving one
// back costs a status read and, later, a reopening.
bool descriptor_cache::make_room(size_t more) {
    while (counted_ + more > capacity_) {
        if (waiting_.size() > 0) {
            close_waiting();
            continue;
        }
        if (!give_back_one()) return false;
    }
    return true;
}

void descriptor_cache::hold(held_directory& directory, held_directory* parent) {
    directory.cache = this;
    directory.parent = parent;
    if (parent != nullptr) directory.depth = parent->depth + 1;
    directory.pins = 1;
    ++counted_;
}

pinned descriptor_cache::pin(held_directory& directory) {
    if (directory.fd >= 0) {
        if (directory.cache != nullptr && directory.pins++ == 0) unlist(directory);
        return {reach::open};
    }
    if (directory.cache == nullptr) return {reach::lost, reason_refused};
    if (const int reason = reopen(directory); reason != 0) return {reach::lost, reason};
    directory.pins = 1;
    return {reach::reopened};
}

void descriptor_cache::unpin(held_directory& directory) {
    if (directory.cache != nullptr && directory.pins > 0 && --directory.pins == 0 && directory.fd >= 0)
        list_unpinned(directory);
}

// Counted again while it waits in the run.
void descriptor_cache::release(held_directory& directory) {
    const int fd = take_out(directory);
    if (fd < 0) return;
    ++counted_;
    counted_ -= waiting_.add(fd);
}

int descriptor_cache::take_out(held_directory& directory) {
    if (directory.cache == nullptr) return -1;
    if (directory.pins == 0 && directory.fd >= 0) unlist(directory);
    directory.cache = nullptr;
    directory.pins = 0;
    if (directory.fd >= 0) --counted_;
    return std::exchange(directory.fd, -1);
}

void descriptor_cache::close_later(int fd) {
    if (fd < 0) return;
    ++counted_;
    counted_ -= waiting_.add(fd);
}

void descriptor_cache::close_run() { close_waiting(); }

void descriptor_cache::close_waiting() { counted_ -= waiting_.close_all(); }

// The unpinned directory of the lowest rank, unpinned longest ago, gives
// its descriptor back.
bool descriptor_cache::give_back_one() {
    for (held_directory* oldest : oldest_) {
        if (oldest == nullptr) continue;
        unlist(*oldest);
        give_back(*oldest);
        return true;
    }
    return false;
}

// Its identity is read before its descriptor goes; one that cannot be read
// cannot be reopened.
void descriptor_cache::give_back(held_directory& directory) {
    directory.identified = identify(directory.fd, directory.identity);
    close_one(std::exchange(directory.fd, -1));
}

// Each step down is pinned while the next is opened from it, and kept once
// passed, unpinned, as the way back up needs it next; only past the
// capacity is it given back again. A directory on the way that was
// released (done with, while what lies below it was still held) is passed
// through by name, its descriptor let go once the next step is open: the
// directory reached below it is checked as every other.
int descriptor_cache::reopen(held_directory& directory) {
    std::vector<held_directory*> way;  // from the directory up, each without its descriptor
    held_directory* from = &directory;
    try {
        for (; from != nullptr && from->fd < 0; from = from->parent) way.push_back(from);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    if (from == nullptr) return reason_refused;
    pin(*from);
    held_directory* above = from;
    int above_fd = from->fd;
    while (!way.empty()) {
        held_directory& below = *way.back();
        make_room();
        const opened_directory opened = reopen_below(above_fd, below, directory.identity);
        if (above->cache == nullptr && above != from)
            close_one(above_fd);
        else
            unpin(*above);
        if (opened.fd < 0) return opened.reason;
        ++counted_;
        way.pop_back();
        above = &below;
        above_fd = opened.fd;
        if (below.cache == nullptr) continue;
        below.fd = opened.fd;
        below.pins = 1;
        ++below.reopenings;
    }
    return 0;
}

// The entry `directory` names below the directory `above_fd`, opened as
// the walk opens every step down, on the mount of `target`. A directory
// held here must be the very directory that gave its descriptor back.
opened_directory descriptor_cache::reopen_below(int above_fd, const held_directory& directory,
                                                const directory_identity& target) {
    const bool held = directory.cache != nullptr;
    if (held && !directory.identified) return not_opened(reason_refused);
    opened_directory opened = open_subdirectory(above_fd, directory.name, target);
    if (opened.fd < 0 || !held) return opened;
    if ((opened.identified || identify(opened.fd, opened.identity)) &&
        same_directory(opened.identity, directory.identity))
        return opened;
    close_one(opened.fd);
    return not_opened(reason_refused);
}

// A descriptor counted, to wait with the others.
void descriptor_cache::close_one(int fd) { counted_ -= waiting_.add(fd); }

void descriptor_cache::list_unpinned(held_directory& directory) {
    const int rank = rank_of(directory.depth);
    directory.older = newest_[rank];
    directory.newer = nullptr;
    if (newest_[rank] != nullptr)
        newest_[rank]->newer = &directory;
    else
        oldest_[rank] = &directory;
    newest_[rank] = &directory;
}

void descriptor_cache::unlist(held_directory& directory) {
    const int rank = rank_of(directory.depth);
    if (directory.older != nullptr)
        directory.older->newer = directory.newer;
    else
        oldest_[rank] = directory.newer;
    if (directory.newer != nullptr)
        directory.newer->older = directory.older;
    else
        newest_[rank] = directory.older;
    directory.older = directory.newer = nullptr;
}

}  // namespace voskarin::posix
