// The DOS services of interrupt 21h, the multiplex interrupt and the
// environment, for the program running under MS-DOS in real mode.
#pragma once

#include "platform/dos_services.h"
#include "platform/dos/services/dos_environment.h"
#include "platform/dos/nested_allocator.h"

namespace voskarin::dos {

class dos_system : public dos_services {
public:
    /// `free_memory` is where the space between the program's data and
    /// its stack begins.
    explicit dos_system(void* free_memory) : memory_(free_memory), environment_(memory_) {}
    dos_system(const dos_system&) = delete;
    dos_system& operator=(const dos_system&) = delete;

    drive_number get_default_drive() override;
    void select_disk(drive_number drive) override;
    bool get_disk_free_space(drive_number drive, disk_geometry& geometry) override;
    bool change_directory(const char* path) override;
    bool enter_start_directory(const char* path) override;
    bool enter_subdirectory(const find_record& entry) override;
    char* get_current_directory() override;
    void release_text(char* text) override { memory_.release(text); }
    find_record* open_find_record() override;
    void close_find_record(find_record* record) override { memory_.release(record); }
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override;
    bool find_next(find_record& record) override;
    delete_result delete_file(const find_record& entry) override;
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
    const char* environment_entry(size_t index) override { return environment_.entry(index); }
    uint16_t identify_windows() override;

private:
    const char* read_current_directory();
    bool can_search_below(const char* name);
    bool can_search_here();
    bool probe_search(const char* pattern);

    nested_allocator memory_;
    dos_environment environment_;
    // What Get Current Directory writes, with room past the longest path.
    char below_root_[256];
    // The DOS find data block of the search that tries a subdirectory's
    // depth.
    uint8_t probe_area_[43];
};

}  // namespace voskarin::dos
