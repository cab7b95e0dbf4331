"""The host's long options: taken out before the DOS command line is read,
and --help and --version doing only that."""

import os
import re
import unittest

from harness import DriveTestCase

VERSION = re.compile(rb"voskarin 1\.5( \(commit [0-9a-f]+\))?\n")
TRY_HELP = b"Try 'voskarin --help' for more information.\n"


class HelpAndVersion(DriveTestCase):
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

    def test_unknown_options_and_misused_values_are_usage_errors(self):
        cases = [
            (["--frobnicate", "C:"], b"voskarin: unrecognized option '--frobnicate'\n"),
            (["C:", "--help=yes"], b"voskarin: option '--help' takes no value\n"),
            (["--version=1"], b"voskarin: option '--version' takes no value\n"),
        ]
        for arguments, first_line in cases:
            with self.subTest(arguments=arguments):
                status, output, errors = self.run_program_with_errors(*arguments, env=self.env)
                self.assertEqual((status, output, errors), (5, b"", first_line + TRY_HELP))
        self.assertTrue(os.path.exists(os.path.join(self.c, "A.TMP")))

    def test_the_dos_command_line_sees_only_the_dos_arguments(self):
        # "--" alone is no option: it stays a DOS argument, and a bad one.
        status, output = self.run_program("--", env=self.env)
        self.assertEqual(status, 5)
        self.assertIn(b"You need to specify a ':' after a drive letter", output)
        # Single-dash arguments keep their meaning.
        status, output = self.run_program("-h", env=self.env)
        self.assertEqual(status, 5)
        self.assertIn(b"You need to specify a ':' after a drive letter", output)


if __name__ == "__main__":
    unittest.main()
