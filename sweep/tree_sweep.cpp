#include "sweep/tree_sweep.h"

#include "core/print.h"
#include "core/text.h"
#include "sweep/sweep_messages.h"

namespace voskarin {
namespace {

inline constexpr uint8_t all_files = attribute_read_only | attribute_hidden | attribute_system;
inline constexpr uint8_t all_entries = all_files | attribute_directory;
inline constexpr int tries_before_giving_up = 3;

// What one sweep carries down to every level.
struct sweep_job {
    const char* pattern;
    char* root;
    uint16_t cluster_size;
};

// One directory level: its full path, and whether it is the drive's root,
// where names follow the path with no separator added.
struct level_place {
    const char* directory;
    bool at_root;
};

void append_backslash_if_room(char* root) {
    const size_t length = text_length(root);
    if (has_char(root, '\\') || length + 1 >= size_t(root_capacity)) return;
    root[length] = '\\';
    root[length + 1] = '\0';
}

void report_entry(run_state& run, const level_place& place, const char* at_root, const char* below_root,
                  const char* name) {
    print(run.system.out, place.at_root ? at_root : below_root, place.directory, name);
}

// Tries the deletion up to three times, clearing the attributes before
// the second and third tries. Only a refusal is worth another try: a file
// already gone stays gone.
delete_result delete_with_retries(run_state& run, const find_record& entry) {
    run.retry_count = 0;
    for (;;) {
        const delete_result result = run.system.dos.delete_file(entry);
        if (result != delete_result::refused || run.retry_count >= tries_before_giving_up - 1) return result;
        run.system.dos.clear_attributes(entry);
        ++run.retry_count;
    }
}

// The bytes of a file's last cluster that the file does not fill.
uint32_t cluster_slack(uint32_t size, uint16_t cluster_size) {
    if (cluster_size == 0) return 0;
    const uint32_t cluster = cluster_size;
    return (cluster - size % cluster) % cluster;
}

void count_deleted_file(run_state& run, const find_record& entry, uint16_t cluster_size) {
    run.totals.bytes_deleted += entry.size;
    run.totals.slack_bytes += cluster_slack(entry.size, cluster_size);
    ++run.counters.files_deleted;
}

// A dry run takes every file found for one that would be deleted: a
// refusal cannot be known without trying.
void report_would_be_deleted(run_state& run, const level_place& place, const find_record& entry,
                             uint16_t cluster_size) {
    report_entry(run, place, sweep_text::would_be_deleted_at_root, sweep_text::would_be_deleted_below_root, entry.name);
    count_deleted_file(run, entry, cluster_size);
}

void delete_matching_files(run_state& run, const sweep_job& job, const level_place& place, find_record& entry) {
    for (bool found = run.system.dos.find_first(entry, job.pattern, all_files); found;
         found = run.system.dos.find_next(entry)) {
        // A dry run tries nothing. A file that vanished before its deletion
        // was not deleted by this run: it is warned about as one that
        // stayed, and not counted.
        if (run.settings.dry_run) {
            report_would_be_deleted(run, place, entry, job.cluster_size);
        } else if (delete_with_retries(run, entry) == delete_result::removed) {
            report_entry(run, place, sweep_text::deleted_at_root, sweep_text::deleted_below_root, entry.name);
            count_deleted_file(run, entry, job.cluster_size);
        } else {
            report_entry(run, place, sweep_text::not_deleted_at_root, sweep_text::not_deleted_below_root, entry.name);
        }
    }
}

void sweep_current_directory(run_state& run, const sweep_job& job);

// Enters each subdirectory in the order the search returns them, depth
// first. After each one the way back must reach this very directory; when
// it does not, the rest of this directory is left, so nothing is ever
// searched or deleted in a directory other than the one meant.
void sweep_subdirectories(run_state& run, const sweep_job& job, const level_place& place, find_record& entry) {
    dos_services& dos = run.system.dos;
    for (bool found = dos.find_first(entry, "*.*", all_entries); found; found = dos.find_next(entry)) {
        if ((entry.attributes & attribute_directory) == 0 || is_dot_entry(entry.name)) continue;
        if (!dos.enter_subdirectory(entry)) {
            report_entry(run, place, sweep_text::not_searched_at_root, sweep_text::not_searched_below_root, entry.name);
            continue;
        }
        sweep_current_directory(run, job);
        if (!dos.change_directory(place.directory)) {
            print(run.system.out, sweep_text::not_searched_further, place.directory);
            return;
        }
    }
}

// Sweeps the current directory of the default drive and everything below
// it. Each level holds its own directory text and find record, so a search
// in progress here is not disturbed by the searches of the levels below.
void sweep_current_directory(run_state& run, const sweep_job& job) {
    dos_services& dos = run.system.dos;
    char* directory = dos.get_current_directory();
    if (directory == nullptr) {
        print(run.system.out, sweep_text::directory_unknown);
        return;
    }
    find_record* entry = dos.open_find_record();
    if (entry == nullptr) {
        print(run.system.out, sweep_text::directory_not_searched, directory);
        dos.release_text(directory);
        return;
    }
    append_backslash_if_room(job.root);
    ++run.counters.dirs_searched;
    if (run.options.print_dirs == 1) print(run.system.out, sweep_text::directory_listed, directory);

    const level_place place{directory, equal_ignoring_case(job.root, directory)};
    delete_matching_files(run, job, place, *entry);
    sweep_subdirectories(run, job, place, *entry);

    dos.close_find_record(entry);
    dos.release_text(directory);
}

}  // namespace

bool sweep_directory_tree(run_state& run, const char* start, const char* pattern, char* root, uint16_t cluster_size) {
    if (!run.system.dos.change_directory(start)) {
        print(run.system.out, sweep_text::start_not_entered, start);
        return false;
    }
    sweep_current_directory(run, sweep_job{pattern, root, cluster_size});
    return true;
}

}  // namespace voskarin
