// The DOS services on a POSIX host. Drives are host directories named by
// VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z; everything the program does on a
// drive goes through descriptors opened from its root, one entry at a
// time, never following a symbolic link and never leaving the root's
// filesystem. The work is done in rooms of its own: the drive map, the
// paths, the directory texts, the searches and deletions, and the files
// by path; the clock, the environment and the Windows check are here.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/dos_services/directory_texts.h"
#include "platform/posix/drives/drive_map.h"
#include "platform/posix/dos_services/host_files.h"
#include "platform/posix/dos_services/host_hints.h"
#include "platform/posix/dos_services/dos_searches.h"
#include "platform/posix/process/signal_endings.h"
#include "platform/posix/process/sweep_stop.h"
#include "platform/posix/process/without_memory.h"

namespace voskarin::posix {

class posix_dos : public dos_services {
public:
    /// Reads the drive map from `environment` and the starting directory
    /// from the process's working directory; its searches go by
    /// `options`, which outlive it.
    posix_dos(char** environment, const search_options& options);
    posix_dos(const posix_dos&) = delete;
    posix_dos& operator=(const posix_dos&) = delete;

    /// Writes the hints the run gave rise to on standard error.
    void write_hints(const standard_error& errors) { hints_.write_out(errors); }

    drive_number get_default_drive() override { return drives_.default_number(); }
    void select_disk(drive_number drive) override { drives_.select(drive); }
    bool get_disk_free_space(drive_number drive, disk_geometry& geometry) override;
    bool change_directory(const char* path) override {
        return noted(or_when_out_of_memory(step_outcome{ENOMEM}, [&] { return change_to(path); }));
    }
    bool enter_subdirectory(const find_record& entry) override {
        return noted(or_when_out_of_memory(step_outcome{ENOMEM}, [&] { return search_.enter_subdirectory(entry); }));
    }
    char* get_current_directory() override {
        return or_when_out_of_memory<char*>(nullptr, [&] { return current_directory_text(); });
    }
    void release_text(char* text) override { texts_.release(text); }
    find_record* open_find_record() override {
        return or_when_out_of_memory<find_record*>(nullptr, [&] { return search_.open_record(); });
    }
    void close_find_record(find_record* record) override { search_.close_record(record); }
    /// A search finds nothing more once deleting has stopped, also when
    /// it stopped while the search read what it found.
    bool find_first(find_record& record, const char* pattern, uint8_t attribute_mask) override {
        between_files();
        if (deleting_stopped) return false;
        return found(record,
                     or_when_out_of_memory(false, [&] { return search_.find_first(record, pattern, attribute_mask); }));
    }
    bool find_next(find_record& record) override {
        between_files();
        if (deleting_stopped) return false;
        return found(record, or_when_out_of_memory(false, [&] { return search_.find_next(record); }));
    }
    delete_result delete_file(const find_record& entry) override {
        deletion_under_way();
        const deletion done = search_.delete_entry(entry);
        last_failure_ = done.error;
        return done.result;
    }
    bool clear_attributes(const find_record& entry) override { return search_.clear_attributes(entry); }
    int last_failure() const override { return last_failure_; }
    bool search_ended_early(const find_record& record) const override { return search_.search_ended_early(record); }
    bool path_exists(const char* path) override {
        return or_when_out_of_memory(false, [&] { return files_.path_exists(path); });
    }
    file_handle create_file(const char* path) override {
        return or_when_out_of_memory(-1, [&] { return create_or_hint(path); });
    }
    file_handle open_file(const char* path) override {
        return or_when_out_of_memory(-1, [&] { return files_.open_file(path); });
    }
    int read_file(file_handle file, void* buffer, uint16_t count) override {
        return files_.read_file(file, buffer, count);
    }
    int write_file(file_handle file, const void* buffer, uint16_t count) override {
        return files_.write_file(file, buffer, count);
    }
    void close_file(file_handle file) override { files_.close_file(file); }
    clock_reading get_time() override;
    uint32_t calendar_time() override;
    void idle() override;
    const char* environment_entry(size_t index) override;
    uint16_t identify_windows() override {
        return or_when_out_of_memory(windows_absent, [&] { return windows_answer(); });
    }

    /// The host path of the directory whose text, had from
    /// get_current_directory, is `text` and is still held; nothing for
    /// any other text.
    std::optional<std::string> host_directory_of(const char* text) const;

    /// The drives, for a sweep that goes through a tree on its own.
    drive_map& drives() { return drives_; }

private:
    static constexpr uint16_t windows_absent = 0x160A;

    // A file's deletion, retries and line come before an ending signal
    // ends the run: from its first try until the search goes on to the
    // next file, the ending waits.
    void deletion_under_way() {
        if (!deleting_) hold_endings();
        deleting_ = true;
    }
    void between_files() {
        if (!deleting_) return;
        deleting_ = false;
        release_endings();
    }
    // The failure of a step, kept for last_failure().
    bool noted(step_outcome outcome) {
        last_failure_ = outcome.reason;
        return bool(outcome);
    }
    // A search that ended early keeps its reason; one that found a file
    // finds it only while deleting has not stopped meanwhile.
    bool found(const find_record& record, bool found) {
        if (search_.search_ended_early(record)) last_failure_ = search_.failure_of(record);
        return found && !deleting_stopped;
    }
    void translate_environment(char** environment);
    step_outcome change_to(const char* path);
    char* current_directory_text();
    file_handle create_or_hint(const char* path);
    uint16_t windows_answer();

    drive_map drives_;
    directory_texts texts_;
    dos_searches search_;
    host_files files_;
    host_hints hints_;
    std::vector<std::string> environment_;
    bool deleting_ = false;
    int last_failure_ = 0;
};

}  // namespace voskarin::posix
