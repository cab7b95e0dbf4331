// The report of a rules run: the phrases of a drive's report with each
// rule's tree in place of a drive and host paths in place of DOS paths,
// or, with --json, one object per line with the rule ("file:line") it
// came from. Each warning's reason goes to standard error. It counts the
// files left and the directories not searched, for --strict.
#pragma once

#include <cstdint>
#include <string>

#include "core/sweep_counts.h"
#include "platform/console.h"
#include "platform/posix/journal/journal_entries.h"
#include "platform/posix/metrics/run_metrics.h"
#include "platform/posix/process/standard_error.h"
#include "platform/posix/rules/rule_set.h"
#include "platform/posix/screen/posix_console.h"
#include "platform/posix/walk/directory_open.h"

namespace voskarin::posix {

// A file kept because a process holds a lock on it, or because the locks
// held could not be read, so that it may be.
inline constexpr int reason_in_use = reason_refused + 8;
inline constexpr int reason_locks_unknown = reason_refused + 9;

// What one rule's sweep counted.
struct tree_counts {
    int64_t dirs_searched = 0;
    int64_t files_deleted = 0;
    int64_t dirs_removed = 0;
};

class rule_report {
public:
    /// What is reported is counted into `metrics` too, where there are;
    /// with `journal`, it is sent there in place of the text.
    rule_report(posix_console& out, const standard_error& errors, bool json, bool dry_run,
                run_metrics* metrics = nullptr, const journal_entries* journal = nullptr);

    void start_tree(const cleaning_rule& rule);
    /// A file deleted, or one a dry run would delete; its line is written
    /// while the caller holds the ending signals, right after the deletion.
    void file_deleted(const cleaning_rule& rule, const std::string& path, figure size, figure slack);
    /// A file the rule would delete and that is left, for `reason`; a
    /// trouble unless it was left by design (in use).
    void file_left(const cleaning_rule& rule, const std::string& path, int reason);
    /// A directory not entered; `further` when only the rest of it is left.
    void directory_left(const cleaning_rule& rule, const std::string& path, int reason, bool further);
    void directory_removed(const cleaning_rule& rule, const std::string& path);
    void directory_not_removed(const cleaning_rule& rule, const std::string& path, int reason);
    void end_tree(const cleaning_rule& rule, const tree_counts& counts);
    /// The space summary and the run time, once for the run, or the JSON
    /// summary with the exit status.
    void finish(const space_totals& totals, uint32_t start_time, int64_t elapsed_milliseconds, int status);

    uint64_t troubles() const { return troubles_; }

private:
    void warn(const cleaning_rule& rule, bool file, const std::string& path, int reason, const std::string& text);
    void write_object(const std::string& object);

    posix_console& out_;
    const standard_error& errors_;
    run_metrics* metrics_;
    const journal_entries* journal_;
    bool json_;
    bool dry_run_;
    uint64_t troubles_ = 0;
    int64_t files_deleted_ = 0;
};

/// The text of a reason: the system's for an errno, the program's own
/// for its refusals.
std::string rule_reason_text(int reason);

}  // namespace voskarin::posix
