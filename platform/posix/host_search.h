// Searches and deletions on a host: Find First and Find Next over the
// listing of the default drive's current directory, and every act on an
// entry a search returned (deleting it, clearing its attributes, entering
// it). Each names one entry of an open directory handle, never a path,
// and never follows a link.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/dos_services.h"
#include "platform/posix/drive_map.h"

namespace voskarin::posix {

class host_search {
public:
    explicit host_search(drive_map& drives) : drives_(drives) {}

    /// A record whose search state holds the address of its search.
    find_record* open_record();
    void close_record(find_record* record);
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask);
    bool find_next(find_record& record);

    delete_result delete_entry(const find_record& entry);
    bool clear_attributes(const find_record& entry);
    bool enter_subdirectory(const find_record& entry);

    /// From now on, file searches pass over a file whose newest of access,
    /// modification and status-change times is later than `cutoff`, as if
    /// its name did not match.
    void spare_files_touched_after(const timespec& cutoff) { spare_after_ = cutoff; }

private:
    bool is_spared(const struct stat& status) const;

    drive_map& drives_;
    std::optional<timespec> spare_after_;
};

}  // namespace voskarin::posix
