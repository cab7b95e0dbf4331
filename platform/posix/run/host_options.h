// The host's own options: GNU long options ("--name", "--name=value",
// "--name value"), taken out of the command line before the DOS command
// line is read, so its argument count and its tests see only the DOS
// arguments. Single-dash arguments are left as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/rules/rule_set.h"  // parse_age

namespace voskarin::posix {

// What the host's options ask of the run.
struct host_options {
    bool dry_run = false;
    // Files whose newest time is younger than this are left alone.
    std::optional<int64_t> older_than_seconds;
    // The time that age is read from; the newest of access, modification
    // and status change unless told.
    std::optional<age_basis> age_by;
    // Workers a sweep runs; by default one per processor.
    std::optional<unsigned> jobs;
    // JSON Lines on standard output in place of the report text.
    bool json = false;
    // A file not deleted or a directory not searched ends the run with
    // exit_not_all_done, a command line that names nothing to sweep with
    // exit_nothing_to_sweep.
    bool strict = false;
    // --log=journal or --log=text: entries sent to the journal in its
    // native protocol, or the report as text; by default the journal's
    // when JOURNAL_STREAM names standard output.
    std::optional<bool> log_to_journal;
    // The file the run's figures are written to, in the Prometheus text
    // format, at the end of every run.
    std::string metrics_path;
    // The rules mode: the rule files and folders named (none for the
    // rule folders), --cat-rules, and --explain with the paths it names.
    bool rules = false;
    std::vector<std::string> rule_paths;
    bool cat_rules = false;
    bool explain = false;
};

// --strict's own statuses: the run completed, and something it found was
// not deleted or not searched; or nothing was named to sweep, as a
// service with an empty list of drives runs it (EX_CONFIG).
inline constexpr int exit_not_all_done = 3;
inline constexpr int exit_nothing_to_sweep = 78;

// What the program does with the command line it was given.
enum class host_action { run, show_usage, show_version, usage_error };

struct host_command_line {
    host_action action = host_action::run;
    host_options options;
    std::string error;  // the usage error, as lines for standard error
    // The program's name and the DOS arguments, in order, null-ended.
    std::vector<char*> dos_arguments;

    int dos_argument_count() const { return int(dos_arguments.size()) - 1; }
};

/// Sorts the command line into host options and DOS arguments. "--help"
/// and "--version" anywhere ask for that alone, unless the first argument
/// asks for the DOS help pages, which still win.
host_command_line read_host_command_line(int argument_count, char** arguments);

}  // namespace voskarin::posix
