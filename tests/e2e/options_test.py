"""The host's long options: taken out before the DOS command line is read,
and --help and --version doing only that."""

import os
import re
import shutil
import subprocess
import unittest

from harness import DriveTestCase
from voskarin import BINARY, DRY_RUN_FORMS, DRY_RUN_NOTICE, ELAPSED, as_dry_run, elapsed_line

VERSION = re.compile(rb"voskarin 1\.5( \(commit [0-9a-f]+\))?\n")
TRY_HELP = b"Try 'voskarin --help' for more information.\n"


class HelpAndVersionTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.temp = os.path.join(self.c, "TEMP")
        self.make(os.path.join(self.c, "A.TMP"), b"a")
        self.make(os.path.join(self.temp, "KEEP.TXT"), b"k")
        self.env = {"TMP": self.temp}

    def test_help_and_version_delete_nothing_whatever_follows(self):
        tree = self.snapshot(self.c)
        followers = [[], ["C:"], ["-envdel", "C:"], ["-onceaday", "C:"], ["--dry-run"], ["/?"], ["X"],
                     ["--no-such-option"], ["C:"] * 40]
        for option, check in (("--help", self.assert_usage), ("--version", self.assert_version)):
            for following in followers:
                for arguments in ([option, *following], [*following, option]):
                    if arguments[0] == "/?":
                        continue  # the DOS help pages win, below
                    with self.subTest(arguments=arguments[:4]):
                        status, output = self.run_program(*arguments, env=self.env)
                        self.assertEqual(status, 0)
                        check(output)
        self.assertEqual(self.snapshot(self.c), tree)

    def assert_usage(self, output):
        text = output.decode()
        self.assertTrue(text.startswith("Usage: voskarin "), text)
        for needed in ("-dp", "-envdel", "-onceaday", "VOSKARIN_DRIVE_A", "VOSKARIN_DRIVE_C=", "TMP and TEMP",
                       "Exit status", "man voskarin", "/VOSKARIN.DOC"):
            self.assertIn(needed, text)

    def assert_version(self, output):
        self.assertRegex(output, VERSION)

    def test_a_first_argument_asking_for_the_help_pages_still_wins(self):
        for arguments in (["/?", "--help"], ["?", "--version"], ["/?x", "--help", "C:"]):
            with self.subTest(arguments=arguments):
                status, output = self.run_program(*arguments, env=self.env)
                self.assertEqual((status, output), (0, b""))
        self.assertTrue(os.path.exists(os.path.join(self.c, "A.TMP")))

    def test_every_long_option_is_named_in_the_synopsis_and_the_readme(self):
        usage = subprocess.run([BINARY, "--help"], capture_output=True, text=True, check=True).stdout
        options = set(re.findall(r"^  (--[a-z-]+)", usage, re.M))
        self.assertGreater(len(options), 10)
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(root, "man", "voskarin.1")) as page:
            synopsis = page.read().split(".SH SYNOPSIS")[1].split(".SH DESCRIPTION")[0].replace("\\-", "-")
        with open(os.path.join(root, "README.md")) as readme:
            overview = readme.read().split("## Quick start")[0]
        for option in sorted(options):
            with self.subTest(option=option):
                self.assertIn(option, synopsis)
                self.assertIn(option, overview)

    def test_unknown_options_and_misused_values_are_usage_errors(self):
        cases = [
            (["--frobnicate", "C:"], b"voskarin: unrecognized option '--frobnicate'\n"),
            # A near miss of a long option is named, with its value.
            (["--dryrun", "C:"], b"voskarin: unrecognized option '--dryrun'\nvoskarin: hint: did you mean --dry-run?\n"),
            (["--olderthan=7d", "C:"],
             b"voskarin: unrecognized option '--olderthan=7d'\nvoskarin: hint: did you mean --older-than=7d?\n"),
            (["C:", "--Strict"], b"voskarin: unrecognized option '--Strict'\nvoskarin: hint: did you mean --strict?\n"),
            (["C:", "--help=yes"], b"voskarin: option '--help' takes no value\n"),
            (["--version=1"], b"voskarin: option '--version' takes no value\n"),
        ]
        bad_jobs = "voskarin: invalid number of workers '{}' for --jobs: 1 to 1024\n"
        for value in ("0", "1025", "99999999999", "-2", "two", "2x", ""):
            cases.append(([f"--jobs={value}", "C:"], bad_jobs.format(value).encode()))
        for arguments, first_line in cases:
            with self.subTest(arguments=arguments):
                status, output, errors = self.run_program_with_errors(*arguments, env=self.env)
                self.assertEqual((status, output, errors), (5, b"", first_line + TRY_HELP))
        self.assertTrue(os.path.exists(os.path.join(self.c, "A.TMP")))

    def test_values_echoed_in_usage_errors_are_shown_as_names_are(self):
        # As given, as shown: controls, a forged second line, a raw byte
        # outside any sequence, an invisible format character.
        values = [("\x1b]0;title\x07", "?]0;title?"), ("1\nvoskarin: forged", "1?voskarin: forged"),
                  ("\udcff\u200b\u2029\ufeff", "????"), ("\u00e9\u202e", "\u00e9?")]
        bad_jobs = "voskarin: invalid number of workers '{}' for --jobs: 1 to 1024\n"
        bad_age = ("voskarin: invalid age '{}' for --older-than: a number and a unit s, m, h, d or w, "
                   "such as 30m or 7d\n")
        for value, shown in values:
            cases = [([f"--no-{value}"], f"voskarin: unrecognized option '--no-{shown}'\n"),
                     ([f"--jobs={value}"], bad_jobs.format(shown)),
                     (["--older-than", value], bad_age.format(shown))]
            for arguments, first_line in cases:
                with self.subTest(arguments=arguments):
                    status, output, errors = self.run_program_with_errors(*arguments, "C:", env=self.env)
                    expected = os.fsencode(first_line) + TRY_HELP
                    self.assertEqual((status, output, errors), (5, b"", expected))

    def test_the_dos_command_line_sees_only_the_dos_arguments(self):
        # "--" alone is no option: it stays a DOS argument, and a bad one.
        status, output, errors = self.run_program_with_errors("--", env=self.env)
        self.assertEqual(status, 5)
        self.assertIn(b"You need to specify a ':' after a drive letter", output)
        self.assertIn(b"'--' is neither a switch nor a drive", errors)
        # Single-dash arguments keep their meaning.
        status, output, errors = self.run_program_with_errors("-h", env=self.env)
        self.assertEqual(status, 5)
        self.assertIn(b"You need to specify a ':' after a drive letter", output)
        self.assertIn(b"did you mean --help?", errors)



class DryRunTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.env = {"TMP": "D:\\TEMP"}
        self.fill()

    def fill(self):
        for letter in "CD":
            shutil.rmtree(self.drives.get(letter, "/nonexistent"), ignore_errors=True)
        self.c = self.drive("C")
        self.d = self.drive("D")
        self.state = os.path.join(self.c, "VOSKARIN.DAT")
        self.make(os.path.join(self.c, "A.TMP"), b"a" * 5000)
        self.make(os.path.join(self.c, "WORK", "OLD", "B.tmp"), b"b")
        self.make(os.path.join(self.c, "WORK", "R.TMP"), b"r", mode=0o444)
        self.make(os.path.join(self.c, "WORK", ".hidden.TMP"), b"h")
        self.make(os.path.join(self.c, "KEEP.TXT"), b"k")
        self.make(os.path.join(self.d, "TEMP", "ANY.TXT"), b"t" * 3)
        self.make(os.path.join(self.d, "TEMP", "IN", "DEEP.DAT"), b"")

    def disk_state(self):
        """Every entry's content, mode and modification time, on both drives."""
        state = {}
        for letter, root in self.drives.items():
            for path, entry in self.snapshot(root).items():
                status = os.lstat(os.path.join(root, path))
                state[letter, path] = (entry, status.st_mode, status.st_mtime_ns)
        return state

    def elapsed_zeroed(self, output):
        zeroed = ELAPSED.sub(elapsed_line(0, 0), output.decode("latin-1"))
        return zeroed.encode("latin-1")

    def test_a_dry_run_changes_nothing_and_reads_as_the_real_run(self):
        # No state file, one long due, and a longer one of which four bytes count.
        for stamp in (None, b"\x00\x00\x00\x01", b"\x01\x02\x03\x04\x05\x06"):
            with self.subTest(stamp=stamp):
                self.fill()
                if stamp is not None:
                    self.make(self.state, stamp)
                arguments = ["-dp", "-envdel", "-onceaday", "C:", "D:"]
                before = self.disk_state()
                status, dry_output = self.run_program("--dry-run", *arguments, env=self.env)
                self.assertEqual(status, 0)
                self.assertEqual(self.disk_state(), before)

                status, real_output = self.run_program(*arguments, env=self.env)
                self.assertEqual(status, 0)
                self.assertIn(b" was deleted...\n", real_output)
                for real_form, _ in DRY_RUN_FORMS:
                    self.assertIn(real_form.encode(), real_output)
                expected = (DRY_RUN_NOTICE + as_dry_run(real_output.decode("latin-1"))).encode("latin-1")
                self.assertEqual(self.elapsed_zeroed(dry_output), self.elapsed_zeroed(expected))

    def test_the_option_stands_anywhere_and_is_not_a_dos_argument(self):
        status, output = self.run_program(*["-dp"] * 3, *["C:"] * 26, "--dry-run")
        self.assertEqual(status, 0)
        self.assertTrue(output.startswith(DRY_RUN_NOTICE.encode()), output[:200])
        self.assertEqual(output.count(b"C:\\A.TMP would be deleted...\n"), 26)
        self.assertTrue(os.path.exists(os.path.join(self.c, "A.TMP")))


if __name__ == "__main__":
    unittest.main()
