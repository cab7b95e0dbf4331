// Searches and deletions on a host: Find First and Find Next over the
// listing of the default drive's current directory, and every act on an
// entry a search returned (deleting it, clearing its attributes, entering
// it). Each names one entry of an open directory handle, never a path,
// and never follows a link.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/dos_services.h"
#include "platform/host/dos_pattern.h"
#include "platform/posix/walk/directory_listing.h"
#include "platform/posix/drives/drive_map.h"

namespace voskarin::posix {

// The search a find record is running: the directory's listing and the
// place in it.
struct search_state {
    std::shared_ptr<directory_listing> listing;
    size_t next = 0;
    dos_pattern pattern{"*.*"};
    uint8_t mask = 0;
    uint64_t directory = 0;  // the visit of the directory searched
    // Set File Attributes 0 on the entry last found: its read-only bit no
    // longer refuses its deletion. Each find starts without it.
    bool read_only_cleared = false;
    // A piece of the listing could not be read: the search ended there,
    // before the directory's end.
    bool ended_early = false;
};

/// Find First and Find Next over the listing of a directory level, its
/// pieces read from the level's descriptor as the search reaches them,
/// each file's status read from it when the search needs it. A file
/// touched after `spare_after` is passed over.
bool first_match(directory_level& level, search_state& search, const char* pattern, uint8_t attribute_mask,
                 const std::optional<timespec>& spare_after, find_record& record);
bool next_match(directory_level& level, search_state& search, const std::optional<timespec>& spare_after,
                find_record& record);
/// Delete File and Set File Attributes for the entry the search last
/// found in the directory `directory_fd`.
delete_result delete_entry_at(int directory_fd, const search_state& search, const find_record& entry);
/// The errno of the last deletion, entering or change of directory that
/// failed on this thread; 0 when the program's own checks refused it.
int last_host_failure();
/// Notes the errno of a failure; 0 when no call gave one.
void note_host_failure(int error);
bool clear_attributes_of(search_state& search, const find_record& entry);

class host_search {
public:
    explicit host_search(drive_map& drives) : drives_(drives) {}

    /// A record whose search state holds the address of its search.
    find_record* open_record();
    void close_record(find_record* record);
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask);
    bool find_next(find_record& record);
    bool search_ended_early(const find_record& record) const;

    delete_result delete_entry(const find_record& entry);
    bool clear_attributes(const find_record& entry);
    bool enter_subdirectory(const find_record& entry);

    /// From now on, file searches pass over a file whose newest of access,
    /// modification and status-change times is later than `cutoff`, as if
    /// its name did not match.
    void spare_files_touched_after(const timespec& cutoff) { spare_after_ = cutoff; }
    const std::optional<timespec>& spare_after() const { return spare_after_; }

private:
    drive_map& drives_;
    std::optional<timespec> spare_after_;
};

// One directory level held apart from any drive's current directory, its
// listing read when it was opened, sparing what the drives' searches
// spare. Its searches end early once `stop` is set. One search at a time:
// the record's search state is not used.
class listed_directory final : public swept_directory {
public:
    listed_directory(directory_level& level, const std::optional<timespec>& spare_after, const std::atomic<bool>& stop)
        : level_(level), spare_after_(spare_after), stop_(stop) {}

    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override { return delete_entry_at(level_.fd, search_, entry); }
    bool clear_attributes(const find_record& entry) override { return clear_attributes_of(search_, entry); }
    int last_failure() const override { return last_host_failure(); }
    bool search_ended_early(const find_record&) const override { return search_.ended_early; }

private:
    directory_level& level_;
    const std::optional<timespec>& spare_after_;
    const std::atomic<bool>& stop_;
    search_state search_;
};

}  // namespace voskarin::posix
