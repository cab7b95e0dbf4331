#include "platform/posix/walk/descriptor_cache.h"

#include <sys/syscall.h>
#include <unistd.h>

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

}  // namespace

int close_range_of_kernel(unsigned first, unsigned last, unsigned flags) {
    return int(syscall(SYS_close_range, first, last, flags));
}

descriptor_cache::descriptor_cache(size_t capacity, close_range_call close_range)
    : capacity_(capacity < 1 ? 1 : capacity), close_range_(close_range) {}

descriptor_cache::~descriptor_cache() { close_run(); }

size_t descriptor_cache::waiting_to_close() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void descriptor_cache::make_room() {
    if (counted_.load(std::memory_order_relaxed) < capacity_) return;
    std::unique_lock lock = take(mutex_);
    make_room_locked();
}

// Closing the run costs one call for many descriptors; giving one back
// costs a status read and, later, a reopening.
void descriptor_cache::make_room_locked() {
    while (counted_ >= capacity_) {
        if (waiting_.size() > 0) {
            close_now(std::exchange(waiting_, run{}));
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

reach descriptor_cache::pin(directory_level& level) {
    if (level.cache == nullptr) return level.fd >= 0 ? reach::open : reach::lost;
    std::unique_lock lock = take(mutex_);
    if (level.fd >= 0) {
        pin_locked(level);
        return reach::open;
    }
    if (!reopen(level)) return reach::lost;
    level.pins = 1;
    return reach::reopened;
}

void descriptor_cache::unpin(directory_level& level) {
    if (level.cache == nullptr) return;
    std::unique_lock lock = take(mutex_);
    unpin_locked(level);
}

void descriptor_cache::release(directory_level& level) {
    if (level.cache == nullptr) return;
    run closing;
    {
        std::unique_lock lock = take(mutex_);
        if (level.pins == 0 && level.fd >= 0) unlist(level);
        level.cache = nullptr;
        level.pins = 0;
        if (level.fd >= 0) closing = add_to_run(std::exchange(level.fd, -1));
    }
    close_now(closing);
}

void descriptor_cache::close_later(int fd) {
    if (fd < 0) return;
    ++counted_;
    run closing;
    {
        std::unique_lock lock = take(mutex_);
        closing = add_to_run(fd);
    }
    close_now(closing);
}

void descriptor_cache::close_run() {
    run closing;
    {
        std::unique_lock lock = take(mutex_);
        closing = std::exchange(waiting_, run{});
    }
    close_now(closing);
}

// Under the lock. The run grows at either end; a descriptor next to
// neither, or one past the bound, starts a new run, and the run before
// it is handed back to be closed.
descriptor_cache::run descriptor_cache::add_to_run(int fd) {
    if (waiting_.size() > 0 && waiting_.size() < closing_run_bound) {
        if (fd == waiting_.last + 1) {
            waiting_.last = fd;
            return {};
        }
        if (fd == waiting_.first - 1) {
            waiting_.first = fd;
            return {};
        }
    }
    return std::exchange(waiting_, run{fd, fd});
}

// Where the kernel has no close_range (ENOSYS) or a system call filter
// refuses it (EPERM), each descriptor is closed alone from then on. The
// caller's errno is kept: a failure it is about to report.
void descriptor_cache::close_now(run closing) {
    if (closing.size() == 0) return;
    const int saved = errno;
    bool closed = false;
    if (closing.size() > 1 && kernel_closes_ranges_.load(std::memory_order_relaxed)) {
        closed = close_range_(unsigned(closing.first), unsigned(closing.last), 0) == 0;
        if (!closed && (errno == ENOSYS || errno == EPERM)) kernel_closes_ranges_ = false;
    }
    if (!closed)
        for (int fd = closing.first; fd <= closing.last; ++fd) close(fd);
    counted_ -= closing.size();
    errno = saved;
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
    const run closing = add_to_run(std::exchange(level.fd, -1));
    close_now(closing);
}

// Under the lock. The way down is pinned while it is opened, so making
// room for the next step gives none of it back; each step reached is
// kept, unpinned, as the way back up needs it next.
bool descriptor_cache::reopen(directory_level& level) {
    std::vector<directory_level*> way;  // from the level up, each given back
    directory_level* from = &level;
    try {
        for (; from != nullptr && from->fd < 0; from = from->parent) way.push_back(from);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    if (from == nullptr) return false;
    pin_locked(*from);
    size_t reached = 0;
    for (directory_level* above = from; reached < way.size(); ++reached) {
        directory_level& below = *way[way.size() - 1 - reached];
        make_room_locked();
        const int fd = reopen_below(above->fd, below);
        if (fd < 0) break;
        ++counted_;
        below.fd = fd;
        below.pins = 1;
        below.at_piece_end = false;
        above = &below;
    }
    unpin_locked(*from);
    for (size_t step = 0; step < reached; ++step)
        if (way[way.size() - 1 - step] != &level) unpin_locked(*way[way.size() - 1 - step]);
    return reached == way.size();
}

// The entry `level` names below the directory `above_fd`, opened as the
// walk opens every step down, on the mount it was on, and only when it is
// the very directory that gave its descriptor back.
int descriptor_cache::reopen_below(int above_fd, const directory_level& level) {
    if (!level.identified) return -1;
    directory_level opened;
    const int fd = open_subdirectory(above_fd, level.name, level.identity, opened);
    if (fd < 0) return -1;
    directory_identity found = opened.identity;
    if ((opened.identified || identify(fd, found)) && same_directory(found, level.identity)) return fd;
    close_now(add_to_run(fd));
    errno = ENOENT;
    return -1;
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
