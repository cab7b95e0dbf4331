/*
 * Turns what a sweep tells about files and directories into output on one of three channels:
 * journal entries, JSON lines or text, the journal winning over JSON when both are set. Metrics
 * are fed before the channel is chosen, so they get the same counts in all three. Things left
 * behind pass through warn, which decides what counts as a trouble. The file and trouble counts
 * run on across rules until finish puts them into the totals. They are plain integers without a
 * lock, so calls on one report must come one at a time.
 */
#include "platform/posix/rules_mode/rule_report.h"

#include <cerrno>
#include <cstring>

#include "core/print.h"
#include "core/space_report.h"
#include "platform/posix/rules/tree_open.h"
#include "platform/posix/texts/host_messages.h"
#include "platform/posix/texts/host_text_format.h"
#include "platform/posix/texts/json_text.h"
#include "platform/posix/texts/rule_messages.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {
namespace {

// Brings its own leading comma, so it must follow another field. json_name_field brings none,
// which is why callers write "," before it; json_number_field is appended without one.
std::string rule_field(const cleaning_rule& rule) { return "," + json_name_field("rule", rule.where()); }

// The labels a metric is counted under. With the rule's place among them, two rules on the same
// tree are counted apart.
std::string scope_of(const cleaning_rule& rule) { return label_pairs({{"rule", rule.where()}, {"tree", rule.tree}}); }

std::string dry_run_field(bool dry_run) { return formatted("\"dry_run\":%s", dry_run ? "true" : "false"); }

}  // namespace

// One int carries both errno values and the program's own reasons. The cases pick out those with a
// wording of their own, EXDEV among them though it is an errno; ENOENT, say, falls through to the
// system's text.
std::string rule_reason_text(int reason) {
    switch (reason) {
        case reason_in_use:
            return rule_text::reason_in_use;
        case reason_locks_unknown:
            return rule_text::reason_locks_unknown;
        case reason_link_on_the_way:
            return rule_text::reason_link_on_the_way;
        case reason_unsafe_transition:
            return rule_text::reason_unsafe_transition;
        case reason_moved_out:
            return host_text::reason_moved_out;
        case EXDEV:
            return host_text::reason_other_filesystem;
        default:
            break;
    }
    // The || binds before the ?:, so an own reason without a case and 0 both give the unknown
    // text. strerror(0) would describe success, and strerror has no text for the program's own
    // numbers.
    return is_own_reason(reason) || reason == 0 ? host_text::reason_unknown : std::strerror(reason);
}

// The console, errors, metrics and journal are kept by reference or pointer, so they must outlive
// the report. A null metrics or journal turns that output off.
rule_report::rule_report(posix_console& out, const standard_error& errors, bool json, bool dry_run,
                         run_metrics* metrics, const journal_entries* journal)
    : out_(out), errors_(errors), metrics_(metrics), journal_(journal), json_(json), dry_run_(dry_run) {}

// Takes the object still open and adds the closing brace and line end, so callers must not close
// it. The line goes out in a single write.
void rule_report::write_object(const std::string& object) {
    const std::string line = object + "}\n";
    out_.write(line.data(), line.size());
}

// Printed for text alone; JSON and journal readers get the tree's name from end_tree.
void rule_report::start_tree(const cleaning_rule& rule) {
    if (!json_ && journal_ == nullptr) print(out_, rule_text::looking_in_tree, rule.tree.c_str());
}

// A dry run's files are counted and put into the metrics just like deleted ones; the wording or
// the dry_run field tells the two apart.
void rule_report::file_deleted(const cleaning_rule& rule, const std::string& path, figure size, figure slack) {
    ++files_deleted_;
    if (metrics_ != nullptr) metrics_->file_deleted(scope_of(rule), uint64_t(size), uint64_t(slack));
    if (journal_ != nullptr) {
        journal_->send(journal_event::file_deleted, line_priority::info,
                       path + (dry_run_ ? " would be deleted" : " was deleted"),
                       {{"VOSKARIN_PATH", path},
                        {"VOSKARIN_RULE", rule.where()},
                        {"VOSKARIN_BYTES", std::to_string(size)},
                        {"VOSKARIN_SLACK", std::to_string(slack)}});
        return;
    }
    if (json_)
        write_object("{\"type\":\"file\"," + dry_run_field(dry_run_) + "," + json_name_field("path", path) +
                     rule_field(rule) + json_number_field("bytes", int64_t(size)) +
                     json_number_field("slack", int64_t(slack)));
    else
        print(out_, dry_run_ ? rule_text::file_would_be_deleted : rule_text::file_deleted, path.c_str());
    // Reached for text and JSON lines, after the line is written; the journal branch has returned
    // by now, and a dry run has deleted nothing to mark.
    if (!dry_run_) out_.mark_deletion();
}

// The shared path for whatever stays behind. `text` is a finished phrase for the screen: the text
// branch writes it as it is, the others cut off its last character, so it must end in one line
// break. An own reason is given out with errno 0, since its number means nothing to the system,
// and its wording goes in the reason.
void rule_report::warn(const cleaning_rule& rule, bool file, const std::string& path, int reason,
                       const std::string& text) {
    // A file in use and another filesystem are expected and don't count. Locks that could not be
    // read do: after one of each of the three, troubles_ has grown by 1.
    if (reason != reason_in_use && reason != EXDEV) ++troubles_;
    const std::string why = rule_reason_text(reason);
    if (metrics_ != nullptr && file)
        metrics_->file_left(scope_of(rule), why);
    else if (metrics_ != nullptr)
        metrics_->directory_left(scope_of(rule), why);
    if (journal_ != nullptr) {
        journal_->send(file ? journal_event::file_left : journal_event::directory_left, line_priority::warning,
                       path + (file ? " could not be deleted: " : " could not be searched: ") + why,
                       {{"VOSKARIN_PATH", path},
                        {"VOSKARIN_RULE", rule.where()},
                        {"VOSKARIN_ERRNO", std::to_string(is_own_reason(reason) ? 0 : reason)},
                        {"VOSKARIN_TEXT", text.substr(0, text.size() - 1)}});
        return;
    }
    if (json_) {
        write_object(formatted("{\"type\":\"warning\",\"about\":\"%s\",", file ? "file" : "directory") +
                     json_name_field("path", path) + rule_field(rule) + "," + json_name_field("reason", why) +
                     json_number_field("errno", is_own_reason(reason) ? 0 : reason) + "," +
                     json_name_field("text", text.substr(0, text.size() - 1)));
        return;
    }
    // The phrase goes to standard output and the reason to standard error, so the path is repeated
    // there, shown the same way, to let the two be matched.
    out_.write(text.data(), text.size());
    errors_.write(line_priority::warning,
                  formatted(host_text::warning_reason, shown_as_on_standard_output(path.c_str()).c_str(), why.c_str()));
}

void rule_report::file_left(const cleaning_rule& rule, const std::string& path, int reason) {
    warn(rule, true, path, reason, formatted_as_shown(rule_text::file_not_deleted, path.c_str()));
}

// `further` changes the phrase and nothing else; the trouble count, the metric and the reason are
// the same either way.
void rule_report::directory_left(const cleaning_rule& rule, const std::string& path, int reason, bool further) {
    warn(rule, false, path, reason,
         formatted_as_shown(further ? rule_text::not_searched_further : rule_text::not_searched, path.c_str()));
}

// Keeps no count here: the number of removed directories comes from the sweep's own counts in
// end_tree.
void rule_report::directory_removed(const cleaning_rule& rule, const std::string& path) {
    if (journal_ != nullptr)
        journal_->send(journal_event::directory_removed, line_priority::info,
                       path + (dry_run_ ? "/ would be removed" : "/ was removed"),
                       {{"VOSKARIN_PATH", path}, {"VOSKARIN_RULE", rule.where()}});
    else if (json_)
        write_object("{\"type\":\"directory_removed\"," + dry_run_field(dry_run_) + "," +
                     json_name_field("path", path) + rule_field(rule));
    else
        print(out_, dry_run_ ? rule_text::directory_would_be_removed : rule_text::directory_removed, path.c_str());
}

void rule_report::directory_not_removed(const cleaning_rule& rule, const std::string& path, int reason) {
    warn(rule, false, path, reason, formatted_as_shown(rule_text::directory_not_removed, path.c_str()));
}

// Call it once the tree's sweep is over. The numbers are this rule's alone, unlike files_deleted_,
// which has added up the files of the rules before it too.
void rule_report::end_tree(const cleaning_rule& rule, const tree_counts& counts) {
    if (metrics_ != nullptr) metrics_->directories_searched(scope_of(rule), counts.dirs_searched);
    if (journal_ != nullptr) {
        journal_->send(journal_event::scope_counted, line_priority::info,
                       formatted("%s (%s): %ld dirs searched, %ld files deleted, %ld emptied dirs removed",
                                 rule.tree.c_str(), rule.where().c_str(), long(counts.dirs_searched),
                                 long(counts.files_deleted), long(counts.dirs_removed)),
                       {{"VOSKARIN_PATH", rule.tree},
                        {"VOSKARIN_RULE", rule.where()},
                        {"VOSKARIN_DIRS_SEARCHED", std::to_string(counts.dirs_searched)},
                        {"VOSKARIN_FILES_DELETED", std::to_string(counts.files_deleted)},
                        {"VOSKARIN_DIRS_REMOVED", std::to_string(counts.dirs_removed)}});
        return;
    }
    if (json_) {
        write_object("{\"type\":\"rule\"," + json_name_field("tree", rule.tree) + rule_field(rule) +
                     json_number_field("dirs_searched", counts.dirs_searched) +
                     json_number_field("files_deleted", counts.files_deleted) +
                     json_number_field("dirs_removed", counts.dirs_removed));
        return;
    }
    print(out_, rule_text::dirs_searched, rule.tree.c_str(), long(counts.dirs_searched));
    print(out_, dry_run_ ? rule_text::files_would_be_deleted : rule_text::files_deleted, long(counts.files_deleted));
    print(out_, dry_run_ ? rule_text::dirs_would_be_removed : rule_text::dirs_removed, long(counts.dirs_removed));
}

void rule_report::finish(const space_totals& totals, uint32_t start_time, int64_t elapsed_milliseconds, int status) {
    // Filled by position, so the order must match the members of run_totals.
    const run_totals run{dry_run_,
                         files_deleted_,
                         troubles_,
                         uint64_t(totals.bytes_deleted),
                         uint64_t(totals.slack_bytes),
                         elapsed_milliseconds,
                         status};
    if (journal_ != nullptr) {
        journal_->send_summary(run);
    } else if (json_) {
        // Written without write_object, so json_summary has to bring its own closing brace and
        // line end.
        const std::string line = json_summary(run);
        out_.write(line.data(), line.size());
    } else {
        // The text takes its run time from start_time and the clock now; elapsed_milliseconds and
        // the status go to the journal and JSON summaries.
        print_space_and_time(out_, totals, dry_run_, start_time, uint32_t(time(nullptr)));
    }
}

}  // namespace voskarin::posix
