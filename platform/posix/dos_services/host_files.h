// Files by full DOS path on a host, for the state file: the path is
// walked from the drive root, and its last name is opened in the
// directory the rest names, never through a link.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/dos_services.h"
#include "platform/posix/drives/drive_map.h"

namespace voskarin::posix {

class host_files {
public:
    explicit host_files(drive_map& drives) : drives_(drives) {}

    bool path_exists(const char* path);
    /// Creates the file, its owner's alone, or truncates one of the
    /// program's own that is there (see open_file) and that its owner
    /// may write.
    file_handle create_file(const char* path);
    /// Only a regular file with one link, owned by the effective user,
    /// that neither its group nor others may write.
    file_handle open_file(const char* path);
    int read_file(file_handle file, void* buffer, uint16_t count);
    int write_file(file_handle file, const void* buffer, uint16_t count);
    void close_file(file_handle file);

private:
    int open_in_parent(const char* path, int flags, mode_t mode, int& error);
    file_handle open_own_file(const char* path, int flags, bool truncate);

    drive_map& drives_;
};

}  // namespace voskarin::posix
