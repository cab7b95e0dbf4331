#!/usr/bin/env python3
"""VOSKARIN.COM under MS-DOS: in DOSBox, in DOSBox-X and under the FreeDOS
kernel in qemu, on FAT images.

Each test class prepares one session (its images, environment and runs);
setUpModule runs every session at once, and the tests then look at what
the sessions left: standard output, exact exit statuses, the text screen
copied out of video memory, and the images as mtools reads them. Most
classes run once in DOSBox and once more under FreeDOS, where it is
present (the classes ending in OnFreeDos); where the two kernels differ,
a Kernel says how.

DOSBox deletes read-only files and ignores Set File Attributes; DOSBox-X
needs a resident helper to refuse a read-only deletion. FreeDOS refuses
it as MS-DOS does, so there the retry that clears a refusing file's
attributes runs on a real kernel.
"""

import concurrent.futures
import math
import os
import struct
import sys
import unittest
import zipfile
from dataclasses import dataclass

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "shared")]

from dos_machine import (DosSession, FreeDosSession, directory, dosbox_x_missing, file,  # noqa: E402
                         freedos_missing, missing_requirements)
from voskarin import (ALL_VERIFIED, CHECK_DRIVE, ELAPSED, NEED_COLON, NEED_LETTER, NO_ENVIRONMENT,  # noqa: E402
                      NOT_DUE, ONLY_DP, SWEEP_HEADING, TITLE, TOO_MANY, drive_counts, env_count, env_heading,
                      not_accessible, not_deleted, not_entered, not_searched, report_text, slack, state_error, time_left)

SKIPPED = 77
LIGHT_GREY, LIGHT_RED, BRIGHT_WHITE = 0x07, 0x0C, 0x0F

sessions = {}
DOSBOX_X_MISSING = dosbox_x_missing()
FREEDOS_MISSING = freedos_missing()


@dataclass(frozen=True)
class Kernel:
    """What a DOS does where the kernels differ, as far as the expected
    texts see it."""

    name: str
    session_type: type
    # The longest directory path below a drive's root that the sweep
    # enters; a deeper one is reported as not searched.
    searchable_path: int
    enters_hidden_directories: bool
    # Seconds a run's elapsed time may show.
    longest_elapsed: int
    # Whether deleting a file by its 8.3 name also removes the long-name
    # entries before it.
    removes_long_names: bool


# DOSBox 0.74 names paths of up to 79 characters below a drive's root,
# and lets a current directory grow that long. The program enters a
# directory only when DOS can still name every entry in it, an 8.3 name
# and its backslash included. It finds hidden directories on an image but
# cannot change into them (its own CD cannot either).
DOSBOX = Kernel("DOSBox", DosSession, 79 - len("\\12345678.123"), False, 1, False)
# FreeDOS keeps a current directory of at most 63 characters below the
# root (67 bytes with the drive, the root and the ending), as MS-DOS does,
# and changes into hidden directories. Under qemu without acceleration a
# run of a deep tree takes a few seconds, and more on a loaded machine:
# any time within the session's bound of a minute will do. Deleting a
# file, it also removes the file's long-name entries.
FREEDOS = Kernel("FreeDOS", FreeDosSession, 63, True, 59, True)


def emulator_can_enter(item, directory_text, kernel):
    """Whether the sweep enters this directory: not where the kernel cannot
    change into it, nor where its path is too long to search in."""
    hidden = "h" in item.attributes and not kernel.enters_hidden_directories
    return not hidden and len(below_root(directory_text)) <= kernel.searchable_path


def below_root(directory_text):
    """D:\\WORK\\OLD as DOS keeps it: WORK\\OLD."""
    return directory_text[len("D:\\"):]


def sweep_lines(directory_text, entries, matches, print_dirs, at_root=True, path="", deletable=lambda item: True,
                kernel=DOSBOX):
    """What a sweep writes for a tree, walked as DOS returns it (entries in
    the order they were made: every file first, then each subdirectory).
    Returns the lines, the deleted files as (path on the image, entry) and
    the count of directories searched."""
    separator = "" if at_root else "\\"
    lines = [directory_text] if print_dirs else []
    deleted = []
    directories = 1
    for item in entries:
        if item.is_directory or not matches(item.name):
            continue
        if deletable(item):
            lines.append(f"{directory_text}{separator}{item.name} was deleted...")
            deleted.append((path + item.name, item))
        else:
            lines.append(not_deleted(f"{directory_text}{separator}{item.name}").rstrip("\n"))
    for item in entries:
        below_text = f"{directory_text}{separator}{item.name}"
        if item.is_directory and not emulator_can_enter(item, below_text, kernel):
            lines.append(not_searched(below_text).rstrip("\n"))
        elif item.is_directory:
            below = sweep_lines(below_text, item.children, matches, print_dirs, at_root=False,
                                path=f"{path}{item.name}/", deletable=deletable, kernel=kernel)
            lines += below[0]
            deleted += below[1]
            directories += below[2]
    return lines, deleted, directories


def is_tmp(name):
    return name.endswith(".TMP")


def every_name(name):
    return True


def summary(deleted, cluster):
    """The report's figures for files deleted from drives with these
    clusters (a pair of lists), up to the elapsed time, which the tests
    match on its own."""
    return report_text(sum(item.size for item in deleted),
                       sum(slack(item.size, size_of_cluster) for item, size_of_cluster in zip(deleted, cluster)))


def drives_output(session, drives, print_dirs, deletable=lambda item: True, kernel=DOSBOX):
    """What a run sweeping these drives (pairs of a letter and its tree)
    writes, up to the elapsed time."""
    expected = SWEEP_HEADING
    files, clusters = [], []
    for letter, tree in drives:
        lines, deleted, directories = sweep_lines(f"{letter}:\\", tree, is_tmp, print_dirs, deletable=deletable,
                                                  kernel=kernel)
        expected += "".join(line + "\n" for line in lines)
        expected += drive_counts(letter, directories, len(deleted))
        files += [item for _, item in deleted]
        clusters += [session.images[letter].cluster_size()] * len(deleted)
    return expected + summary(files, clusters)


def env_section(shown_value, lines, deleted):
    """What the sweep of one environment directory writes."""
    return env_heading(shown_value) + "".join(line + "\n" for line in lines) + env_count(len(deleted))


def left_after(image, deleted):
    """What should be left of an image: everything made on it but the
    deleted files."""
    return set(image.made) - {path for path, _ in deleted}


class DosTestCase(unittest.TestCase):
    """A test class owns one session, made by prepare() with new_session(),
    on the class's kernel."""

    kernel = DOSBOX

    @classmethod
    def prepare(cls):
        raise NotImplementedError

    @classmethod
    def new_session(cls, name, **options):
        if cls.kernel is not DOSBOX:
            name += "-" + cls.kernel.name.lower()
        return cls.kernel.session_type(name, **options)

    @classmethod
    def setUpClass(cls):
        cls.session = sessions[cls.__name__]

    def without_elapsed(self, output):
        """The output up to the elapsed time, which must be within the
        kernel's longest."""
        match = ELAPSED.search(output)
        self.assertIsNotNone(match, output)
        self.assertEqual(match.group(1), "0")
        self.assertLessEqual(int(match.group(2)), self.kernel.longest_elapsed)
        self.assertGreaterEqual(int(match.group(2)), 0)
        return output[:match.start()]

    def assert_report(self, output, expected_without_elapsed):
        self.assertEqual(self.without_elapsed(output), expected_without_elapsed)


class EmulatorPairTestCase(DosTestCase):
    """A test class that owns the same session in DOSBox 0.74 and in
    DOSBox-X, each set up by set_up_session()."""

    @classmethod
    def prepare(cls):
        pair = []
        for dosbox_x in (False, True):
            session = DosSession(cls.__name__ + ("-x" if dosbox_x else ""), dosbox_x=dosbox_x)
            cls.set_up_session(session)
            pair.append(session)
        return tuple(pair)

    @classmethod
    def setUpClass(cls):
        cls.dosbox, cls.dosbox_x = sessions[cls.__name__]


class DriveSweepTest(DosTestCase):
    """-dp and two drives: a floppy with hidden, system and read-only
    files, nested directories, a directory named like a .TMP file and a
    hidden directory that the emulator cannot enter; a hard disk nested
    to the deepest path DOS allows, with a sibling behind the deep branch
    at every level, so each level's search must survive the searches of
    its children."""

    floppy_tree = [
        file("A.TMP", 0), file("B.TMP", 1, "h"), file("KEEP.TXT", 10), file("C.TMP", 2048, "s"),
        file("D.TMP", 2049, "r"),
        directory("WORK", file("X.TMP", 3000),
                  directory("OLD", file("Y.TMP", 100, "hs"), file("KEEP.DAT", 5)), file("NOTES.TXT", 7)),
        directory("FAKE.TMP", file("Z.TMP", 4097)),
        directory("HIDDEN", file("H.TMP", 10), attributes="h"),
        file("LAST.TMP", 5000),
    ]

    @staticmethod
    def deep_tree(level=1):
        """A\\A\\...\\A, 31 levels (61 characters, as deep as a DOS path
        goes), each with a .TMP file and a sibling B holding one more."""
        below = [directory("A", *DriveSweepTest.deep_tree(level + 1))] if level < 31 else []
        return [file("F.TMP", 100 + level)] + below + [directory("B", file("G.TMP", 4096 + level))]

    @classmethod
    def prepare(cls):
        session = cls.new_session("sweep")
        session.floppy("D", *cls.floppy_tree)
        session.hard_disk("E", *cls.deep_tree())
        session.batch("cls")
        session.run("-dp d: E:")
        session.snapshot()
        return session

    def test_every_tmp_file_is_deleted_and_everything_else_stays(self):
        for letter, tree in (("D", self.floppy_tree), ("E", self.deep_tree())):
            with self.subTest(drive=letter):
                image = self.session.images[letter]
                _, deleted, _ = sweep_lines(f"{letter}:\\", tree, is_tmp, print_dirs=True, kernel=self.kernel)
                self.assertEqual(image.listing(), left_after(image, deleted))
                image.check_consistent()

    def test_output_lists_directories_deletions_counts_and_figures(self):
        expected = drives_output(self.session, (("D", self.floppy_tree), ("E", self.deep_tree())), True,
                                 kernel=self.kernel)
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), expected)

    def test_the_images_have_the_cluster_sizes_the_figures_assume(self):
        # Different cluster sizes on the two drives: the slack of each
        # file counts against its own drive's clusters.
        self.assertEqual(self.session.images["D"].cluster_size(), 2048)
        self.assertEqual(self.session.images["E"].cluster_size(), 4096)

    def test_screen_shows_the_white_title_and_the_completion_line(self):
        screen = self.session.screen(0)
        self.assertEqual(screen.row_text(3), TITLE)
        self.assertEqual(screen.row_colours(3), [BRIGHT_WHITE] * len(TITLE) + [LIGHT_GREY] * (80 - len(TITLE)))
        # The completion text and its 28 + 6 spaces cover the label and
        # both drives; standard output went to a file.
        self.assertEqual(screen.row_text(4), ALL_VERIFIED)
        self.assertEqual(set(screen.row_colours(4)), {LIGHT_GREY})
        for row in (1, 2, *range(5, 26)):
            self.assertEqual(screen.row_text(row), "", f"row {row}")
        self.assertEqual(screen.cursor(), (4, 44 + 35 + 1))
        self.assertEqual(screen.cursor_shape(), 0x0607, "the title puts the cursor shape back")


class LargeClusterTest(DosTestCase):
    """Slack in each drive's own cluster size: FAT32 drives, for which the
    kernel's Get Disk Free Space (36h) scales the cluster up so that its
    counts fit in 16 bits, and a FAT16 drive of 64 KiB clusters, which 16
    bits cannot hold. One file of one byte on each."""

    kernel = FREEDOS
    # Letter, FAT, size in KiB, sectors per cluster.
    disks = [[("D", 32, 600 * 1024, 8), ("E", 32, 3 * 1024 * 1024, 8), ("F", 32, 8 * 1024 * 1024, 64)],
             [("D", 16, 1024 * 1024, 128)]]
    tree = [file("ONE.TMP", 1)]

    @classmethod
    def prepare(cls):
        made = []
        for number, disks in enumerate(cls.disks):
            session = cls.new_session(f"large-clusters-{number}")
            for letter, fat_bits, kilobytes, sectors_per_cluster in disks:
                session.disk(letter, fat_bits, kilobytes, sectors_per_cluster, cls.tree)
            session.run(" ".join(f"{letter}:" for letter, *_ in disks))
            made.append(session)
        return tuple(made)

    @classmethod
    def setUpClass(cls):
        cls.sessions = sessions[cls.__name__]

    def test_slack_counts_in_each_drive_true_cluster_size(self):
        clusters = {"D": 4096, "E": 4096, "F": 32768}
        for session, disks in zip(self.sessions, self.disks):
            letters = [letter for letter, *_ in disks]
            with self.subTest(drives=letters):
                if len(letters) == 1:
                    clusters = {"D": 65536}
                for letter in letters:
                    self.assertEqual(session.images[letter].cluster_size(), clusters[letter])
                self.assertEqual(session.status(0), 0)
                expected = drives_output(session, [(letter, self.tree) for letter in letters], False,
                                         kernel=self.kernel)
                self.assert_report(session.output(0), expected)


class InaccessibleDriveTest(DosTestCase):
    """D: X: E: with no drive X, standard output on the screen: once from
    the top of the screen, once from its bottom row."""

    @classmethod
    def prepare(cls):
        session = cls.new_session("inaccessible")
        session.floppy("D", file("A.TMP", 10))
        session.floppy("E", file("B.TMP", 10))
        session.batch("cls")
        session.run("D: X: E:", redirect=False)
        session.snapshot()
        session.batch("cls", *["echo."] * 24)
        session.run("D: X: E:", redirect=False)
        session.snapshot()
        return session

    def test_nothing_is_deleted_and_the_status_is_5(self):
        self.assertEqual(self.session.codes, [5, 5])
        self.assertEqual(self.session.images["D"].listing(), {"A.TMP"})
        self.assertEqual(self.session.images["E"].listing(), {"B.TMP"})

    def test_error_stands_below_the_line_that_later_drives_join(self):
        screen = self.session.screen(0)
        self.assertEqual(screen.row_text(3), TITLE)
        self.assertEqual(screen.row_text(4), "Verifying disk drive(s) ==> D: X: E:")
        self.assertEqual(screen.row_text(5), not_accessible("X"))
        self.assertEqual(screen.row_text(6), CHECK_DRIVE)
        for row in range(7, 26):
            self.assertEqual(screen.row_text(row), "", f"row {row}")
        # The line break after the arguments went out from the start of
        # the verification line.
        self.assertEqual(screen.cursor(), (5, 1))

    def test_on_the_bottom_row_the_error_scrolls_and_the_next_drive_gets_a_label_of_its_own(self):
        screen = self.session.screen(1)
        expected = {
            18: TITLE,
            19: "Verifying disk drive(s) ==> D: X:",
            20: not_accessible("X"),
            21: CHECK_DRIVE,
            24: "Verifying disk drive(s) ==>       E:",
        }
        for row in range(1, 26):
            self.assertEqual(screen.row_text(row), expected.get(row, ""), f"row {row}")
        self.assertEqual(screen.row_colours(18)[15:28], [BRIGHT_WHITE] * 13)
        self.assertEqual(screen.cursor(), (25, 1))


class ArgumentErrorTest(DosTestCase):
    """Arguments the program refuses, each with its message and status,
    and the edge of the argument count."""

    cases = [
        ("C", 5, NEED_LETTER),
        ("ABC", 5, NEED_LETTER),
        ("CD", 5, NEED_COLON),
        ("1:", 5, NEED_LETTER),
        ("/x", 5, NEED_COLON),
        ("-?", 5, NEED_COLON),
        ("-dp", 5, ONLY_DP),
        ("-envdel", 5, NO_ENVIRONMENT),
        (" ".join(["-dp"] * 30), 5, TOO_MANY),
        ("D: CD", 5, NEED_COLON),
    ]
    accepted = "\t".join(["-DP"] * 29)

    @classmethod
    def prepare(cls):
        session = cls.new_session("arguments")
        session.floppy("D", file("A.TMP", 10))
        session.batch("set TMP=", "set TEMP=")
        for arguments, _, _ in cls.cases:
            session.run(arguments)
        session.run(cls.accepted)
        return session

    def test_each_refused_command_line_has_its_message_and_status(self):
        for run, (arguments, status, output) in enumerate(self.cases):
            with self.subTest(arguments=arguments[:20]):
                self.assertEqual(self.session.status(run), status)
                self.assertEqual(self.session.output(run), output)

    def test_an_error_in_a_later_argument_ends_the_run_before_anything_is_deleted(self):
        self.assertEqual(self.session.images["D"].listing(), {"A.TMP"})

    def test_29_arguments_split_at_tabs_are_accepted(self):
        run = len(self.cases)
        self.assertEqual(self.session.status(run), 0)
        self.assert_report(self.session.output(run), "\n\n")


class EnvironmentSweepTest(DosTestCase):
    """-envdel with TMP and TEMP set in the emulator's environment."""

    drive_d = [
        file("KEEP.TMP", 5),
        directory("TEMP", file("FILE1.DAT", 100), file("NOTE.TXT", 3000, "h"),
                  directory("SUB", file("X.BIN", 2048, "s"), file("Y.TMP", 0))),
        directory("OTHER", file("A.DAT", 10)),
    ]
    drive_e = [file("ROOT.DAT", 1), directory("DIR", file("X.DAT", 2))]

    @classmethod
    def prepare(cls):
        session = cls.new_session("environment")
        session.floppy("D", *cls.drive_d)
        session.floppy("E", *cls.drive_e)
        # TEMP names the same directory as TMP, in other letters' case.
        session.batch("set TMP=D:\\TEMP", "set TEMP=d:\\temp")
        session.run("-envdel -dp")
        session.batch("set TEMP=", "set TMP=e:\\")
        session.run("-envdel")
        return session

    def expected_output(self, shown_value, drive, lines, deleted):
        """What one run with one directory swept writes."""
        cluster = self.session.images[drive].cluster_size()
        return ("\n\n" + env_section(shown_value, lines, deleted)
                + summary([item for _, item in deleted], [cluster] * len(deleted)))

    def test_every_file_below_tmp_goes_and_the_directory_is_swept_once(self):
        temp = self.drive_d[1]
        lines, deleted, _ = sweep_lines("D:\\TEMP", temp.children, every_name, print_dirs=True, at_root=False,
                                        kernel=self.kernel)
        expected = self.expected_output("D:\\TEMP", "D", lines, deleted)
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), expected)
        self.assertEqual(self.session.images["D"].listing(),
                         {"KEEP.TMP", "TEMP/", "TEMP/SUB/", "OTHER/", "OTHER/A.DAT"})
        self.session.images["D"].check_consistent()

    def test_tmp_at_a_drive_root_empties_the_drive_of_files(self):
        lines, deleted, _ = sweep_lines("E:\\", self.drive_e, every_name, print_dirs=False, kernel=self.kernel)
        expected = self.expected_output("e:\\", "E", lines, deleted)
        self.assertEqual(self.session.status(1), 0)
        self.assert_report(self.session.output(1), expected)
        self.assertEqual(self.session.images["E"].listing(), {"DIR/"})


def chain(length, *contents):
    """Nested directories A\\A\\...\\A and a last one named B..., whose path
    below the root is `length` characters long, holding `contents`.
    Returns the top directory and the path."""
    count = 31
    while length - (2 * count - 1) - 1 > 8:
        count += 1
    names = ["A"] * count + ["B" * (length - (2 * count - 1) - 1)]
    tree = directory(names[-1], *contents)
    for name in reversed(names[:-1]):
        tree = directory(name, tree)
    return tree, "\\".join(names)


def deep_drive(length):
    """A drive whose deepest directory is `length` characters below its
    root, with a directory behind the deep branch."""
    tree, _ = chain(length, file("DEEP.TMP", 300))
    return [tree, directory("ZZ", file("LAST.TMP", 200))]


class LongPathTest(DosTestCase):
    """Directory paths about DOS's 64-character limit, which DOSBox lets
    grow to 79: each deep directory is searched or reported, and the sweep
    goes on to the directory behind it, with and without -dp."""

    cases = [(length, print_dirs) for length in (63, 64, 70, 79) for print_dirs in (False, True)]
    letters = "DEFGHIJK"

    @classmethod
    def prepare(cls):
        session = cls.new_session("long-paths")
        for letter, (length, _) in zip(cls.letters, cls.cases):
            session.floppy(letter, *deep_drive(length))
        for letter, (_, print_dirs) in zip(cls.letters, cls.cases):
            session.run(("-dp " if print_dirs else "") + f"{letter}:")
        return session

    def test_each_deep_directory_is_searched_or_reported_and_the_sweep_goes_on(self):
        for run, (letter, (length, print_dirs)) in enumerate(zip(self.letters, self.cases)):
            with self.subTest(length=length, print_dirs=print_dirs):
                tree = deep_drive(length)
                self.assertEqual(self.session.status(run), 0)
                self.assert_report(self.session.output(run), drives_output(self.session, [(letter, tree)],
                                                                           print_dirs, kernel=self.kernel))
                image = self.session.images[letter]
                _, deleted, _ = sweep_lines(f"{letter}:\\", tree, is_tmp, print_dirs, kernel=self.kernel)
                self.assertEqual(image.listing(), left_after(image, deleted))
                self.assertNotIn("ZZ/LAST.TMP", image.listing())


class DeepStartTest(DosTestCase):
    """Runs started from a current directory deeper than DOS's 64
    characters: the directory is put back afterwards, as the CD command
    shows."""

    lengths = [65, 71]
    letters = "DE"

    @classmethod
    def prepare(cls):
        session = cls.new_session("deep-start")
        for run, (letter, length) in enumerate(zip(cls.letters, cls.lengths)):
            session.floppy(letter, *deep_drive(length))
            session.batch(f"{letter}:", f"cd \\{chain(length)[1]}")
            session.run(f"{letter}:")
            session.batch(f"cd > C:\\CWD{run}.TXT", "c:")
        return session

    def test_the_sweep_runs_and_the_starting_directory_is_put_back(self):
        for run, (letter, length) in enumerate(zip(self.letters, self.lengths)):
            with self.subTest(length=length):
                self.assertEqual(self.session.status(run), 0)
                self.assert_report(self.session.output(run),
                                   drives_output(self.session, [(letter, deep_drive(length))], False))
                self.assertEqual(self.session.read_from_c(f"CWD{run}.TXT").decode().strip(),
                                 f"{letter}:\\{chain(length)[1]}")


def value_of_length(length):
    """A path of directory names, `length` characters long."""
    return ("D:\\" + "\\".join(["LONGNAME"] * length))[:length]


class LongEnvironmentTest(DosTestCase):
    """-envdel with TMP deep below a drive's root, and with TMP and TEMP
    values longer than any DOS path: each is found, shown and reported as
    not entered, never taken as missing. The long values reach the program
    however the kernel's shell can set them."""

    deep_length = 65
    deep_contents = [file("F.DAT", 10), directory("S", file("G.DAT", 20))]
    usable = [directory("TEMP", file("X.DAT", 30))]
    # TMP and TEMP, None for unset; only the usable one names a directory.
    usable_value = "D:\\TEMP"
    long_values = [(value_of_length(260), None), (value_of_length(400), None),
                   (usable_value, value_of_length(300))]

    @classmethod
    def prepare(cls):
        session = cls.new_session("long-environment")
        tree, path = chain(cls.deep_length, *cls.deep_contents)
        session.floppy("D", tree, *cls.usable)
        session.run_with_environment([("TMP", f"D:\\{path}")], "-envdel -dp")
        for tmp, temp in cls.long_values:
            session.run_with_environment([("TMP", tmp), ("TEMP", temp or "")], "-envdel")
        return session

    def test_a_deep_tmp_is_swept_where_the_kernel_can_enter_it(self):
        shown = f"D:\\{chain(self.deep_length)[1]}"
        if self.deep_length <= self.kernel.searchable_path:
            lines, deleted, _ = sweep_lines(shown, self.deep_contents, every_name, print_dirs=True, at_root=False,
                                            kernel=self.kernel)
        else:
            lines, deleted = [not_entered(shown).rstrip("\n")], []
        cluster = self.session.images["D"].cluster_size()
        expected = ("\n\n" + env_section(shown, lines, deleted)
                    + summary([item for _, item in deleted], [cluster] * len(deleted)))
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), expected)

    def test_values_longer_than_a_path_are_shown_and_not_entered(self):
        usable_lines, usable_deleted, _ = sweep_lines("D:\\TEMP", self.usable[0].children, every_name,
                                                      print_dirs=False, at_root=False, kernel=self.kernel)
        for run, (tmp, temp) in enumerate(self.long_values, start=1):
            with self.subTest(tmp=len(tmp), temp=temp and len(temp)):
                expected = "\n\n"
                deleted = []
                for value in (tmp, temp):
                    if value is None:
                        continue
                    if value == self.usable_value:
                        expected += env_section(value, usable_lines, usable_deleted)
                        deleted += [item for _, item in usable_deleted]
                    else:
                        expected += env_section(value, [not_entered(value).rstrip("\n")], [])
                cluster = self.session.images["D"].cluster_size()
                self.assertEqual(self.session.status(run), 0)
                self.assert_report(self.session.output(run), expected + summary(deleted, [cluster] * len(deleted)))


class DeepEnvironmentStartTest(DosTestCase):
    """-envdel with TMP about the deepest directory DOS can search:
    the directory TMP names gets the check every subdirectory gets, so one
    too deep to search in, or whose entries' full names DOS could not
    take, is reported as not entered and keeps its files."""

    contents = [file("F.DAT", 10), file("LONGNAME.TXT", 20)]
    # TMP's length, drive and first backslash included; DOS can search a
    # directory up to the kernel's searchable path below the root.
    lengths = [DOSBOX.searchable_path + 3, DOSBOX.searchable_path + 4, 75, 78, 79, 81]
    letters = "DEFGHI"

    @classmethod
    def prepare(cls):
        session = cls.new_session("deep-environment-start")
        for letter, length in zip(cls.letters, cls.lengths):
            tree, path = chain(length - 3, *cls.contents)
            session.floppy(letter, tree)
            session.batch(f"set TMP={letter}:\\{path}")
            session.run("-envdel")
        return session

    def test_a_tmp_too_deep_to_search_is_not_entered(self):
        for run, (letter, length) in enumerate(zip(self.letters, self.lengths)):
            with self.subTest(length=length):
                tree, path = chain(length - 3, *self.contents)
                shown = f"{letter}:\\{path}"
                image = self.session.images[letter]
                if len(path) <= self.kernel.searchable_path:
                    lines, deleted, _ = sweep_lines(shown, self.contents, every_name, print_dirs=False,
                                                    at_root=False, path=path.replace("\\", "/") + "/")
                else:
                    lines, deleted = [not_entered(shown).rstrip("\n")], []
                cluster = image.cluster_size()
                expected = ("\n\n" + env_section(shown, lines, deleted)
                            + summary([item for _, item in deleted], [cluster] * len(deleted)))
                self.assertEqual(self.session.status(run), 0)
                self.assert_report(self.session.output(run), expected)
                self.assertEqual(image.listing(), left_after(image, deleted))


def refusing_tree():
    """Read-only, hidden and system .TMP files, which MS-DOS refuses to
    delete while read-only."""
    return [file("R.TMP", 100, "r"), file("H.TMP", 2049, "h"), file("S.TMP", 300, "s"), file("RHS.TMP", 4097, "rhs"),
            file("KEEP.TXT", 10, "r"), directory("SUB", file("R.TMP", 5000, "r"), file("N.TMP", 7))]


@unittest.skipIf(DOSBOX_X_MISSING, f"DOSBox-X tests skipped: {DOSBOX_X_MISSING}")
class ReadOnlyRetryTest(EmulatorPairTestCase):
    """Delete File refusing read-only files, as MS-DOS does, on a FAT12
    floppy and a FAT16 hard disk. DOSBox-X applies Set File Attributes, so
    there each refused file is deleted by clearing its attributes and
    trying again; DOSBox 0.74 ignores Set File Attributes, so there the
    same files are reported as not deleted."""

    @classmethod
    def set_up_session(cls, session):
        session.floppy("D", *refusing_tree())
        session.hard_disk("E", *refusing_tree())
        session.refuse_deleting_read_only_files()
        session.run("D: E:")

    def check_sweep(self, session, deletable):
        drives = [("D", refusing_tree()), ("E", refusing_tree())]
        self.assertEqual(session.status(0), 0)
        self.assert_report(session.output(0), drives_output(session, drives, False, deletable))
        for letter, tree in drives:
            image = session.images[letter]
            _, deleted, _ = sweep_lines(f"{letter}:\\", tree, is_tmp, False, deletable=deletable)
            self.assertEqual(image.listing(), left_after(image, deleted))
            image.check_consistent()

    def test_dosbox_x_deletes_every_tmp_file_by_clearing_its_attributes(self):
        self.check_sweep(self.dosbox_x, lambda item: True)

    def test_dosbox_keeps_the_read_only_files_it_cannot_make_writable(self):
        self.check_sweep(self.dosbox, lambda item: "r" not in item.attributes)


FREEDOS_SKIPPED = f"FreeDOS tests skipped: {FREEDOS_MISSING}"


@unittest.skipIf(FREEDOS_MISSING, FREEDOS_SKIPPED)
class RealKernelRefusalTest(DosTestCase):
    """The FreeDOS kernel refuses to delete a read-only file, as MS-DOS
    does, and deletes it once its attributes are cleared: on a FAT12 and a
    FAT16 disk every .TMP file goes by the retry, with no helper. On a
    write-protected floppy no try can succeed: each file is reported as
    not deleted, and it is left with its attributes."""

    kernel = FREEDOS

    @classmethod
    def prepare(cls):
        session = cls.new_session("refusal")
        session.floppy("D", *refusing_tree())
        session.hard_disk("E", *refusing_tree())
        session.write_protected_floppy(*refusing_tree())
        session.run("D: E:")
        session.run("B:")
        return session

    def test_every_tmp_file_is_deleted_by_the_retry_and_nothing_else_changes(self):
        drives = [("D", refusing_tree()), ("E", refusing_tree())]
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), drives_output(self.session, drives, False, kernel=self.kernel))
        for letter, tree in drives:
            with self.subTest(drive=letter):
                image = self.session.images[letter]
                _, deleted, _ = sweep_lines(f"{letter}:\\", tree, is_tmp, False, kernel=self.kernel)
                self.assertEqual(image.listing(), left_after(image, deleted))
                self.assertEqual(image.attributes("KEEP.TXT"), "r")
                image.check_consistent()

    def test_files_on_a_write_protected_disk_are_reported_and_left_as_they_are(self):
        floppy = self.session.protected_floppy
        lines, _, directories = sweep_lines("B:\\", refusing_tree(), is_tmp, False, deletable=lambda item: False,
                                            kernel=self.kernel)
        expected = SWEEP_HEADING + "".join(line + "\n" for line in lines) + drive_counts("B", directories, 0)
        self.assertEqual(self.session.status(1), 0)
        self.assert_report(self.session.output(1), expected + summary([], []))
        self.assertEqual(floppy.listing(), set(floppy.made))
        for entry in refusing_tree():
            if not entry.is_directory:
                self.assertEqual(floppy.attributes(entry.name), entry.attributes, entry.name)


@unittest.skipIf(DOSBOX_X_MISSING, f"DOSBox-X tests skipped: {DOSBOX_X_MISSING}")
class SecondDosTest(EmulatorPairTestCase):
    """One full -dp -envdel run with two drives, in DOSBox 0.74 and in
    DOSBox-X: the two write the same and leave the same disks."""

    drive_d = [file("A.TMP", 10), file("B.TMP", 1, "h"), directory("WORK", file("X.TMP", 3000, "r"), file("K.TXT", 5)),
               directory("TEMP", file("F.DAT", 100, "s"), directory("SUB", file("G.BIN", 2048)))]
    drive_e = [directory("T", file("Y.TMP", 4096)), file("Z.DAT", 1)]

    @classmethod
    def set_up_session(cls, session):
        session.floppy("D", *cls.drive_d)
        session.hard_disk("E", *cls.drive_e)
        session.batch("set TMP=D:\\TEMP", "set TEMP=E:\\T")
        session.run("-dp -envdel D: E:")

    def test_both_write_the_same(self):
        self.assertEqual(self.dosbox.status(0), 0)
        self.assertEqual(self.dosbox_x.status(0), 0)
        outputs = [session.output(0) for session in (self.dosbox, self.dosbox_x)]
        self.assertEqual(*[self.without_elapsed(output) for output in outputs])
        self.assertIn("D:\\TEMP\\SUB\n", outputs[0])

    def test_both_leave_the_same_disks(self):
        for letter in "DE":
            with self.subTest(drive=letter):
                self.assertEqual(self.dosbox.images[letter].listing(), self.dosbox_x.images[letter].listing())
                self.dosbox_x.images[letter].check_consistent()
        self.assertEqual(self.dosbox.images["D"].listing(), {"WORK/", "WORK/K.TXT", "TEMP/", "TEMP/SUB/"})


class LongNameTest(DosTestCase):
    """A disk with long file names: the program knows only the 8.3 names,
    so index.tmpl is INDEX~1.TMP to it, and is deleted. DOSBox leaves the
    long-name entries behind, for the disk checker to remove; FreeDOS
    removes them with the file."""

    long_names = [("index.tmpl", "INDEX~1.TMP", 10), ("Old Report.tmp", "OLDREP~1.TMP", 20),
                  ("keep.txt.old", "KEEPTX~1.OLD", 5)]

    @classmethod
    def prepare(cls):
        session = cls.new_session("long-names")
        image = session.floppy("D", file("A.TMP", 3))
        for long_name, _, size in cls.long_names:
            image.add_long_named(long_name, size)
        session.run("D:")
        return session

    def test_the_short_names_are_reported_and_their_files_deleted(self):
        tree = [file("A.TMP", 3)] + [file(short_name, size) for _, short_name, size in self.long_names]
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), drives_output(self.session, [("D", tree)], False,
                                                                 kernel=self.kernel))
        self.assertEqual(self.session.images["D"].listing(), {"keep.txt.old"})

    def test_the_long_name_entries_are_left_to_the_disk_checker_where_the_kernel_leaves_them(self):
        status, report = self.session.images["D"].disk_check()
        orphans = [f'Orphaned long file name part "{long_name}"' for long_name, _, _ in self.long_names[:2]]
        if self.kernel.removes_long_names:
            self.assertEqual(status, 0, report)
            self.assertNotIn("Orphaned", report)
        else:
            self.assertEqual(status, 1, report)
            for orphan in orphans:
                self.assertIn(orphan, report)
            self.assertEqual(report.count("Orphaned"), len(orphans))


class OnceADayTest(DosTestCase):
    """-onceaday with its state file on C:, the emulator's clock started
    at a fixed time. The stamps are prepared on C: and copied into place
    between the runs."""

    start = "2024-01-15 12:00:00"
    start_seconds = 1705320000

    @property
    def tolerance(self):
        """Seconds the emulator's clock may have gone on by a run: as long
        as the emulator ran, and one more for its rounding."""
        return math.ceil(self.session.seconds) + 1

    @staticmethod
    def stamp(seconds):
        return struct.pack("<I", seconds % 2**32)

    @classmethod
    def prepare(cls):
        session = cls.new_session("once-a-day", clock=cls.start)
        session.put_on_c("HOUR.DAT", cls.stamp(cls.start_seconds - 3600))
        session.put_on_c("DAY.DAT", cls.stamp(cls.start_seconds - 86400))
        session.run("-onceaday -dp")
        session.batch("copy VOSKARIN.DAT FIRST.DAT", "copy HOUR.DAT VOSKARIN.DAT")
        session.run("-onceaday -dp")
        session.batch("copy VOSKARIN.DAT HOURLEFT.DAT", "copy DAY.DAT VOSKARIN.DAT")
        session.run("-onceaday -dp")
        session.batch("copy VOSKARIN.DAT SECOND.DAT", "del VOSKARIN.DAT", "md VOSKARIN.DAT")
        session.run("-onceaday -dp")
        return session

    def stamp_in(self, name):
        content = self.session.read_from_c(name)
        self.assertEqual(len(content), 4)
        return struct.unpack("<I", content)[0]

    def test_a_first_run_creates_the_state_file_with_the_time(self):
        self.assertEqual(self.session.status(0), 0)
        self.assert_report(self.session.output(0), "\n\n")
        first = self.stamp_in("FIRST.DAT")
        self.assertTrue(self.start_seconds <= first <= self.start_seconds + self.tolerance, first)

    def test_a_run_within_a_day_is_refused_with_the_time_left(self):
        self.assertEqual(self.session.status(1), 10)
        self.assertEqual(self.session.read_from_c("HOURLEFT.DAT"), self.stamp(self.start_seconds - 3600))
        lines = []
        for late in range(self.tolerance + 1):
            left = 86400 - 3600 - late
            lines.append(NOT_DUE + time_left(left))
        self.assertIn(self.session.output(1), lines)

    def test_a_run_a_day_later_goes_ahead_after_the_refused_one_paused(self):
        self.assertEqual(self.session.status(2), 0)
        # The refused run paused two seconds on the clock in between.
        self.assertGreaterEqual(self.stamp_in("SECOND.DAT") - self.stamp_in("FIRST.DAT"), 2)

    def test_a_directory_in_place_of_the_state_file_is_error_104(self):
        self.assertEqual(self.session.status(3), 10)
        self.assertEqual(self.session.output(3), state_error(104))


class HelpTest(DosTestCase):
    """The help pages with standard input from files: each wait reads one
    character through the input buffer, which an empty buffer refills by
    one read (3Fh) of handle 0. The screen is saved at each of those
    reads, so each page is seen as it stood when it waited."""

    requests = [("", b""), ("/?", b"\r\n\r\n\r\n"), ("?anything", b"abc\r\n"), ("/?x D: -dp", b"")]
    # Typed lines, and the pages whose waits had to read for them.
    typed = [(b"", [1, 2, 3]), (b"abc\r\n", [1]), (b"a\r\n", [1, 3])]

    pages = {
        1: {1: "VOSKARIN V1.5 Searches all drives and subdirectories for",
            2: "              files that have a suffix of .TMP and/or",
            3: "              optionally, all the files in the directories",
            4: "              pointed to by the TMP and TEMP environment",
            5: "              variables. As these files are found they",
            6: "              are deleted regardless of attribute flags.",
            9: "<Hit ENTER to continue>"},
        2: {1: "Usage: VOSKARIN [-dp] [-envdel] [-onceaday] [drive:] [drive:] [drive:] etc..",
            3: " -DP        Use this *optional* switch if you want VOSKARIN to",
            4: "            print the directories it is searching to the screen.",
            6: " -ENVDEL    Use this *optional* switch to delete ALL files(*.*), not",
            7: "            just(.TMP) files in the directories pointed to by the",
            8: "            environment variables TMP and TEMP.",
            9: "            *BE CAREFUL WITH THE -ENVDEL SWITCH...READ DOC FILE FIRST*",
            11: " -ONCEADAY  Use this *optional* switch if you wish to have VOSKARIN only",
            12: "            run once in a 24 hour period.",
            14: " DRIVE:     You may specify from 1 to 26 drive letters on the",
            15: "            command line.",
            18: "USAGE EXAMPLE:",
            19: "VOSKARIN -dp -envdel C: D: E: G: F:",
            22: "<Hit ENTER to continue>"},
        3: {1: "VOSKARIN will *not* run if Windows is found to be running.",
            2: "This is because Windows creates some temporary files at run time and",
            3: "deleting them while Windows is active could be a problem...",
            6: "<Hit ENTER to continue>"},
    }
    warning_row = 9

    @classmethod
    def prepare(cls):
        session = cls.new_session("help")
        for arguments, keys in cls.requests:
            session.batch("cls")
            session.run(arguments, stdin=keys)
            session.snapshot()
        session.snapshot_at_each_read()
        for keys, _ in cls.typed:
            session.run(stdin=keys)
        return session

    def test_help_ends_with_status_0_on_a_cleared_screen(self):
        for number, (arguments, _) in enumerate(self.requests):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.session.status(number), 0)
                self.assertEqual(self.session.output(number), "")
                screen = self.session.screen(number)
                self.assertEqual({screen.row_text(row) for row in range(1, 26)}, {""})
                self.assertEqual({colour for row in range(1, 26) for colour in screen.row_colours(row)},
                                 {LIGHT_GREY})
                self.assertEqual(screen.cursor(), (1, 1))

    def test_each_page_stands_alone_on_the_screen_while_it_waits(self):
        for page, rows in self.pages.items():
            with self.subTest(page=page):
                screen = self.session.page(page)
                for row in range(1, 26):
                    self.assertEqual(screen.row_text(row), rows.get(row, ""), f"row {row}")
                self.assertEqual(screen.cursor(), (max(rows) + 1, 1))

    def test_only_the_warning_of_page_2_is_light_red(self):
        for page in self.pages:
            screen = self.session.page(page)
            for row in range(1, 26):
                colours = screen.row_colours(row)
                if (page, row) == (2, self.warning_row):
                    warning = len(self.pages[2][row])
                    self.assertEqual(colours, [LIGHT_RED] * warning + [LIGHT_GREY] * (80 - warning))
                else:
                    self.assertEqual(set(colours), {LIGHT_GREY}, f"page {page} row {row}")

    def test_buffered_characters_end_later_waits_without_a_read(self):
        # The screens saved at the reads, in order, show which page each
        # read was made for.
        reading_pages = [page for _, pages in self.typed for page in pages]
        for number, page in enumerate(reading_pages, start=1):
            self.assertEqual(self.session.page(number).row_text(1), self.pages[page][1], f"read {number}")
        self.assertFalse(self.session.has_page(len(reading_pages) + 1))
        for run in range(len(self.requests), self.session.runs):
            self.assertEqual(self.session.status(run), 0)


class WindowsTest(DosTestCase):
    """The multiplex interrupt answering as Windows does."""

    @classmethod
    def prepare(cls):
        session = cls.new_session("windows")
        session.floppy("D", file("A.TMP", 10))
        session.pretend_windows_runs()
        session.batch("cls")
        session.run("D:")
        session.snapshot()
        session.run("/? D:", stdin=b"")
        return session

    def test_the_run_ends_after_the_title_with_status_5(self):
        self.assertEqual(self.session.status(0), 5)
        self.assertEqual(self.session.output(0), "\nWindows Was Found To Be Running... Exiting Program...\n")
        self.assertEqual(self.session.screen(0).row_text(3), TITLE)
        self.assertEqual(self.session.screen(0).row_text(4), "", "no drive was verified")
        self.assertEqual(self.session.images["D"].listing(), {"A.TMP"})

    def test_help_is_still_shown(self):
        self.assertEqual(self.session.status(1), 0)
        self.assertEqual(self.session.output(1), "")


class DistributionTest(unittest.TestCase):
    """VOSKARIN.ZIP, to be copied onto a DOS disk as it is."""

    texts = ["VOSKARIN.DOC", "README.TXT"]

    @classmethod
    def setUpClass(cls):
        cls.archive = zipfile.ZipFile(os.environ["VOSKARIN_ZIP"])

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_it_holds_the_program_the_manual_and_the_readme_under_8_3_names(self):
        self.assertEqual(sorted(self.archive.namelist()), sorted(["VOSKARIN.COM", *self.texts]))
        with open(os.environ["VOSKARIN_COM"], "rb") as program:
            self.assertEqual(self.archive.read("VOSKARIN.COM"), program.read())

    def test_the_readme_names_the_kernels_it_was_tested_on(self):
        readme = self.archive.read("README.TXT").decode("ascii")
        for kernel in ("FreeDOS kernel 2042", "DOSBox 0.74", "DOSBox-X"):
            self.assertIn(kernel, readme)

    def test_its_texts_have_dos_line_ends(self):
        for name in self.texts:
            with self.subTest(name=name):
                text = self.archive.read(name)
                self.assertTrue(text.endswith(b"\r\n"))
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))


def on_freedos(test, **differences):
    """The same test class under FreeDOS, with these class attributes
    changed, registered in this module as <name>OnFreeDos."""
    name = test.__name__.removesuffix("Test") + "OnFreeDosTest"
    attributes = {"kernel": FREEDOS, "__module__": __name__, "__doc__": test.__doc__, **differences}
    variant = type(name, (test,), attributes)
    globals()[name] = unittest.skipIf(FREEDOS_MISSING, FREEDOS_SKIPPED)(variant)
    return variant


# The same cases under FreeDOS. Where its expected texts differ, FREEDOS
# says how; qemu has three drives for the tests, so the long paths run
# on three, about the kernel's limit. DeepStartTest has no variant: the
# kernel refuses a current directory deeper than 63 characters, so no run
# can start there.
FREEDOS_TESTS = [
    on_freedos(DriveSweepTest),
    on_freedos(InaccessibleDriveTest),
    on_freedos(ArgumentErrorTest),
    on_freedos(EnvironmentSweepTest),
    on_freedos(LongPathTest, cases=[(63, True), (64, True), (79, False)], letters="DEF"),
    on_freedos(LongEnvironmentTest),
    on_freedos(DeepEnvironmentStartTest, lengths=[66, 67, 79], letters="DEF"),
    on_freedos(LongNameTest),
    on_freedos(OnceADayTest),
    on_freedos(HelpTest),
    on_freedos(WindowsTest),
]

ALL_TESTS = [DriveSweepTest, InaccessibleDriveTest, ArgumentErrorTest, EnvironmentSweepTest,
             LongPathTest, DeepStartTest, LongEnvironmentTest, DeepEnvironmentStartTest, ReadOnlyRetryTest,
             SecondDosTest, LongNameTest, OnceADayTest, HelpTest, WindowsTest, RealKernelRefusalTest,
             *FREEDOS_TESTS, unittest.skipIf(FREEDOS_MISSING, FREEDOS_SKIPPED)(LargeClusterTest)]


def setUpModule():
    if DOSBOX_X_MISSING:
        print(f"DOSBox-X tests skipped: {DOSBOX_X_MISSING}", file=sys.stderr)
    if FREEDOS_MISSING:
        print(FREEDOS_SKIPPED, file=sys.stderr)
    prepared = [test for test in ALL_TESTS if not test.__dict__.get("__unittest_skip__", False)]
    with concurrent.futures.ThreadPoolExecutor(len(prepared)) as pool:
        for test, made in zip(prepared, pool.map(lambda test: test.prepare(), prepared)):
            sessions[test.__name__] = made
    for session in every_session():
        session.start()
    with concurrent.futures.ThreadPoolExecutor(len(every_session())) as pool:
        failures = [error for error in pool.map(finish, every_session()) if error]
    if failures:
        raise RuntimeError("\n".join(failures))


def every_session():
    """The sessions of every test class; a class may own a pair."""
    return [session for made in sessions.values() for session in (made if isinstance(made, tuple) else (made,))]


def finish(session):
    try:
        session.finish()
        return None
    except RuntimeError as error:
        return str(error)


def tearDownModule():
    if os.environ.get("VOSKARIN_KEEP_DOS_SESSIONS"):
        return
    for session in every_session():
        session.remove()


if __name__ == "__main__":
    missing = missing_requirements()
    if missing:
        print("DOS tests skipped: missing " + ", ".join(missing) + " (scripts/test.sh installs them)")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
