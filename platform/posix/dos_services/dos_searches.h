// The searches of the DOS services on a host: Find First and Find Next
// over the listing of the default drive's current directory, and every
// act on an entry a search returned (deleting it, clearing its
// attributes, entering it), each through the directory searches of the
// walk (walk/directory_search.h). Errors are values, each returned by
// the call that met it.
#pragma once

#include "platform/dos_services.h"
#include "platform/posix/drives/drive_map.h"
#include "platform/posix/walk/directory_search.h"

namespace voskarin::posix {

class dos_searches {
public:
    dos_searches(drive_map& drives, const search_options& options) : drives_(drives), options_(options) {}

    /// A record whose search state holds the address of its search.
    find_record* open_record();
    void close_record(find_record* record);
    /// False at the end of the search, or where it ended early: then
    /// failure_of(record) tells why.
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask);
    bool find_next(find_record& record);
    bool search_ended_early(const find_record& record) const;
    int failure_of(const find_record& record) const;

    deletion delete_entry(const find_record& entry);
    bool clear_attributes(const find_record& entry);
    step_outcome enter_subdirectory(const find_record& entry);

private:
    drive_map& drives_;
    const search_options& options_;
};

}  // namespace voskarin::posix
