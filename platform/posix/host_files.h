// Files by full DOS path on a host, for the state file: the path is
// walked from the drive root, and its last name is opened in the
// directory the rest names, never through a link.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/dos_services.h"
#include "platform/posix/drive_map.h"

namespace voskarin::posix {

class host_files {
public:
    explicit host_files(drive_map& drives) : drives_(drives) {}

    bool path_exists(const char* path);
    /// Creates the file, or truncates one that is there: a read-only
    /// file, or anything but a regular file, is refused.
    file_handle create_file(const char* path);
    /// A regular file only.
    file_handle open_file(const char* path);
    int read_file(file_handle file, void* buffer, uint16_t count);
    int write_file(file_handle file, const void* buffer, uint16_t count);
    void close_file(file_handle file);

private:
    int open_in_parent(const char* path, int flags, mode_t mode, int& error);

    drive_map& drives_;
};

}  // namespace voskarin::posix
