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

// The record of an entry's line, told after the line.
report_record entry_record(report_record::kind_type kind, const level_place& place, const char* name) {
    report_record item{kind};
    item.directory = place.directory;
    item.name = name;
    item.at_root = place.at_root;
    return item;
}

void record_not_searched(console& out, const char* directory, int reason) {
    report_record item{report_record::directory_not_searched};
    item.directory = directory;
    item.reason = reason;
    out.record(item);
}

// Tries the deletion up to three times, clearing the attributes before
// the second and third tries. Only a refusal is worth another try: a file
// already gone stays gone.
delete_result delete_with_retries(swept_directory& directory, const find_record& entry) {
    uint16_t retry_count = 0;
    for (;;) {
        const delete_result result = directory.delete_file(entry);
        if (result != delete_result::refused || retry_count >= tries_before_giving_up - 1) return result;
        directory.clear_attributes(entry);
        ++retry_count;
    }
}

// The entry's size in a figure: the high bits shift out of a figure of
// 32 bits, in two steps, as one shift by its whole width may not.
figure size_of(const find_record& entry) { return figure(entry.size) | figure(entry.size_high) << 16 << 16; }

// Counts the file whose line was just written, and tells its record.
void count_deleted_file(sweep_results& results, const level_place& place, const find_record& entry,
                        uint32_t cluster_size) {
    report_record item = entry_record(report_record::file_deleted, place, entry.name);
    item.size = size_of(entry);
    item.slack = cluster_slack(item.size, cluster_size);
    results.totals.bytes_deleted += item.size;
    results.totals.slack_bytes += item.slack;
    ++results.counters.files_deleted;
    results.out.record(item);
}

// What a sweep asks of each directory.
struct sweep_job {
    const char* pattern;
    const char* root;  // with its backslash, when there was room
    uint32_t cluster_size;
    bool print_dirs;
    bool dry_run;
};

// The rules of one sweep: what it looks for, the drive's root it compares
// directory texts with, the cluster size its slack is counted in, and
// whether anything is deleted at all. They only read their job, so a
// walker may call them from several threads at once.
class tree_sweep_rules final : public sweep_rules {
public:
    explicit tree_sweep_rules(const sweep_job& job) : job_(job) {}

    void sweep_files(swept_directory& directory, find_record& entry, const char* directory_text,
                     sweep_results& results) override {
        ++results.counters.dirs_searched;
        if (job_.print_dirs) {
            print(results.out, sweep_text::directory_listed, directory_text);
            report_record item{report_record::directory_listed};
            item.directory = directory_text;
            results.out.record(item);
        }
        delete_matching_files(directory, entry, place_of(directory_text), results);
        if (directory.search_ended_early(entry))
            not_searched_further(results.out, directory_text, directory.last_failure());
    }

    bool each_subdirectory(swept_directory& directory, find_record& entry, subdirectory_visitor& visitor) override {
        for (bool found = directory.find_first(entry, "*.*", all_entries); found; found = directory.find_next(entry)) {
            if ((entry.attributes & attribute_directory) == 0 || is_dot_entry(entry.name)) continue;
            if (!visitor.visit(entry)) return false;
        }
        return true;
    }

    void subdirectory_not_searched(console& out, const char* directory_text, const char* name, int reason) override {
        const level_place place = place_of(directory_text);
        report_entry(out, place, sweep_text::not_searched_at_root, sweep_text::not_searched_below_root, name);
        report_record item = entry_record(report_record::directory_not_searched, place, name);
        item.reason = reason;
        out.record(item);
    }

    void not_searched_further(console& out, const char* directory_text, int reason) override {
        print(out, sweep_text::not_searched_further, directory_text);
        record_not_searched(out, directory_text, reason);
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
            } else if (delete_with_retries(directory, entry) == delete_result::removed) {
                report_entry(results.out, place, sweep_text::deleted_at_root, sweep_text::deleted_below_root,
                             entry.name);
                count_deleted_file(results, place, entry, job_.cluster_size);
            } else {
                report_entry(results.out, place, sweep_text::not_deleted_at_root, sweep_text::not_deleted_below_root,
                             entry.name);
                report_record item = entry_record(report_record::file_not_deleted, place, entry.name);
                item.reason = directory.last_failure();
                results.out.record(item);
            }
        }
    }

    // A dry run takes every file found for one that would be deleted: a
    // refusal cannot be known without trying.
    void report_would_be_deleted(sweep_results& results, const level_place& place, const find_record& entry) {
        report_entry(results.out, place, sweep_text::would_be_deleted_at_root, sweep_text::would_be_deleted_below_root,
                     entry.name);
        count_deleted_file(results, place, entry, job_.cluster_size);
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
            rules_.subdirectory_not_searched(run_.system.out, directory_, entry.name, dos.last_failure());
            return true;
        }
        sweep_current_directory(run_, rules_);
        if (dos.change_directory(directory_)) return true;
        rules_.not_searched_further(run_.system.out, directory_, dos.last_failure());
        return false;
    }

private:
    run_state& run_;
    sweep_rules& rules_;
    const char* directory_;
};

sweep_results results_of(run_state& run) { return {run.system.out, run.counters, run.totals}; }

// Sweeps the current directory of the default drive and everything below
// it. Each level holds its own directory text and find record, so a search
// in progress here is not disturbed by the searches of the levels below.
void sweep_current_directory(run_state& run, sweep_rules& rules) {
    dos_services& dos = run.system.dos;
    char* directory = dos.get_current_directory();
    if (directory == nullptr) {
        print(run.system.out, sweep_text::directory_unknown);
        record_not_searched(run.system.out, nullptr, 0);
        return;
    }
    find_record* entry = dos.open_find_record();
    if (entry == nullptr) {
        print(run.system.out, sweep_text::directory_not_searched, directory);
        record_not_searched(run.system.out, directory, 0);
        dos.release_text(directory);
        return;
    }
    sweep_results results = results_of(run);
    rules.sweep_files(dos, *entry, directory, results);
    subdirectories_in_turn subdirectories(run, rules, directory);
    if (rules.each_subdirectory(dos, *entry, subdirectories) && dos.search_ended_early(*entry))
        rules.not_searched_further(run.system.out, directory, dos.last_failure());

    dos.close_find_record(entry);
    dos.release_text(directory);
}

}  // namespace

bool sweep_directory_tree(run_state& run, const char* start, const char* pattern, char* root, uint32_t cluster_size) {
    if (!run.system.dos.enter_start_directory(start)) {
        print(run.system.out, sweep_text::start_not_entered, start);
        record_not_searched(run.system.out, start, run.system.dos.last_failure());
        return false;
    }
    // The root gets its backslash once, in place, before any directory is
    // swept: the first use of it, as in the DOS program, and from then on
    // the rules only read it.
    append_backslash_if_room(root);
    tree_sweep_rules rules({pattern, root, cluster_size, run.options.print_dirs == 1, run.settings.dry_run});
    sweep_results results = results_of(run);
    tree_walker* walker = run.system.walker;
    if (walker == nullptr || !walker->sweep_tree(run.system.dos.get_default_drive(), rules, results))
        sweep_current_directory(run, rules);
    return true;
}

}  // namespace voskarin
