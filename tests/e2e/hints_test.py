"""Hints on standard error: one line per cause, naming what to set, while
standard output stays exactly what the program writes without them."""

import json
import os
import unittest

from harness import DriveTestCase
from voskarin import (CHECK_DRIVE, NEED_COLON, NEED_LETTER, NO_DRIVE_HINT, NO_DRIVE_NAMED_HINT, argument_hint,
                      NOTHING_TO_SWEEP_HINT, STRICT_NOTHING_SWEPT, check_reasons, drive_hint, file_hint, not_accessible, state_error)


def refused(letter):
    """The lines one drive that does not answer writes."""
    return f"\n{not_accessible(letter)}\n{CHECK_DRIVE}\n\n\n"


class HintsTest(DriveTestCase):
    def test_each_unusable_drive_names_its_variable_and_why(self):
        self.drive("C")
        plain_file = self.make(os.path.join(self.top, "plain-file"))
        missing = os.path.join(self.top, "missing")
        cases = [
            ({}, "VOSKARIN_DRIVE_X is not set"),
            ({"VOSKARIN_DRIVE_X": ""}, "VOSKARIN_DRIVE_X is empty"),
            ({"VOSKARIN_DRIVE_X": "drive_x"}, "VOSKARIN_DRIVE_X=drive_x is not an absolute path"),
            ({"VOSKARIN_DRIVE_X": missing}, f"VOSKARIN_DRIVE_X={missing} does not exist"),
            ({"VOSKARIN_DRIVE_X": plain_file}, f"VOSKARIN_DRIVE_X={plain_file} is not a directory"),
        ]
        if os.geteuid() != 0:
            unreadable = os.path.join(self.top, "unreadable")
            os.mkdir(unreadable, 0o000)
            cases.append(({"VOSKARIN_DRIVE_X": unreadable},
                          f"VOSKARIN_DRIVE_X={unreadable} cannot be opened and read"))
        for env, reason in cases:
            with self.subTest(reason=reason):
                # Named twice, refused twice on standard output, one hint.
                status, output, errors = self.run_program_with_errors("C:", "X:", "X:", env=env)
                self.assertEqual(status, 5)
                self.assertEqual(output.decode(), refused("X") * 2 + "\n")
                self.assertEqual(errors.decode(), drive_hint("X", reason))

    def test_a_value_in_a_hint_is_shown_as_names_are(self):
        self.drive("C")
        value = "/x\x1b]0;title\x07\nvoskarin: forged\u200f"
        status, _, errors = self.run_program_with_errors("C:", "X:", env={"VOSKARIN_DRIVE_X": value})
        self.assertEqual(status, 5)
        shown = "/x?]0;title??voskarin: forged?"
        self.assertEqual(errors.decode(), drive_hint("X", f"VOSKARIN_DRIVE_X={shown} does not exist"))

    def test_with_no_drive_mapped_one_line_says_how_to_map_one(self):
        status, output, errors = self.run_program_with_errors("C:", "D:", "-envdel", env={"TMP": "E:\\TEMP"})
        self.assertEqual(status, 5)
        self.assertEqual(output.decode(), refused("C") + refused("D") + "\n")
        self.assertEqual(errors.decode(), NO_DRIVE_HINT)

    def test_error_103_says_no_drive_c_is_mapped(self):
        self.drive("D")
        status, output, errors = self.run_program_with_errors("-onceaday", "D:")
        self.assertEqual(status, 10)
        self.assertEqual(output.decode(), state_error(103))
        self.assertEqual(errors.decode(), file_hint("C:\\VOSKARIN.DAT", "C", "VOSKARIN_DRIVE_C is not set"))

    def test_an_environment_directory_on_an_unmapped_drive(self):
        self.drive("C")
        status, output, errors = self.run_program_with_errors("-envdel", env={"TMP": "Q:\\TEMP", "TEMP": "Q:\\T"})
        self.assertEqual(status, 0)
        self.assertIn(b"VOSKARIN Msg: Q:\\TEMP could not be entered... nothing was deleted there...\n", output)
        self.assertEqual(check_reasons(self, output, errors).decode(), drive_hint("Q", "VOSKARIN_DRIVE_Q is not set"))
        self.assertIn(b"voskarin: warning: Q:\\TEMP: No such device\n", errors)
        # A run that needs no hint gives none, and the same standard output.
        self.drive("Q")
        status, quiet_output = self.run_program("-envdel", env={"TMP": "Q:\\TEMP", "TEMP": "Q:\\T"})
        self.assertEqual(status, 0)
        self.assertIn(b"VOSKARIN Msg: Q:\\TEMP could not be entered... nothing was deleted there...\n", quiet_output)


class ArgumentHintsTest(DriveTestCase):
    def test_an_argument_that_is_neither_a_switch_nor_a_drive_names_the_nearest(self):
        self.drive("C")
        cases = [
            ("-onceday", "-onceaday", NEED_LETTER),
            ("-envdell", "-envdel", NEED_LETTER),
            ("-DPP", "-dp", NEED_LETTER),
            ("-h", "--help", NEED_COLON),
            ("-q", "-dp", NEED_COLON),
            ("-json", "--json", NEED_LETTER),
            ("--", "--help", NEED_COLON),
            ("c", "C:", NEED_LETTER),
            ("d;", "D:", NEED_COLON),
            ("c:\\temp", "C:", NEED_LETTER),
            ("1:", "C:", NEED_LETTER),
            ("-onceaday\x1b", "-onceaday", NEED_LETTER),
        ]
        for argument, nearest, dos_error in cases:
            with self.subTest(argument=argument):
                status, output, errors = self.run_program_with_errors("C:", argument, "-dp")
                self.assertEqual(status, 5)
                self.assertTrue(output.endswith(dos_error.encode()), output)
                shown = argument.replace("\x1b", "?")
                self.assertEqual(errors.decode(), argument_hint(shown, nearest))
        # Only the argument the command line ends at is named.
        status, output, errors = self.run_program_with_errors("-onceday", "-q")
        self.assertEqual(errors.decode(), argument_hint("-onceday", "-onceaday"))

    def test_no_drive_and_no_terminal_is_told(self):
        status, output, errors = self.run_program_with_errors()
        self.assertEqual((status, output, errors.decode()), (0, b"", NO_DRIVE_NAMED_HINT))
        # Switches alone sweep nothing either, whether the program calls
        # it an error or not.
        for arguments in (["-dp", "-dp"], ["-DP"]):
            with self.subTest(arguments=arguments):
                status, output, errors = self.run_program_with_errors(*arguments)
                self.assertEqual(errors.decode(), NOTHING_TO_SWEEP_HINT)
        # With a drive named, or -envdel, nothing is said.
        self.drive("C")
        self.assertEqual(self.run_program("C:")[0], 0)
        self.assertEqual(self.run_program("-envdel", env={"TMP": "C:\\"})[0], 0)

    def test_strict_with_nothing_to_sweep_fails_and_says_why(self):
        # As a service with an empty list of drives runs it.
        self.drive("C")
        for arguments in ([], ["-dp", "-dp"], ["--json"]):
            with self.subTest(arguments=arguments):
                status, output, errors = self.run_program_with_errors("--strict", *arguments)
                self.assertEqual((status, errors.decode()), (78, STRICT_NOTHING_SWEPT))
                if arguments == ["--json"]:
                    self.assertEqual(json.loads(output)["exit_status"], 78)
        self.assertEqual(self.run_program_with_errors("--strict", "-envdel", env={"TMP": "C:\\"})[0], 0)


class JournalTest(DriveTestCase):
    def test_every_line_on_standard_error_starts_with_its_priority_for_the_journal(self):
        self.drive("C")
        errors_path = os.path.join(self.top, "errors")
        for arguments, expected in [
            (["-onceday", "C:"], "<5>" + argument_hint("-onceday", "-onceaday")),
            (["X:"], "<5>" + drive_hint("X", "VOSKARIN_DRIVE_X is not set")),
            (["--jobs=0", "C:"], "<3>voskarin: invalid number of workers '0' for --jobs: 1 to 1024\n"
                                 "<3>Try 'voskarin --help' for more information.\n"),
        ]:
            with self.subTest(arguments=arguments):
                with open(errors_path, "w+b") as errors:
                    stream = os.fstat(errors.fileno())
                    journal = {"JOURNAL_STREAM": f"{stream.st_dev}:{stream.st_ino}"}
                    self.run_with_standard_error(arguments, journal, errors)
                    errors.seek(0)
                    self.assertEqual(errors.read().decode(), expected)
                # Standard error on another file than the journal's: the lines as they are.
                with open(errors_path, "w+b") as errors:
                    self.run_with_standard_error(arguments, {"JOURNAL_STREAM": "1:1"}, errors)
                    errors.seek(0)
                    self.assertEqual(errors.read().decode(), expected.replace("<5>", "").replace("<3>", ""))

    def run_with_standard_error(self, arguments, env, errors):
        import subprocess
        from voskarin import BINARY
        subprocess.run([BINARY, *arguments], env=self.environment(env), cwd=self.top, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=errors, timeout=60, check=False)


if __name__ == "__main__":
    unittest.main()
