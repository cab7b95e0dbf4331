#include "platform/posix/drives/host_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/text.h"
#include "platform/host/dos_pattern.h"
#include "platform/posix/drives/host_paths.h"
#include "platform/posix/process/stack_room.h"

namespace voskarin::posix {
namespace {

inline constexpr uint8_t type_attributes = attribute_hidden | attribute_system | attribute_directory;

search_state* search_of(const find_record& record) {
    search_state* search = nullptr;
    std::memcpy(&search, record.search_state, sizeof(search));
    return search;
}

bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

const timespec& newest_time(const struct stat& status) {
    const timespec& newer = later(status.st_atim, status.st_mtim) ? status.st_atim : status.st_mtim;
    return later(status.st_ctim, newer) ? status.st_ctim : newer;
}

entry_kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return entry_kind::directory;
    if (S_ISREG(mode)) return entry_kind::file;
    if (S_ISLNK(mode)) return entry_kind::link;
    return entry_kind::other;
}

// Reads a piece of the level's listing in place of the one it holds,
// from the offset `start` when given.
bool read_level_piece(directory_level& level, std::optional<off_t> start) {
    const bool read = read_piece(level.fd, start, *level.listing);
    level.at_piece_end = read && !level.listing->read_beyond;
    return read;
}

// The next piece of a listing read in pieces: from where the descriptor
// stands, or from where the last piece ended when the descriptor was
// read beyond it or opened again meanwhile (on the way back up a deep
// tree).
bool read_next_piece(directory_level& level) {
    return read_level_piece(level, level.at_piece_end ? std::nullopt : std::optional(level.listing->resume_at));
}

// A piece that cannot be read ends the search early, for the reason the
// system gave, and so does a directory found outside the drive.
bool end_early(search_state& search, int reason) {
    search.ended_early = true;
    note_host_failure(reason);
    return false;
}

// Only a name that is no longer there is missing; every other error
// (EACCES, EPERM, EROFS, EBUSY, EISDIR...) leaves the entry in place.
// Per thread, as each worker deletes on its own and asks right after.
thread_local int last_failure_code = 0;

delete_result result_of_error(int error) { return error == ENOENT ? delete_result::missing : delete_result::refused; }

// The name cut to the record's room, as copy_text cuts it, copied whole
// once its length is known rather than byte by byte: every entry found
// is copied.
void copy_name(find_record& record, const char* name) {
    const size_t length = strnlen(name, sizeof(record.name) - 1);
    std::memcpy(record.name, name, length);
    record.name[length] = '\0';
}

bool is_spared(const struct stat& status, const std::optional<timespec>& spare_after) {
    return spare_after && later(newest_time(status), *spare_after);
}

}  // namespace

find_record* host_search::open_record() {
    auto record = std::make_unique<find_record>();
    search_state* search = new search_state;
    std::memcpy(record->search_state, &search, sizeof(search));
    return record.release();
}

void host_search::close_record(find_record* record) {
    delete search_of(*record);
    delete record;
}

bool host_search::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    search_state* search = search_of(record);
    host_drive* current = drives_.default_drive();
    if (search == nullptr || current == nullptr) return false;
    directory_chain& chain = *current->current;
    if (!chain.current().listing && !chain.list_current()) return false;
    return first_match(chain.current(), *search, pattern, attribute_mask, spare_after_, record);
}

bool host_search::search_ended_early(const find_record& record) const {
    const search_state* search = search_of(record);
    return search != nullptr && search->ended_early;
}

bool host_search::find_next(find_record& record) {
    search_state* running = search_of(record);
    host_drive* current = drives_.default_drive();
    if (running == nullptr || current == nullptr) return false;
    directory_level& level = current->current->current();
    if (level.serial != running->directory) return false;
    return next_match(level, *running, spare_after_, record);
}

// Every search goes through the whole directory: one that finds the
// listing moved on past its first piece, as a search before it read the
// later pieces, reads the first piece again.
bool first_match(directory_level& level, search_state& search, const char* pattern, uint8_t attribute_mask,
                 const std::optional<timespec>& spare_after, find_record& record) {
    if (!level.listing) return false;
    if (!level.listing->first && !read_level_piece(level, 0)) {
        const int error = errno;
        search = search_state{};
        return end_early(search, error);
    }
    search = search_state{level.listing, 0, dos_pattern(pattern), attribute_mask, level.serial};
    return next_match(level, search, spare_after, record);
}

// Names are matched before anything else, so an entry that does not match
// costs no system call. A file search reads each matching file's status
// for its size, its read-only bit and its age; a search for directories
// takes the entries' types from the directory read and leaves files'
// sizes at 0.
bool next_match(directory_level& level, search_state& search, const std::optional<timespec>& spare_after,
                find_record& record) {
    if (!search.listing) return false;
    if (level.moved_out) return end_early(search, reason_moved_out);
    search.read_only_cleared = false;
    for (;;) {
        if (search.next == search.listing->entries.size()) {
            if (search.listing->complete || search.listing != level.listing) return false;
            if (!read_next_piece(level)) return end_early(search, errno);
            search.next = 0;
            continue;
        }
        const directory_listing& listing = *search.listing;
        const listed_entry& entry = listing.entries[search.next++];
        const char* name = listing.name_of(entry);
        if (!search.pattern.matches(name)) continue;
        entry_kind kind = entry.kind;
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
            if (kind == entry_kind::directory || kind == entry_kind::other || is_spared(status, spare_after)) continue;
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

// The stop is read again once the file is found, after its status was
// read: a file is acted on only while the stop is not set.
bool listed_directory::find_first(find_record& record, const char* pattern, uint8_t attribute_mask) {
    return !stop_.load(std::memory_order_relaxed) &&
           first_match(level_, search_, pattern, attribute_mask, spare_after_, record) &&
           !stop_.load(std::memory_order_relaxed);
}

bool listed_directory::find_next(find_record& record) {
    return !stop_.load(std::memory_order_relaxed) && next_match(level_, search_, spare_after_, record) &&
           !stop_.load(std::memory_order_relaxed);
}

// Removes the entry itself, never what a link points at. A file found
// without owner write permission is refused, as DOS refuses a read-only
// file, until its attributes are cleared.
delete_result host_search::delete_entry(const find_record& entry) {
    host_drive* current = drives_.default_drive();
    const search_state* search = search_of(entry);
    if (current == nullptr || search == nullptr) return delete_result::refused;
    return delete_entry_at(current->current->current_fd(), *search, entry);
}

int last_host_failure() { return last_failure_code; }
void note_host_failure(int error) { last_failure_code = error; }

delete_result delete_entry_at(int directory_fd, const search_state& search, const find_record& entry) {
    last_failure_code = 0;
    if (!is_one_entry_name(entry.name)) return delete_result::refused;
    if ((entry.attributes & attribute_read_only) != 0 && !search.read_only_cleared) return delete_result::refused;
    if (unlinkat(directory_fd, entry.name, 0) == 0) return delete_result::removed;
    last_failure_code = errno;
    return result_of_error(errno);
}

// Unlinking an entry depends on its directory alone, never on the file's
// own mode, so nothing on disk is changed: a mode change would reach every
// hard link of the inode, outside the tree too, and the entry can be
// swapped for such a link between any check and the change.
bool host_search::clear_attributes(const find_record& entry) {
    search_state* search = search_of(entry);
    return search != nullptr && clear_attributes_of(*search, entry);
}

bool clear_attributes_of(search_state& search, const find_record& entry) {
    if (!is_one_entry_name(entry.name)) return false;
    search.read_only_cleared = true;
    return true;
}

// A level is entered only with room on the stack to sweep it; the
// directory where the room runs out is warned about as one that cannot
// be searched.
bool host_search::enter_subdirectory(const find_record& entry) {
    host_drive* current = drives_.default_drive();
    step_outcome entered{reason_refused};
    if (current != nullptr && is_one_entry_name(entry.name))
        entered = stack_left() >= stack_room_for_a_level ? current->current->enter_to_search(entry.name)
                                                         : step_outcome{ENOMEM};
    last_failure_code = entered.reason;
    return bool(entered);
}

}  // namespace voskarin::posix
