/*
 * Gives a threaded walk the work one cleaning rule asks for in a directory. When a directory is
 * opened its age and identity are read, then its listing is swept: files are deleted at once, but
 * their lines are held as records in the directory's result, and write turns them into report
 * calls later. The result also carries the subdirectories to enter and the number of entries
 * staying. Removing an emptied directory goes straight to the report. The last function sets up
 * the walk and adds its counts to the caller's.
 */
#include "platform/posix/rules_mode/rule_work.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/process/signal_endings.h"
#include "platform/posix/rules/rule_match.h"
#include "platform/posix/rules_mode/rule_decisions.h"
#include "platform/posix/walk/ancestor_watch.h"
#include "platform/posix/walker/directory_job.h"
#include "platform/posix/walker/threaded_walker.h"

namespace voskarin::posix {
namespace {

// Adds a slash unless one is there: "/" and "tmp" give "/tmp", "/srv" and "tmp" give "/srv/tmp".
std::string joined(const std::string& directory, const char* name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    return path += name;
}

// A null name makes the record about the directory itself. The item borrows the caller's
// characters while record runs; write finds them again by position through text_at.
void hold_record(held_lines& lines, report_record::kind_type kind, const std::string& directory, const char* name,
                 int reason) {
    report_record item{kind};
    item.directory = directory.c_str();
    item.name = name;
    item.reason = reason;
    lines.record(item);
}

}  // namespace

// Needs a path that starts with the tree's own. For tree "/srv/a", 6 characters long, "/srv/a/b/c"
// is cut at 7 and gives "b/c"; for "/" the cut is at 1, as the root is itself the slash. The
// tree's own path gives "".
std::string rule_work::below_tree(const std::string& path) const {
    const std::string& root = tree_.rule.tree;
    if (path.size() <= root.size()) return {};
    return path.substr(root == "/" ? 1 : root.size() + 1);
}

// Every entry of the listing, piece by piece. Room for a record is made
// before a file is acted on; where it cannot be had, or a piece cannot
// be read, the rest of the directory is left, told.
void rule_work::sweep(const walk_context& walk, directory_result& result) const {
    directory_level& level = result.level;
    const bool paths = paths_needed(tree_.rule, tree_.governed);
    const std::string below = paths ? below_tree(result.text) : std::string();
    locks_of_a_directory locks;
    result.lines.make_room(result.text.size() + line_room_beyond_names);
    // 0 while all goes well, otherwise the errno that ends both loops and is told below.
    int left_for = 0;
    while (level.listing != nullptr && left_for == 0) {
        for (const listed_entry& entry : level.listing->entries) {
            if (sort_entry(result, paths, below, level.listing->name_of(entry), entry.kind(), locks)) continue;
            left_for = ENOMEM;
            break;
        }
        // A stop is looked for between pieces. It leaves left_for at 0, so it is not told as an
        // error, and the subdirectories found so far stay in the result.
        if (left_for != 0 || level.listing->complete || walk.search.stopping()) break;
        left_for = read_next_piece(level);
    }
    if (left_for != 0) {
        hold_record(result.lines, report_record::directory_not_searched, result.text, nullptr, left_for);
        // With the listing cut short nothing below is entered, and the directory must not be
        // removed, as unread entries may remain. Files deleted before this stay deleted and
        // counted.
        result.subdirectories.clear();
        result.removable = false;
    }
    // Comes after the clearing above, so a directory that nothing will be entered from is not
    // watched.
    if (result.subdirectories.size() > 0) walk.watch.watch(level.fd);
    // The names used in the loop come from this listing, so it is dropped once the loop is done
    // with them.
    level.listing.reset();
    level.passed_directories.reset();
    ++result.counters.dirs_searched;
}

// False where memory for the entry cannot be had. Its path below the
// tree is made only where an exclusion by path or a tree another rule
// governs needs it.
bool rule_work::sort_entry(directory_result& result, bool paths, const std::string& below, const char* name,
                           entry_kind kind, locks_of_a_directory& locks) const {
    // With `below` "a/b" and name "c" this is "a/b/c"; directly in the tree's root it is "c".
    const std::string below_entry = !paths ? std::string() : below.empty() ? std::string(name) : below + "/" + name;
    switch (role_of(tree_.rule, result.level.fd, name, kind, below_entry, tree_.governed)) {
        case entry_role::enter:
            return result.subdirectories.add(name);
        case entry_role::keep:
            ++result.staying;
            return true;
        case entry_role::consider:
            return consider_file(result, name, locks);
    }
    return true;
}

// The deletion and its record, with no ending signal between them.
bool rule_work::consider_file(directory_result& result, const std::string& name, locks_of_a_directory& locks) const {
    held_lines& lines = result.lines;
    // Must come before the decision: after unlinkat the file is gone, and a record without room
    // would leave its deletion untold. Failing here leaves the file untouched and ends the sweep
    // with ENOMEM.
    if (!lines.make_room(result.text.size() + name.size() + line_room_beyond_names)) return false;
    const file_decision decision =
        decide_on_file(tree_.rule, result.level.fd, name, settings_.now, settings_.stop, locks);
    if (decision.what == verdict::keep_told)
        hold_record(lines, report_record::file_not_deleted, result.text, name.c_str(), decision.reason);
    // A vanished file is not counted as staying, so it does not keep its directory from being
    // removed.
    if (decision.what == verdict::keep || decision.what == verdict::keep_told) ++result.staying;
    if (decision.what != verdict::delete_it) return true;
    const ending_held whole;
    // A dry run skips unlinkat and goes on to the same record and counts as a deletion.
    if (!settings_.dry_run && unlinkat(result.level.fd, name.c_str(), 0) != 0) {
        // Someone else removed it first: neither deleted by this run nor staying.
        if (errno == ENOENT) return true;
        hold_record(lines, report_record::file_not_deleted, result.text, name.c_str(), errno);
        ++result.staying;
        return true;
    }
    report_record item{report_record::file_deleted};
    item.directory = result.text.c_str();
    item.name = name.c_str();
    // The size comes from the status read with the decision, since the entry can no longer be
    // asked by name after the deletion.
    item.size = figure(decision.status.stx_size);
    item.slack = cluster_slack(item.size, tree_.cluster_size);
    lines.record(item);
    ++result.counters.files_deleted;
    result.totals.bytes_deleted += item.size;
    result.totals.slack_bytes += item.slack;
    return true;
}

// Its own times, read before the listing may change them, and its
// identity, to tell it is still the entry removed.
void rule_work::opened(directory_result& result) const {
    if (!removes_emptied()) return;
    directory_level& level = result.level;
    struct statx status {};
    // The empty path with AT_EMPTY_PATH asks about the open descriptor itself, not a name that may
    // have been replaced. If statx fails the age is unknown and the directory stays.
    result.removable = statx(level.fd, "", AT_EMPTY_PATH, status_wanted(tree_.rule), &status) == 0 &&
                       is_old_enough(tree_.rule, status, settings_.now);
    if (!level.identified) level.identified = identify(level.fd, level.identity);
}

// The directory it lies in was proven when it was opened, long before.
bool rule_work::remove_emptied(const walk_context& walk, directory_level& parent, const directory_result& done,
                               console&) const {
    // Without an identity the entry can't be proven to be the directory swept, so it stays. The
    // check on the parent is passed as a function, to be made during the removal and not
    // beforehand.
    if (!done.level.identified ||
        !remove_emptied_directory(
            tree_.rule, parent.fd, done.level.name, done.level.identity, done.text, settings_.dry_run,
            [&] { return found_below_root(walk.watch, parent, parent.fd, parent.moves_known); }, report_))
        return false;
    // Counts a dry run's directories too, when the removal reports success.
    ++dirs_removed_;
    return true;
}

// The record carries a name, which is how write tells a directory not entered from one left
// partway.
void rule_work::not_entered(held_lines& lines, const std::string& parent_text, const std::string& name,
                            int reason) const {
    lines.make_room(parent_text.size() + name.size() + line_room_beyond_names);
    hold_record(lines, report_record::directory_not_searched, parent_text, name.c_str(), reason);
}

void rule_work::left_further(console&, const std::string& text, const host_place&, int reason) const {
    report_.directory_left(tree_.rule, text, reason, true);
}

void rule_work::append_name(std::string& text, size_t, const std::string& name) const {
    if (text.empty() || text.back() != '/') text += '/';
    text += name;
}

// A null name means the directory itself was left partway, so `further` is true; with a name, the
// directory of that name was not entered and it is false.
void rule_work::write(const held_lines& lines, const host_place&, console&) const {
    for (const held_record& held : lines.records) {
        const char* directory = lines.text_at(held.directory_at);
        const char* name = lines.text_at(held.name_at);
        const std::string path = name != nullptr ? joined(directory, name) : std::string(directory);
        switch (held.kind) {
            case report_record::file_deleted:
                report_.file_deleted(tree_.rule, path, held.size, held.slack);
                break;
            case report_record::file_not_deleted:
                report_.file_left(tree_.rule, path, held.reason);
                break;
            default:
                report_.directory_left(tree_.rule, path, held.reason, name == nullptr);
                break;
        }
    }
}

// False means the tree was not walked by workers, with fewer than two of them or when walk_tree
// declines; `counts` is then unchanged.
bool sweep_rule_tree_by_workers(const rule_tree& tree, const rule_sweep_settings& settings, descriptor_cache& cache,
                                rule_report& report, console& out, worker_count workers, tree_counts& counts,
                                space_totals& totals) {
    if (workers.first < 2) return false;
    ancestor_watch watch(tree.root_fd, tree.identity);
    const rule_work work(tree, settings, report);
    search_options options;
    options.stop = settings.stop;
    sweep_counters counted;
    sweep_results results{out, counted, totals};
    const tree_to_walk walked{tree.root_fd, tree.identity, watch, cache, tree.rule.tree, tree.rule.tree};
    if (!walk_tree(walked, work, options, workers, results)) return false;
    counts.dirs_searched += counted.dirs_searched;
    counts.files_deleted += counted.files_deleted;
    // Removed directories are counted by the work object, the other two numbers by the walk's
    // counters; all three are added to what `counts` already holds.
    counts.dirs_removed += work.dirs_removed();
    return true;
}

}  // namespace voskarin::posix
