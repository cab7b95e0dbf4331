#include "platform/posix/walk/directory_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace voskarin::posix {
namespace {

inline constexpr uint8_t type_attributes = attribute_hidden | attribute_system | attribute_directory;

const timespec& newest_time(const struct stat& status) {
    const timespec& newer = later(status.st_atim, status.st_mtim) ? status.st_atim : status.st_mtim;
    return later(status.st_ctim, newer) ? status.st_ctim : newer;
}

// The birth time is not in a stat, so it is read apart, only where it
// is asked for.
bool is_spared(int directory_fd, const char* name, const struct stat& status, const std::optional<age_limit>& spare) {
    if (!spare) return false;
    switch (spare->by) {
        case age_basis::mtime:
            return later(status.st_mtim, spare->after);
        case age_basis::atime:
            return later(status.st_atim, spare->after);
        case age_basis::ctime:
            return later(status.st_ctim, spare->after);
        case age_basis::btime: {
            struct statx birth {};
            if (statx(directory_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &birth) != 0 ||
                (birth.stx_mask & STATX_BTIME) == 0)
                return true;
            return later({time_t(birth.stx_btime.tv_sec), long(birth.stx_btime.tv_nsec)}, spare->after);
        }
        case age_basis::newest:
            break;
    }
    return later(newest_time(status), spare->after);
}

entry_kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISREG(mode)) return entry_kind::file;
    if (S_ISLNK(mode)) return entry_kind::link;
    return entry_kind::other;
}

// Reads a piece of the level's listing in place of the one it holds,
// from the offset `start` when given; the errno of the read that failed,
// or 0.
int read_level_piece(directory_level& level, std::optional<off_t> start) {
    if (!read_piece(level.fd, start, *level.listing)) return errno;
    level.at_piece_end = !level.listing->read_beyond;
    level.piece_read_at = level.reopenings;
    return 0;
}

// A piece that cannot be read ends the search early, for the reason the
// system gave, and so does a directory found outside the drive.
bool end_early(search_state& search, int reason) {
    search.ended_early = true;
    search.failure = reason;
    return false;
}

// Only a name that is no longer there is missing; every other error
// (EACCES, EPERM, EROFS, EBUSY, EISDIR...) leaves the entry in place.
delete_result result_of_error(int error) { return error == ENOENT ? delete_result::missing : delete_result::refused; }

// The name cut to the record's room, as copy_text cuts it, copied whole
// once its length is known rather than byte by byte: every entry found
// is copied.
void copy_name(find_record& record, const char* name) {
    const size_t length = strnlen(name, sizeof(record.name) - 1);
    std::memcpy(record.name, name, length);
    record.name[length] = '\0';
}

// The level's subdirectories, kept from a file search's start in a chain
// of pieces, one for each piece of the listing; short of memory none
// are, and the search for them reads the listing again.
void start_keeping(directory_level& level, search_state& search, size_t keep_bytes) {
    try {
        search.kept = std::make_shared<directory_listing>();
        search.kept->first = true;
        search.keeping_into = search.kept.get();
        search.kept_before = 0;
        search.keep_bytes = keep_bytes;
        level.passed_directories = search.kept;
    } catch (const std::bad_alloc&) {
    }
}

// Keeping ends: the file search lets go of what it kept, which is then
// the level's alone, so the search for subdirectories lets each piece go
// once past it.
void finish_keeping(search_state& search) {
    search.kept.reset();
    search.keeping_into = nullptr;
}

// Keeping ends, short of memory: nothing kept is used.
void end_keeping(directory_level& level, search_state& search) {
    if (level.passed_directories == search.kept) level.passed_directories.reset();
    finish_keeping(search);
}

// Keeping stops at its bound: the subdirectories kept from the listing's
// piece the file search is in go, and those before it are the ones
// listed before the piece's start, from where the rest is read again.
// Keeping stopped within the first piece keeps nothing.
void stop_keeping(directory_level& level, search_state& search) {
    const off_t piece_start = level.listing->starts_at;
    if (piece_start == 0) return end_keeping(level, search);
    std::string().swap(search.keeping_into->names);
    std::vector<listed_entry>().swap(search.keeping_into->entries);
    search.kept->resume_at = piece_start;
    finish_keeping(search);
}

// The file search begins a piece of the listing: its subdirectories are
// kept in a piece of their own, so that keeping stopped within it lets
// them go whole. The piece before gives back the room its names and
// entries grew into beyond what they hold, up to as much again.
void keep_in_new_piece(directory_level& level, search_state& search) {
    directory_listing& last = *search.keeping_into;
    if (last.entries.empty()) return;
    try {
        last.names.shrink_to_fit();
        last.entries.shrink_to_fit();
        last.next_piece = std::make_shared<directory_listing>();
        search.kept_before += last.bytes_held();
        search.keeping_into = last.next_piece.get();
    } catch (const std::bad_alloc&) {
        end_keeping(level, search);
    }
}

// One entry the file search passed, kept when it is, or may be, a
// directory.
void keep_passed(directory_level& level, search_state& search, entry_kind kind, const char* name) {
    if (kind != entry_kind::directory && kind != entry_kind::unknown) return;
    directory_listing& kept = *search.keeping_into;
    if (search.kept_before + kept.bytes_held() >= search.keep_bytes) return stop_keeping(level, search);
    try {
        kept.entries.push_back({uint32_t(kept.names.size()), kind});
        kept.names.append(name);
        kept.names.push_back('\0');
    } catch (const std::bad_alloc&) {
        end_keeping(level, search);
    }
}

// The subdirectories a file search passed, whole or before where keeping
// them stopped, are for the search for them to take: it holds them
// alone and lets each piece go once past it.
bool take_passed(directory_level& level, search_state& search) {
    const auto& passed = level.passed_directories;
    if (!passed || !(passed->complete || passed->resume_at > 0)) return false;
    search.rest_at = passed->complete ? 0 : passed->resume_at;
    search.listing = std::move(level.passed_directories);
    return true;
}

// A search over the passed subdirectories goes on to their next piece,
// then over the listing from where they end, if they end before it does.
// False once there is no more; the errno of a read that failed.
bool next_passed(directory_level& level, search_state& search, int& error) {
    search.next = 0;
    if (search.listing->next_piece) {
        auto next = search.listing->next_piece;
        search.listing = std::move(next);
        return true;
    }
    if (search.rest_at == 0) return false;
    search.listing = level.listing;
    error = read_level_piece(level, std::exchange(search.rest_at, 0));
    return error == 0;
}

// The search has taken every entry of its piece: it goes on to the next
// one, of the passed subdirectories or of the listing. False once there
// is no more; the errno of a read that failed.
bool move_on(directory_level& level, search_state& search, int& error) {
    if (search.listing != level.listing) return next_passed(level, search, error);
    if (search.listing->complete) {
        if (search.keeping_into != nullptr) {
            search.kept->complete = true;
            finish_keeping(search);
        }
        return false;
    }
    if ((error = read_next_piece(level)) != 0) return false;
    if (search.keeping_into != nullptr) keep_in_new_piece(level, search);
    search.next = 0;
    return true;
}

}  // namespace

int read_next_piece(directory_level& level) {
    return read_level_piece(level, level.stands_past_piece() ? std::nullopt : std::optional(level.listing->resume_at));
}

// Every search goes through the whole directory: one that finds the
// listing moved on past its first piece, as a search before it read the
// later pieces, reads the first piece again.
bool first_match(directory_level& level, search_state& search, const char* pattern, uint8_t attribute_mask,
                 const search_options& options, find_record& record) {
    if (!level.listing) return false;
    search = search_state{nullptr, 0, dos_pattern(pattern), attribute_mask, level.serial};
    const bool for_directories = (attribute_mask & attribute_directory) != 0;
    if (for_directories && take_passed(level, search)) return next_match(level, search, options, record);
    level.passed_directories.reset();
    if (!level.listing->first) {
        if (const int error = read_level_piece(level, 0); error != 0) return end_early(search, error);
    }
    search.listing = level.listing;
    if (!for_directories && !level.listing->whole()) start_keeping(level, search, options.passed_bytes);
    return next_match(level, search, options, record);
}

// Names are matched before anything else, so an entry that does not match
// costs no system call. A file search reads each matching file's status
// for its size, its read-only bit and its age; a search for directories
// takes the entries' types from the directory read and leaves files'
// sizes at 0.
bool next_match(directory_level& level, search_state& search, const search_options& options, find_record& record) {
    if (!search.listing) return false;
    if (level.moved_out) return end_early(search, reason_moved_out);
    search.read_only_cleared = false;
    for (;;) {
        if (search.next == search.listing->entries.size()) {
            int error = 0;
            if (move_on(level, search, error)) continue;
            return error == 0 ? false : end_early(search, error);
        }
        const directory_listing& listing = *search.listing;
        const listed_entry& entry = listing.entries[search.next++];
        const char* name = listing.name_of(entry);
        if (search.keeping_into != nullptr) keep_passed(level, search, entry.kind(), name);
        if (!search.pattern.matches(name)) continue;
        entry_kind kind = entry.kind();
        struct stat status;  // read only once a status read has filled it
        bool have_status = false;
        if (kind == entry_kind::unknown) {
            if (fstatat(level.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of_mode(status.st_mode);
            have_status = true;
        }
        if (kind == entry_kind::other) continue;
        uint8_t attributes = kind == entry_kind::directory ? attribute_directory : attribute_archive;
        if (name[0] == '.') attributes |= attribute_hidden;
        if ((attributes & type_attributes & ~search.mask) != 0) continue;
        record.size = record.size_high = 0;
        record.time = record.date = 0;
        if (kind != entry_kind::directory && (search.mask & attribute_directory) == 0) {
            if (!have_status && fstatat(level.fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
            kind = kind_of_mode(status.st_mode);
            if (kind == entry_kind::directory || kind == entry_kind::other ||
                is_spared(level.fd, name, status, options.spare))
                continue;
            if (kind == entry_kind::file && (status.st_mode & S_IWUSR) == 0) attributes |= attribute_read_only;
            const uint64_t size = status.st_size > 0 ? uint64_t(status.st_size) : 0;
            record.size = uint32_t(size);
            record.size_high = uint32_t(size >> 32);
        }
        record.attributes = attributes;
        copy_name(record, name);
        return true;
    }
}

// Removes the entry itself, never what a link points at. A file found
// without owner write permission is refused, as DOS refuses a read-only
// file, until its attributes are cleared.
deletion delete_entry_at(int directory_fd, const search_state& search, const find_record& entry) {
    if (!is_one_entry_name(entry.name)) return {delete_result::refused, 0};
    if ((entry.attributes & attribute_read_only) != 0 && !search.read_only_cleared) return {delete_result::refused, 0};
    if (unlinkat(directory_fd, entry.name, 0) == 0) return {delete_result::removed, 0};
    const int error = errno;
    return {result_of_error(error), error};
}

// Unlinking an entry depends on its directory alone, never on the file's
// own mode, so nothing on disk is changed: a mode change would reach every
// hard link of the inode, outside the tree too, and the entry can be
// swapped for such a link between any check and the change.
bool clear_attributes_of(search_state& search, const find_record& entry) {
    if (!is_one_entry_name(entry.name)) return false;
    search.read_only_cleared = true;
    return true;
}

// The stop is read again once the file is found, after its status was
// read: a file is acted on only while the stop is not set.
bool listed_directory::found(bool found) {
    if (search_.ended_early) last_failure_ = search_.failure;
    return found && !options_.stopping();
}

bool listed_directory::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    return !options_.stopping() && found(first_match(level_, search_, pattern, attribute_mask, options_, record));
}

bool listed_directory::find_next(find_record& record) {
    return !options_.stopping() && found(next_match(level_, search_, options_, record));
}

delete_result listed_directory::delete_file(const find_record& entry) {
    const deletion done = delete_entry_at(level_.fd, search_, entry);
    last_failure_ = done.error;
    return done.result;
}

}  // namespace voskarin::posix
