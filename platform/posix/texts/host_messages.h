// The texts the host writes of its own: the usage summary, the version
// line, the usage errors and the hints. None of them goes where a DOS text goes.
// A value the usage errors and the hints echo shows as standard output
// shows names (formatted_as_shown), so each of them stays one line.
#pragma once

namespace voskarin::posix::host_text {

// %s %s: where the drive map of the installed service is, and where the
// manual in plain text is installed.
inline constexpr const char usage[] =
    "Usage: voskarin [OPTION]... [-dp] [-envdel] [-onceaday] [DRIVE:]...\n"
    "Deletes every *.TMP file on the drives named and, with -envdel, every file\n"
    "in the directories TMP and TEMP name, with everything below them.\n"
    "\n"
    "Switches (any case):\n"
    "  -dp               list each directory as it is searched\n"
    "  -envdel           also delete every file under TMP and TEMP; be careful\n"
    "  -onceaday         run at most once in 24 hours (state file C:\\VOSKARIN.DAT)\n"
    "  A: ... Z:         a drive to sweep for *.TMP files, up to 26 of them\n"
    "  /?                the three help pages (as does no argument at all)\n"
    "\n"
    "Options:\n"
    "  --dry-run         show what a run would delete, and delete nothing\n"
    "  --older-than=AGE  delete a file only when the newest of its access,\n"
    "                    modification and status-change times is at least AGE\n"
    "                    old; AGE is a number and a unit s, m, h, d or w (7d)\n"
    "  --age-by=TIME     read --older-than's age from mtime, atime, ctime, btime\n"
    "                    or the newest of the first three (newest, the default)\n"
    "  --jobs=N          sweep with N workers, 1 to 1024 (default: one per\n"
    "                    processor this process may run on)\n"
    "  --strict          end with status 3 when a file found was not deleted or a\n"
    "                    directory was not searched, after the full report, and\n"
    "                    with 78 when no drive was named to sweep\n"
    "  --json            JSON Lines on standard output in place of the report,\n"
    "                    the last line the run's totals and exit status; the\n"
    "                    program's errors go to standard error\n"
    "  --rules[=PATH]    sweep by the cleaning rules of /etc/voskarin.d,\n"
    "                    /run/voskarin.d and /usr/lib/voskarin.d, or of PATH\n"
    "                    (a file or folder; repeatable), in place of drives\n"
    "  --cat-rules       show the rules in effect, each with its file:line\n"
    "  --explain PATH... say which rule governs each path and what a run would\n"
    "                    do with it and why; change nothing\n"
    "  --log=journal     send the journal one entry per file, warning, drive or\n"
    "                    rule, and the run, in place of the report (the default\n"
    "                    when JOURNAL_STREAM names standard output); --log=text\n"
    "                    writes the report\n"
    "  --metrics=FILE    write the run's figures to FILE in the Prometheus text\n"
    "                    format (for node_exporter's textfile collector)\n"
    "  --help            show this summary and end\n"
    "  --version         show the version and end\n"
    "\n"
    "Drives: VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z each name the host directory\n"
    "that is that drive's root, for example\n"
    "  VOSKARIN_DRIVE_C=$HOME/scratch voskarin -dp C:\n"
    "TMP and TEMP are DOS paths such as C:\\TEMP, or host paths inside a mapped\n"
    "drive.\n"
    "\n"
    "Hints, and the reason of each WARNING, go to standard error, each line with\n"
    "its syslog priority when the journal reads it (JOURNAL_STREAM).\n"
    "\n"
    "Exit status: 0 done or help shown; 3 with --strict, a file not deleted or a\n"
    "directory not searched; 5 bad command line, drive not accessible, TMP and\n"
    "TEMP both unset with -envdel, or Windows running; 10 already run within 24\n"
    "hours, or a state file error; 74 standard output could not be written; 78\n"
    "a rule file with an error, or with --strict, nothing named to sweep; 255\n"
    "the starting directory could not be restored, or the stack is too small to\n"
    "start.\n"
    "\n"
    "Daily sweep: set the drive map in %s, then\n"
    "  systemctl enable --now voskarin.timer    (see voskarin.service)\n"
    "\n"
    "Manual: man voskarin, and %s\n";

// %s: the version; the second form adds the commit.
inline constexpr const char version[] = "voskarin %s\n";
inline constexpr const char version_with_commit[] = "voskarin %s (commit %s)\n";

inline constexpr const char unknown_option[] = "voskarin: unrecognized option '%s'\n";
// The metrics file's path is shown, then the system's reason.
inline constexpr const char metrics_not_written[] = "voskarin: the metrics could not be written to %s: ";
inline constexpr const char hint_long_option[] = "voskarin: hint: did you mean %s?\n";
inline constexpr const char option_needs_value[] = "voskarin: option '--%s' requires a value\n";
inline constexpr const char option_takes_no_value[] = "voskarin: option '--%s' takes no value\n";
inline constexpr const char bad_age[] =
    "voskarin: invalid age '%s' for --older-than: a number and a unit s, m, h, d or w, such as 30m or 7d\n";
inline constexpr const char bad_age_by[] =
    "voskarin: invalid time '%s' for --age-by: mtime, atime, ctime, btime or newest\n";
inline constexpr const char bad_log[] = "voskarin: invalid log '%s' for --log: journal or text\n";
inline constexpr const char age_by_alone[] = "voskarin: --age-by says which time --older-than reads: give both\n";
inline constexpr const char rules_take_no_drives[] =
    "voskarin: the rules mode sweeps the rules' trees and takes no drives or switches: '%s'\n";
inline constexpr const char bad_jobs[] = "voskarin: invalid number of workers '%s' for --jobs: 1 to 1024\n";
inline constexpr const char try_help[] = "Try 'voskarin --help' for more information.\n";

// One line in pieces, so that it is written with write() alone: the
// system's text of the error goes between the first two, the number of
// deletions that follow it between the last two.
inline constexpr const char output_failed_start[] = "voskarin: standard output could not be written: ";
inline constexpr const char output_failed_count[] = "; nothing more was deleted; the ";
inline constexpr const char output_failed_end[] = " deletions not reported there follow\n";
// The same for --help and --version, where nothing was to be deleted.
inline constexpr const char output_failed_before_run[] = "voskarin: standard output could not be written: %s\n";
// %zu %zu: the stack left and the stack needed, in KiB.
inline constexpr const char stack_too_small[] =
    "voskarin: the stack is too small to start: %zu KiB left, %zu KiB needed (see ulimit -s); nothing was done\n";

// Hints, one line each. %c %s: the drive letter and why its variable
// gives no root (one of the reasons below).
inline constexpr const char hint_drive[] =
    "voskarin: hint: drive %c: is not mapped: %s; set it to the absolute path of a directory\n";
// %s %c %s: the file's path, its drive letter and why that has no root.
inline constexpr const char hint_file_without_drive[] =
    "voskarin: hint: %s cannot be created: no drive %c is mapped: %s; set it to the absolute path of a directory\n";
inline constexpr const char hint_no_drive_mapped[] =
    "voskarin: hint: no drive is mapped: set VOSKARIN_DRIVE_C (or _A to _Z) to a directory, "
    "as in VOSKARIN_DRIVE_C=$HOME/scratch voskarin C:\n";

// Hints on what the command line asked for. %s %s: the argument as
// standard output would show it, and the switch or drive it resembles.
inline constexpr const char hint_not_an_argument[] =
    "voskarin: hint: '%s' is neither a switch nor a drive: did you mean %s?\n";
inline constexpr const char hint_no_drive_named[] =
    "voskarin: hint: no drive was named, so nothing was swept and the help pages were shown with no terminal "
    "to show them: name drives such as C: on the command line\n";

// How the program's own error and notice lines begin, which --json sends
// to standard error; the lines after them that begin with a space go with
// them.
inline constexpr const char* const error_line_starts[] = {"VOSKARIN Error: ", "Windows Was Found"};
inline constexpr const char* const notice_line_starts[] = {"VOSKARIN Msg: "};

inline constexpr const char strict_nothing_swept[] =
    "voskarin: no drive was named, so nothing was swept, which --strict counts as a failure: name drives such as C: "
    "on the command line\n";

inline constexpr const char hint_nothing_to_sweep[] =
    "voskarin: hint: no drive was named, so nothing was swept: name drives such as C: on the command line\n";

// One line for each warning on standard output. %s %s: the DOS path as
// standard output shows it, and the system's reason.
inline constexpr const char warning_reason[] = "voskarin: warning: %s: %s\n";
inline constexpr const char unknown_directory[] = "a directory";
// The reason when the program's own checks refused, and no call failed.
inline constexpr const char reason_no_drive_path[] = "it names no drive and directory such as C:\\TEMP";
inline constexpr const char reason_moved_out[] =
    "it no longer lies below the drive's root: it, or a directory above it, was moved out of the drive";
inline constexpr const char reason_other_filesystem[] = "another filesystem or mount, which is never entered";
inline constexpr const char reason_unknown[] =
    "left alone by the program's own checks (a link, another filesystem, a changed entry or no room)";

inline constexpr const char hint_variable_unset[] = "VOSKARIN_DRIVE_%c is not set";
inline constexpr const char hint_variable_empty[] = "VOSKARIN_DRIVE_%c is empty";
inline constexpr const char hint_value_relative[] = "VOSKARIN_DRIVE_%c=%s is not an absolute path";
inline constexpr const char hint_value_missing[] = "VOSKARIN_DRIVE_%c=%s does not exist";
inline constexpr const char hint_value_not_directory[] = "VOSKARIN_DRIVE_%c=%s is not a directory";
inline constexpr const char hint_value_unreadable[] = "VOSKARIN_DRIVE_%c=%s cannot be opened and read";

}  // namespace voskarin::posix::host_text
