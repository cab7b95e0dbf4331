// The texts the host writes of its own: the usage summary, the version
// line and the usage errors. None of them goes where a DOS text goes.
#pragma once

namespace voskarin::posix::host_text {

// %s: where the manual in plain text is installed.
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
    "  --help            show this summary and end\n"
    "  --version         show the version and end\n"
    "\n"
    "Drives: VOSKARIN_DRIVE_A to VOSKARIN_DRIVE_Z each name the host directory\n"
    "that is that drive's root, for example\n"
    "  VOSKARIN_DRIVE_C=$HOME/scratch voskarin -dp C:\n"
    "TMP and TEMP are DOS paths such as C:\\TEMP, or host paths inside a mapped\n"
    "drive.\n"
    "\n"
    "Exit status: 0 done or help shown; 5 bad command line, drive not accessible,\n"
    "TMP and TEMP both unset with -envdel, or Windows running; 10 already run\n"
    "within 24 hours, or a state file error; 255 the starting directory could not\n"
    "be restored.\n"
    "\n"
    "Manual: man voskarin, and %s\n";

// %s: the version; the second form adds the commit.
inline constexpr const char version[] = "voskarin %s\n";
// Takes two strings, the version and then the commit, and `version_line` picks it only when
// `host_build::commit` is not empty. The text reaches snprintf as a parameter of `formatted`, so
// its conversions and the values passed must be kept in step by hand: a missing value or one of
// another type is undefined behaviour.
inline constexpr const char version_with_commit[] = "voskarin %s (commit %s)\n";

// The %s stands bare between the quotes, so any dashes to be shown must come with the argument.
inline constexpr const char unknown_option[] = "voskarin: unrecognized option '%s'\n";
// The dashes are in the text, so the value is the name alone: `older-than` prints '--older-than'.
inline constexpr const char option_needs_value[] = "voskarin: option '--%s' requires a value\n";
// Takes the bare name too; a name passed with its dashes would show four.
inline constexpr const char option_takes_no_value[] = "voskarin: option '--%s' takes no value\n";
// The %s is the rejected age alone. The units are listed again in the usage summary, so a new unit
// has to be added in both.
inline constexpr const char bad_age[] =
    "voskarin: invalid age '%s' for --older-than: a number and a unit s, m, h, d or w, such as 30m or 7d\n";
// Has no conversion and ends its own line, so it can follow any error above unchanged.
inline constexpr const char try_help[] = "Try 'voskarin --help' for more information.\n";

}  // namespace voskarin::posix::host_text
