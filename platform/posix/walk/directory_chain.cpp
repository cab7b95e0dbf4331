#include "platform/posix/walk/directory_chain.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/posix/walk/ancestor_watch.h"

namespace voskarin::posix {
namespace {

std::atomic<uint64_t> visits{0};

}  // namespace

step_outcome list_level(directory_level& level, bool rewind, size_t piece_bytes) {
    level.listing = read_listing(level.fd, rewind, piece_bytes);
    if (level.listing == nullptr) return failed_with(errno);
    level.at_piece_end = !level.listing->read_beyond;
    level.piece_read_at = level.reopenings;
    return step_done;
}

directory_level::directory_level(directory_level&& other) noexcept { *this = std::move(other); }

directory_level& directory_level::operator=(directory_level&& other) noexcept {
    fd = std::exchange(other.fd, -1);
    name = std::move(other.name);
    depth = other.depth;
    identity = other.identity;
    identified = other.identified;
    reopenings = other.reopenings;
    serial = other.serial;
    listing = std::move(other.listing);
    passed_directories = std::move(other.passed_directories);
    watched = other.watched;
    moves_known = other.moves_known;
    moved_out = other.moved_out;
    at_piece_end = other.at_piece_end;
    piece_read_at = other.piece_read_at;
    return *this;
}

directory_level::~directory_level() {
    if (cache != nullptr) cache->release(*this);
}

directory_chain::directory_chain(int root_fd, const directory_identity& root, std::shared_ptr<ancestor_watch> watch,
                                 descriptor_cache& cache, size_t piece_bytes)
    : watch_(std::move(watch)), cache_(&cache), piece_bytes_(piece_bytes) {
    directory_level& top = levels_.emplace_back();
    top.fd = root_fd;
    top.serial = ++visits;
    top.identity = root;
    top.identified = true;
}

directory_chain::directory_chain(directory_chain&& other) noexcept
    : levels_(std::move(other.levels_)), watch_(std::move(other.watch_)), cache_(other.cache_),
      piece_bytes_(other.piece_bytes_) {
    other.levels_.clear();
}

directory_chain& directory_chain::operator=(directory_chain&& other) noexcept {
    if (this != &other) {
        if (!levels_.empty()) close_levels_above(0);
        levels_ = std::move(other.levels_);
        watch_ = std::move(other.watch_);
        cache_ = other.cache_;
        piece_bytes_ = other.piece_bytes_;
        other.levels_.clear();
    }
    return *this;
}

// The root's descriptor is borrowed: it is never held in the cache.
directory_chain::~directory_chain() {
    if (!levels_.empty()) close_levels_above(0);
}

// Each level taken away releases its descriptor to the cache's closing
// run; the one left is the current directory, pinned again.
void directory_chain::close_levels_above(size_t depth) {
    while (levels_.size() > depth + 1) levels_.pop_back();
}

// The root's descriptor outlives each chain, so it is read from its start.
step_outcome directory_chain::list_current() { return list_level(current(), depth() == 0, piece_bytes_); }

step_outcome directory_chain::enter(const std::string& name) { return enter_level(name, false); }

step_outcome directory_chain::enter_to_search(const std::string& name) { return enter_level(name, true); }

// The new level is made in its place at the end of the chain, so the
// cache can hold it there; one not entered is taken away again. It is
// proven below the root once it is open, whatever was proven of its
// parent before: the parent may have left the drive since.
step_outcome directory_chain::enter_level(const std::string& name, bool list) {
    if (!is_one_entry_name(name.c_str())) return {reason_refused};
    directory_level& parent = current();
    if (!parent.watched) {
        watch_->watch(parent.fd);
        parent.watched = true;
    }
    cache_->make_room();
    directory_level& level = levels_.emplace_back();
    level.name = name;
    level.serial = ++visits;
    const opened_directory opened = open_subdirectory(parent.fd, name, levels_.front().identity);
    if (opened.fd < 0) {
        levels_.pop_back();
        return {opened.reason};
    }
    level.fd = opened.fd;
    level.identity = opened.identity;
    level.identified = opened.identified;
    cache_->hold(level, &parent);
    step_outcome outcome = prove_below_root(level, parent);
    if (outcome && list) outcome = list_level(level, false, piece_bytes_);
    if (!outcome) {
        levels_.pop_back();
        return outcome;
    }
    cache_->unpin(parent);
    return step_done;
}

// A subdirectory opened outside the drive was opened from a parent that
// has left it: the parent is then checked on its own, and its search
// ends there when it is outside too.
step_outcome directory_chain::prove_below_root(directory_level& level, directory_level& parent) {
    if (found_below_root(*watch_, level, level.fd, parent.moves_known)) return step_done;
    if (!found_below_root(*watch_, parent, parent.fd, parent.moves_known)) parent.moved_out = true;
    return {reason_moved_out};
}

// A level reopened stands at its directory's start: the next piece of
// its listing is read from where the last one ended. Nothing is proven
// of the level reached: all that is done there is to open its next
// subdirectory, which is proven itself once it is open, and the level
// with it when it is found outside.
step_outcome directory_chain::return_to(size_t depth) {
    if (depth >= levels_.size()) return {reason_refused};
    directory_level& target = levels_[depth];
    if (depth != levels_.size() - 1) {
        if (const pinned reached = cache_->pin(target); reached == reach::lost) return {reached.reason};
    }
    close_levels_above(depth);
    return step_done;
}

bool found_below_root(ancestor_watch& watch, directory_level& level, int fd, uint64_t known_at) {
    const std::optional<uint64_t> known = watch.lies_below(fd, known_at);
    if (known) level.moves_known = *known;
    return known.has_value();
}

std::vector<std::string> directory_chain::names() const {
    std::vector<std::string> result;
    for (size_t i = 1; i < levels_.size(); ++i) result.push_back(levels_[i].name);
    return result;
}

bool directory_chain::current_below_root() {
    directory_level& level = levels_.back();
    return found_below_root(*watch_, level, level.fd, level.moves_known);
}

}  // namespace voskarin::posix
