#include "sweep/tree_sweep.h"

#include "core/print.h"
#include "core/text.h"
#include "sweep/sweep_messages.h"

namespace voskarin {
namespace {

inline constexpr uint8_t all_files = attribute_read_only | attribute_hidden | attribute_system;
inline constexpr uint8_t all_entries = all_files | attribute_directory;
inline constexpr int tries_before_giving_up = 3;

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

void report_entry(console& out, const level_place& place, const char* at_root, const char* below_root,
                  const char* name) {
    print(out, place.at_root ? at_root : below_root, place.directory, name);
}

// Tries the deletion up to three times, clearing the attributes before
// the second and third tries. Only a refusal is worth another try: a file
// already gone stays gone.
delete_result delete_with_retries(swept_directory& directory, const find_record& entry, uint16_t& retry_count) {
    retry_count = 0;
    for (;;) {
        const delete_result result = directory.delete_file(entry);
        if (result != delete_result::refused || retry_count >= tries_before_giving_up - 1) return result;
        directory.clear_attributes(entry);
        ++retry_count;
    }
}

// The bytes of a file's last cluster that the file does not fill.
uint32_t cluster_slack(uint32_t size, uint16_t cluster_size) {
    if (cluster_size == 0) return 0;
    const uint32_t cluster = cluster_size;
    return (cluster - size % cluster) % cluster;
}

void count_deleted_file(sweep_results& results, const find_record& entry, uint16_t cluster_size) {
    results.totals.bytes_deleted += entry.size;
    results.totals.slack_bytes += cluster_slack(entry.size, cluster_size);
    ++results.counters.files_deleted;
}

// What a sweep asks of each directory.
struct sweep_job {
    const char* pattern;
    char* root;
    uint16_t cluster_size;
    bool print_dirs;
    bool dry_run;
};

// The rules of one sweep: what it looks for, the drive's root it compares
// directory texts with, the cluster size its slack is counted in, and
// whether anything is deleted at all.
class tree_sweep_rules final : public sweep_rules {
public:
    explicit tree_sweep_rules(const sweep_job& job) : job_(job) {}

    void sweep_files(swept_directory& directory, find_record& entry, const char* directory_text,
                     sweep_results& results) override {
        append_backslash_if_room(job_.root);
        ++results.counters.dirs_searched;
        if (job_.print_dirs) print(results.out, sweep_text::directory_listed, directory_text);
        delete_matching_files(directory, entry, place_of(directory_text), results);
    }

    bool each_subdirectory(swept_directory& directory, find_record& entry, subdirectory_visitor& visitor) override {
        for (bool found = directory.find_first(entry, "*.*", all_entries); found; found = directory.find_next(entry)) {
            if ((entry.attributes & attribute_directory) == 0 || is_dot_entry(entry.name)) continue;
            if (!visitor.visit(entry)) return false;
        }
        return true;
    }

    void subdirectory_not_searched(console& out, const char* directory_text, const char* name) override {
        report_entry(out, place_of(directory_text), sweep_text::not_searched_at_root,
                     sweep_text::not_searched_below_root, name);
    }

    void not_searched_further(console& out, const char* directory_text) override {
        print(out, sweep_text::not_searched_further, directory_text);
    }

private:
    level_place place_of(const char* directory_text) const {
        return {directory_text, equal_ignoring_case(job_.root, directory_text)};
    }

    // A dry run tries nothing. A file that vanished before its deletion
    // was not deleted by this run: it is warned about as one that stayed,
    // and not counted.
    void delete_matching_files(swept_directory& directory, find_record& entry, const level_place& place,
                               sweep_results& results) {
        for (bool found = directory.find_first(entry, job_.pattern, all_files); found;
             found = directory.find_next(entry)) {
            if (job_.dry_run) {
                report_would_be_deleted(results, place, entry);
            } else if (delete_with_retries(directory, entry, results.retry_count) == delete_result::removed) {
                report_entry(results.out, place, sweep_text::deleted_at_root, sweep_text::deleted_below_root,
                             entry.name);
                count_deleted_file(results, entry, job_.cluster_size);
            } else {
                report_entry(results.out, place, sweep_text::not_deleted_at_root, sweep_text::not_deleted_below_root,
                             entry.name);
            }
        }
    }

    // A dry run takes every file found for one that would be deleted: a
    // refusal cannot be known without trying.
    void report_would_be_deleted(sweep_results& results, const level_place& place, const find_record& entry) {
        report_entry(results.out, place, sweep_text::would_be_deleted_at_root, sweep_text::would_be_deleted_below_root,
                     entry.name);
        count_deleted_file(results, entry, job_.cluster_size);
    }

    const sweep_job job_;
};

void sweep_current_directory(run_state& run, sweep_rules& rules);

// Enters each subdirectory in the order the search returns them, depth
// first. After each one the way back must reach this very directory; when
// it does not, the rest of this directory is left, so nothing is ever
// searched or deleted in a directory other than the one meant.
class subdirectories_in_turn final : public subdirectory_visitor {
public:
    subdirectories_in_turn(run_state& run, sweep_rules& rules, const char* directory)
        : run_(run), rules_(rules), directory_(directory) {}

    bool visit(const find_record& entry) override {
        dos_services& dos = run_.system.dos;
        if (!dos.enter_subdirectory(entry)) {
            rules_.subdirectory_not_searched(run_.system.out, directory_, entry.name);
            return true;
        }
        sweep_current_directory(run_, rules_);
        if (dos.change_directory(directory_)) return true;
        rules_.not_searched_further(run_.system.out, directory_);
        return false;
    }

private:
    run_state& run_;
    sweep_rules& rules_;
    const char* directory_;
};

sweep_results results_of(run_state& run) { return {run.system.out, run.counters, run.totals, run.retry_count}; }

// Sweeps the current directory of the default drive and everything below
// it. Each level holds its own directory text and find record, so a search
// in progress here is not disturbed by the searches of the levels below.
void sweep_current_directory(run_state& run, sweep_rules& rules) {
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
    sweep_results results = results_of(run);
    rules.sweep_files(dos, *entry, directory, results);
    subdirectories_in_turn subdirectories(run, rules, directory);
    rules.each_subdirectory(dos, *entry, subdirectories);

    dos.close_find_record(entry);
    dos.release_text(directory);
}

}  // namespace

bool sweep_directory_tree(run_state& run, const char* start, const char* pattern, char* root, uint16_t cluster_size) {
    if (!run.system.dos.enter_start_directory(start)) {
        print(run.system.out, sweep_text::start_not_entered, start);
        return false;
    }
    tree_sweep_rules rules({pattern, root, cluster_size, run.options.print_dirs == 1, run.settings.dry_run});
    sweep_results results = results_of(run);
    if (run.system.walker == nullptr || !run.system.walker->sweep_tree(rules, results))
        sweep_current_directory(run, rules);
    return true;
}

}  // namespace voskarin
