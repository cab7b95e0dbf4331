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
#include <vector>

namespace voskarin::posix {
namespace {

// Tries the lock a few times before sleeping: what it keeps is done in
// a moment.
inline constexpr int lock_tries_before_sleeping = 100;

std::unique_lock<std::mutex> take(std::mutex& mutex) {
    for (int tries = 0; tries < lock_tries_before_sleeping; ++tries)
        if (mutex.try_lock()) return std::unique_lock(mutex, std::adopt_lock);
    return std::unique_lock(mutex);
}

int rank_of(size_t depth) { return depth == 0 ? 63 : std::countr_zero(depth); }

// The kernel grows a process's table of descriptors as higher numbers
// are opened; once threads run, each growth waits for every processor to
// pass a quiescent point, milliseconds on a busy machine, on the path of
// whichever directory is being opened. The table is grown once here, to
// hold the capacity, the closing run and the descriptors the program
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

descriptor_cache::descriptor_cache(size_t capacity, close_range_call close_range)
    : capacity_(capacity < 1 ? 1 : capacity), close_range_(close_range) {
    grow_descriptor_table(capacity_);
}

descriptor_cache::~descriptor_cache() { close_run(); }

size_t descriptor_cache::waiting_to_close() const {
    std::lock_guard lock(mutex_);
    return waiting_.count;
}

bool descriptor_cache::make_room(size_t more) {
    if (counted_.load(std::memory_order_relaxed) + more <= capacity_) return true;
    std::unique_lock lock = take(mutex_);
    make_room_locked(more);
    return counted_ + more <= capacity_;
}

// Closing those waiting costs a call for many descriptors; giving one
// back costs a status read and, later, a reopening.
void descriptor_cache::make_room_locked(size_t more) {
    while (counted_ + more > capacity_) {
        if (waiting_.count > 0) {
            close_waiting(waiting_);
            continue;
        }
        if (!give_back_one()) return;
    }
}

void descriptor_cache::hold(directory_level& level, directory_level* parent) {
    level.cache = this;
    level.parent = parent;
    level.depth = parent == nullptr ? level.depth : parent->depth + 1;
    level.pins = 1;
    ++counted_;
}

// A level may be released by another thread meanwhile (the last of its
// subdirectories opened), so whether it is held is read under the lock.
reach descriptor_cache::pin(directory_level& level) {
    std::unique_lock lock = take(mutex_);
    if (level.fd >= 0) {
        pin_locked(level);
        return reach::open;
    }
    if (level.cache == nullptr || !reopen(level)) return reach::lost;
    level.pins = 1;
    return reach::reopened;
}

void descriptor_cache::unpin(directory_level& level) {
    std::unique_lock lock = take(mutex_);
    unpin_locked(level);
}

// Two threads may both be done with a level: the second finds it
// released.
void descriptor_cache::release(directory_level& level) {
    closing_run full;
    {
        std::unique_lock lock = take(mutex_);
        if (level.cache == nullptr) return;
        if (level.pins == 0 && level.fd >= 0) unlist(level);
        level.cache = nullptr;
        level.pins = 0;
        if (level.fd >= 0) add_waiting(std::exchange(level.fd, -1), full);
    }
    close_waiting(full);
}

void descriptor_cache::close_later(int fd) {
    if (fd < 0) return;
    ++counted_;
    closing_run full;
    {
        std::unique_lock lock = take(mutex_);
        add_waiting(fd, full);
    }
    close_waiting(full);
}

void descriptor_cache::close_run() {
    closing_run all;
    {
        std::unique_lock lock = take(mutex_);
        all = waiting_;
        waiting_.count = 0;
    }
    close_waiting(all);
}

// Under the lock. A full run is handed over in `full`, to be closed
// once the lock is let go, and a new one begun.
void descriptor_cache::add_waiting(int fd, closing_run& full) {
    if (waiting_.count == closing_run_bound) {
        full = waiting_;
        waiting_.count = 0;
    }
    waiting_.fds[waiting_.count++] = fd;
}

// Each stretch of contiguous numbers in one call. Where the kernel has no
// close_range (ENOSYS) or a system call filter refuses it (EPERM), each
// descriptor is closed alone from then on. The caller's errno is kept: a
// failure it is about to report.
void descriptor_cache::close_waiting(closing_run& run) {
    if (run.count == 0) return;
    const int saved = errno;
    std::sort(run.fds, run.fds + run.count);
    for (size_t first = 0; first < run.count;) {
        size_t last = first;
        while (last + 1 < run.count && run.fds[last + 1] == run.fds[last] + 1) ++last;
        close_stretch(run.fds[first], run.fds[last]);
        first = last + 1;
    }
    counted_ -= run.count;
    run.count = 0;
    errno = saved;
}

void descriptor_cache::close_stretch(int first, int last) {
    if (first < last && kernel_closes_ranges_.load(std::memory_order_relaxed)) {
        if (close_range_(unsigned(first), unsigned(last), 0) == 0) return;
        if (errno == ENOSYS || errno == EPERM) kernel_closes_ranges_ = false;
    }
    for (int fd = first; fd <= last; ++fd) close(fd);
}

// Under the lock: the unpinned level of the lowest rank, unpinned
// longest ago, gives its descriptor back.
bool descriptor_cache::give_back_one() {
    for (directory_level* oldest : oldest_) {
        if (oldest == nullptr) continue;
        unlist(*oldest);
        give_back(*oldest);
        return true;
    }
    return false;
}

// Under the lock, the level neither pinned nor listed. Its identity is
// read before its descriptor goes; one that cannot be read cannot be
// reopened.
void descriptor_cache::give_back(directory_level& level) {
    level.identified = identify(level.fd, level.identity);
    close_one(std::exchange(level.fd, -1));
}

// Under the lock. Each step down is pinned while the next is opened
// from it, and kept once passed, unpinned, as the way back up needs it
// next; only past the capacity is it given back again. A directory on
// the way that was released (done with, while what lies below it was
// still held) is passed through by name, its descriptor let go once the
// next step is open: the directory reached below it is checked as every
// other.
bool descriptor_cache::reopen(directory_level& level) {
    std::vector<directory_level*> way;  // from the level up, each without its descriptor
    directory_level* from = &level;
    try {
        for (; from != nullptr && from->fd < 0; from = from->parent) way.push_back(from);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    if (from == nullptr) return false;
    pin_locked(*from);
    directory_level* above = from;
    int above_fd = from->fd;
    while (!way.empty()) {
        directory_level& below = *way.back();
        make_room_locked(1);
        const int fd = reopen_below(above_fd, below, level.identity);
        if (above->cache == nullptr && above != from)
            close_one(above_fd);
        else
            unpin_locked(*above);
        if (fd < 0) return false;
        ++counted_;
        way.pop_back();
        above = &below;
        above_fd = fd;
        if (below.cache == nullptr) continue;
        below.fd = fd;
        below.pins = 1;
        below.at_piece_end = false;
    }
    return true;
}

// The entry `level` names below the directory `above_fd`, opened as the
// walk opens every step down, on the mount of `target`. A level held here
// must be the very directory that gave its descriptor back.
int descriptor_cache::reopen_below(int above_fd, const directory_level& level, const directory_identity& target) {
    const bool held = level.cache != nullptr;
    if (held && !level.identified) return -1;
    directory_level opened;
    const int fd = open_subdirectory(above_fd, level.name, target, opened).fd;
    if (fd < 0 || !held) return fd;
    directory_identity found = opened.identity;
    if ((opened.identified || identify(fd, found)) && same_directory(found, level.identity)) return fd;
    close_one(fd);
    errno = ENOENT;
    return -1;
}

// Under the lock: a descriptor counted, to wait with the others.
void descriptor_cache::close_one(int fd) {
    closing_run full;
    add_waiting(fd, full);
    close_waiting(full);
}

void descriptor_cache::pin_locked(directory_level& level) {
    if (level.cache != nullptr && level.pins++ == 0 && level.fd >= 0) unlist(level);
}

void descriptor_cache::unpin_locked(directory_level& level) {
    if (level.cache != nullptr && level.pins > 0 && --level.pins == 0 && level.fd >= 0) list_unpinned(level);
}

void descriptor_cache::list_unpinned(directory_level& level) {
    const int rank = rank_of(level.depth);
    level.older = newest_[rank];
    level.newer = nullptr;
    if (newest_[rank] != nullptr)
        newest_[rank]->newer = &level;
    else
        oldest_[rank] = &level;
    newest_[rank] = &level;
}

void descriptor_cache::unlist(directory_level& level) {
    const int rank = rank_of(level.depth);
    if (level.older != nullptr)
        level.older->newer = level.newer;
    else
        oldest_[rank] = level.newer;
    if (level.newer != nullptr)
        level.newer->older = level.older;
    else
        newest_[rank] = level.older;
    level.older = level.newer = nullptr;
}

}  // namespace voskarin::posix
