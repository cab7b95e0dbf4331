"""Hints on standard error: one line per cause, naming what to set, while
standard output stays exactly what the program writes without them."""

import os
import unittest

from harness import DriveTestCase
from voskarin import CHECK_DRIVE, NO_DRIVE_HINT, drive_hint, file_hint, not_accessible, state_error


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
        self.assertEqual(errors.decode(), drive_hint("Q", "VOSKARIN_DRIVE_Q is not set"))
        # A run that needs no hint gives none, and the same standard output.
        self.drive("Q")
        status, quiet_output = self.run_program("-envdel", env={"TMP": "Q:\\TEMP", "TEMP": "Q:\\T"})
        self.assertEqual(status, 0)
        self.assertIn(b"VOSKARIN Msg: Q:\\TEMP could not be entered... nothing was deleted there...\n", quiet_output)


if __name__ == "__main__":
    unittest.main()
