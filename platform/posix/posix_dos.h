// The DOS services on a POSIX host. Drives are host directories named by
// VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z; everything the program does on a
// drive goes through descriptors opened from its root, one entry at a
// time, never following a symbolic link and never leaving the root's
// filesystem.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/directory_chain.h"

namespace voskarin::posix {

struct host_search;

struct host_drive {
    bool mapped = false;
    std::string host_root;  // as configured
    std::string real_root;  // with every link on the way resolved
    int root_fd = -1;
    directory_identity identity;
    uint32_t fragment_size = 0;
    std::optional<directory_chain> current;  // the drive's current directory
};

class posix_dos : public dos_services {
public:
    /// Reads the drive map and the starting directory from the process's
    /// environment and working directory.
    explicit posix_dos(char** environment);
    ~posix_dos();
    posix_dos(const posix_dos&) = delete;
    posix_dos& operator=(const posix_dos&) = delete;

    drive_number get_default_drive() override { return default_drive_; }
    void select_disk(drive_number drive) override;
    bool get_disk_free_space(drive_number drive, disk_geometry& geometry) override;
    bool change_directory(const char* path) override;
    bool enter_subdirectory(const find_record& entry) override;
    char* get_current_directory() override;
    void release_text(char* text) override;
    find_record* open_find_record() override;
    void close_find_record(find_record* record) override;
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    bool delete_file(const find_record& entry) override;
    bool clear_attributes(const find_record& entry) override;
    bool path_exists(const char* path) override;
    file_handle create_file(const char* path) override;
    file_handle open_file(const char* path) override;
    int read_file(file_handle file, void* buffer, uint16_t count) override;
    int write_file(file_handle file, const void* buffer, uint16_t count) override;
    void close_file(file_handle file) override;
    clock_reading get_time() override;
    uint32_t calendar_time() override;
    void idle() override;
    const char* environment_entry(size_t index) override;
    uint16_t identify_windows() override;

private:
    // A user's path split into its drive, whether it starts at the root,
    // and its components.
    struct dos_path {
        drive_number drive = 0;
        bool absolute = false;
        std::vector<std::string> components;
    };

    void map_drives();
    void set_limits(size_t mapped_drives);
    void choose_starting_directory();
    void translate_environment(char** environment);
    std::optional<std::string> dos_form_of_host_path(const std::string& value) const;
    host_drive* drive(drive_number number);
    std::optional<dos_path> parse(const char* path) const;
    std::optional<directory_chain> walk(host_drive& drive, const dos_path& path);
    int open_in_parent(const char* path, int flags, mode_t mode, int& error);
    std::string directory_text(drive_number number, const directory_chain& chain) const;
    enum class ancestor_result { reached, failed, not_on_chain };
    ancestor_result return_to_ancestor(host_drive& drive, drive_number number, const char* path);

    host_search* search_of(const find_record& record);

    host_drive drives_[27];
    // A sweep holds every level's directory text and recurses once per
    // level, so hostile trees are bounded by depth and by the bytes of the
    // texts held at once; past either, directories are not entered.
    size_t max_depth_ = 4096;
    size_t text_bytes_held_ = 0;
    std::unordered_map<const char*, size_t> text_sizes_;
    drive_number default_drive_ = 3;
    size_t descriptor_budget_ = 16;
    std::vector<std::string> environment_;
};

}  // namespace voskarin::posix
