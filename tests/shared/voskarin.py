"""The program as every suite sees it from outside: where the built
program is, the clean environment it is run in, the texts it writes and
the layout of its run report. The end-to-end, terminal and DOS suites
all take them from here, so each text is written down once."""

import os
import re

BINARY = os.path.abspath(os.environ.get("VOSKARIN_BINARY", "build/voskarin"))


def clean_environment(drives=None, **variables):
    """Only a search path, the drives given (letter: host directory) and
    the variables given: the program never sees the real environment."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    for letter, path in (drives or {}).items():
        environment["VOSKARIN_DRIVE_" + letter.upper()] = path
    environment.update(variables)
    return environment


# The screen.
TITLE = "               VOSKARIN V1.5"
ALL_VERIFIED = "All Drive(s) Specified Have Been Verified..."
CHECK_DRIVE = "                Check this drive letter on your command line..."


def not_accessible(letter):
    return f"VOSKARIN Error: This drive is not accessible ==> {letter}:"


# Whole outputs of refused command lines.
USE_ONLY = "                Use only a A: B: C: D: E:  etc....\n"
NEED_LETTER = "\nVOSKARIN Error: You need to specify an alphabetic drive letter from A thru Z...\n" + USE_ONLY
NEED_COLON = "\nVOSKARIN Error: You need to specify a ':' after a drive letter(s)...\n" + USE_ONLY
TOO_MANY = "\nVOSKARIN Error: More than 29 arguments were passed to VOSKARIN...\n\n       Exiting program...\n"
ONLY_DP = ("\n\nVOSKARIN Error: The only command line argument given was -DP...\n"
           "                You need to specify a drive letter and/or -ENVDEL also\n")
NO_ENVIRONMENT = ("\nVOSKARIN Error: -envdel was specified on the cmd line however, NO environment\n"
                  "                 variables TMP or TEMP exist...\n")


def inaccessible_drive_output(letter):
    """All that a run refused for one drive that does not answer writes."""
    return f"\n{not_accessible(letter)}\n{CHECK_DRIVE}\n\n\n\n"


# The sweeps.
LOOKING_FOR_TMP = "Looking for *.TMP files to delete..."
SWEEP_HEADING = f"\n\n{LOOKING_FOR_TMP}\n\n"


def drive_counts(letter, directories, deleted):
    return f"Number of dirs searched on drive {letter}: {directories}\nNumber of .TMP files deleted: {deleted}\n\n"


def env_heading(shown_value):
    return f"Looking for *.* files to delete in {shown_value}...\n"


def env_count(deleted):
    return f"Number of *.* files deleted: {deleted}\n\n"


def not_entered(shown_value):
    return f"VOSKARIN Msg: {shown_value} could not be entered... nothing was deleted there...\n"


def names_no_directory(variable):
    return (f"VOSKARIN Msg: {variable} does not name a drive and a directory such as C:\\TEMP... "
            "nothing was deleted for it...\n")


def not_searched(directory_text):
    return f"WARNING... {directory_text} Could *NOT* Be Searched...\n"


def not_searched_further(directory_text):
    return f"WARNING... {directory_text} Could *NOT* Be Searched Any Further...\n"


def not_deleted(file_text):
    return f"WARNING... {file_text} Could *NOT* Be Deleted...\n"


# -onceaday.
NOT_DUE = "\nVOSKARIN Msg: Voskarin has run once within 24 hrs already... exiting...\n"


def time_left(seconds):
    """The line under NOT_DUE for this many seconds left."""
    return (f"              {seconds // 3600:2} hour(s) {seconds // 60 % 60:2} min(s) "
            f"{seconds % 60:2} sec(s) until next run...\n")


def state_error(code):
    return (f"\nVOSKARIN Error: {code} -- Please report this error to author Pellworth at:\n"
            "                       voskarin-support@example.org  OR\n\n"
            "                       https://voskarin.example.org/support\n\n")


# The run report.
def with_commas(value):
    return f"{value:,}"


def slack(size, cluster):
    """The unfilled part of a file's last cluster."""
    return (cluster - size % cluster) % cluster


def report_text(bytes_deleted, slack_bytes):
    """The summary lines of the run report, as the program lines them up."""
    if bytes_deleted == 0:
        return ""
    total = (bytes_deleted + slack_bytes) % 2**32
    return (
        f"Size of file bytes reclaimed from deleted files ==> {with_commas(bytes_deleted):>14}\n"
        f"Size of reclaimed disk slack space ===============> {with_commas(slack_bytes):>14} +\n"
        f"{'':51}{'-' * (len(with_commas(total)) + 1):>15}\n"
        f"Total disk space now made available ==============> {with_commas(total):>14}\n"
    )


def elapsed_line(minutes, seconds):
    return f"\nVOSKARIN Elapsed runtime: {minutes} minute(s) {seconds} second(s)\n\n\n"


# The elapsed time that ends every run, its minutes and seconds as groups.
ELAPSED = re.compile(r"\nVOSKARIN Elapsed runtime: (-?\d+) minute\(s\) (-?\d+) second\(s\)\n\n\n\Z")


def seconds_as_n(output):
    """Standard output with the seconds of the run written as N."""
    return re.sub(rb"\d+ second\(s\)", b"N second(s)", output)


# Hints on standard error.
def drive_hint(letter, reason):
    return f"voskarin: hint: drive {letter}: is not mapped: {reason}; set it to the absolute path of a directory\n"


def file_hint(path, letter, reason):
    return (f"voskarin: hint: {path} cannot be created: no drive {letter} is mapped: {reason}; "
            "set it to the absolute path of a directory\n")


NO_DRIVE_HINT = ("voskarin: hint: no drive is mapped: set VOSKARIN_DRIVE_C (or _A to _Z) to a directory, "
                 "as in VOSKARIN_DRIVE_C=$HOME/scratch voskarin C:\n")


def argument_hint(argument, nearest):
    return f"voskarin: hint: '{argument}' is neither a switch nor a drive: did you mean {nearest}?\n"


NO_DRIVE_NAMED_HINT = ("voskarin: hint: no drive was named, so nothing was swept and the help pages were shown "
                       "with no terminal to show them: name drives such as C: on the command line\n")


NOTHING_TO_SWEEP_HINT = ("voskarin: hint: no drive was named, so nothing was swept: name drives such as C: on the "
                         "command line\n")


STRICT_NOTHING_SWEPT = ("voskarin: no drive was named, so nothing was swept, which --strict counts as a failure: "
                        "name drives such as C: on the command line\n")

# The reason given for a directory on another filesystem or mount.
OTHER_FILESYSTEM = "another filesystem or mount, which is never entered"


# Standard error on a host: one line with the system's reason for each
# warning that standard output writes, in the same order.
WARNING_REASON = b"voskarin: warning: "


def warned_paths(output):
    """What each warning of standard output is about, in order; None where
    the line names the variable rather than the path."""
    paths = []
    for line in output.split(b"\n"):
        if line == b"WARNING... A Directory Could *NOT* Be Searched...":
            paths.append(b"a directory")
        elif line.startswith(b"WARNING... "):
            paths.append(line[len(b"WARNING... "):line.rindex(b" Could *NOT* Be ")])
        elif line.startswith(b"VOSKARIN Msg: ") and line.endswith(b" could not be entered... nothing was deleted there..."):
            paths.append(line[len(b"VOSKARIN Msg: "):-len(b" could not be entered... nothing was deleted there...")])
        elif line.startswith(b"VOSKARIN Msg: ") and b" does not name a drive and a directory " in line:
            paths.append(None)
    return paths


def reason_lines(errors):
    """The warning lines of standard error and the rest, apart."""
    lines = errors.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    reasons = [line for line in lines if line.startswith(WARNING_REASON)]
    rest = b"".join(line + b"\n" for line in lines if not line.startswith(WARNING_REASON))
    return reasons, rest


def check_reasons(test, output, errors):
    """Each warning of `output` has its reason line in `errors`, in order;
    returns the rest of standard error."""
    reasons, rest = reason_lines(errors)
    paths = warned_paths(output)
    test.assertEqual(len(reasons), len(paths), (paths, reasons))
    for path, reason in zip(paths, reasons):
        about, why = reason[len(WARNING_REASON):].rsplit(b": ", 1)
        if path is not None:
            test.assertEqual(about, path)
        test.assertNotEqual(why, b"")
    return rest


DRY_RUN_NOTICE = "VOSKARIN Msg: This is a dry run... nothing will be deleted...\n"
# What a real run writes, and what a dry run writes in its place; the
# labels keep their length, so every figure stays in its column.
DRY_RUN_FORMS = [
    (" was deleted...\n", " would be deleted...\n"),
    ("Number of .TMP files deleted: ", "Number of .TMP files that would be deleted: "),
    ("Number of *.* files deleted: ", "Number of *.* files that would be deleted: "),
    ("Size of file bytes reclaimed from deleted files ==> ", "Size of file bytes that would be reclaimed =======> "),
    ("Size of reclaimed disk slack space ===============> ", "Size of disk slack space that would be reclaimed => "),
    ("Total disk space now made available ==============> ", "Total disk space that would be made available ====> "),
]


def as_dry_run(text):
    """A real run's text as a dry run writes it in its place."""
    for real_form, dry_form in DRY_RUN_FORMS:
        text = text.replace(real_form, dry_form)
    return text
