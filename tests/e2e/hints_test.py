"""Hints on standard error: one line per cause, naming what to set, while
standard output stays exactly what the program writes without them."""

import os
import unittest

from harness import DriveTestCase

SET_IT = "; set it to the absolute path of a directory\n"


def not_accessible(letter):
    return (f"\nVOSKARIN Error: This drive is not accessible ==> {letter}:\n"
            "                Check this drive letter on your command line...\n\n\n")


def drive_hint(letter, reason):
    return f"voskarin: hint: drive {letter}: is not mapped: {reason}{SET_IT}"


class Hints(DriveTestCase):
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
                self.assertEqual(output.decode(), not_accessible("X") * 2 + "\n")
                self.assertEqual(errors.decode(), drive_hint("X", reason))

    def test_with_no_drive_mapped_one_line_says_how_to_map_one(self):
        status, output, errors = self.run_program_with_errors("C:", "D:", "-envdel", env={"TMP": "E:\\TEMP"})
        self.assertEqual(status, 5)
        self.assertEqual(output.decode(), not_accessible("C") + not_accessible("D") + "\n")
        self.assertEqual(errors.decode(), "voskarin: hint: no drive is mapped: set VOSKARIN_DRIVE_C (or _A to _Z) "
                                          "to a directory, as in VOSKARIN_DRIVE_C=$HOME/scratch voskarin C:\n")

    def test_error_103_says_no_drive_c_is_mapped(self):
        self.drive("D")
        status, output, errors = self.run_program_with_errors("-onceaday", "D:")
        self.assertEqual(status, 10)
        self.assertTrue(output.startswith(b"\nVOSKARIN Error: 103 -- "), output)
        self.assertEqual(errors.decode(), "voskarin: hint: C:\\VOSKARIN.DAT cannot be created: no drive C is "
                                          f"mapped: VOSKARIN_DRIVE_C is not set{SET_IT}")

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
