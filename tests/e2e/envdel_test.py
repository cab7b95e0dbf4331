"""-envdel on temporary drives: every file of the named trees goes, and
nothing outside them."""

import os
import unittest

from harness import DriveTestCase
from voskarin import NO_ENVIRONMENT, env_count, env_heading, names_no_directory, not_entered, report_text, slack


class EnvironmentSweepTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.temp = os.path.join(self.c, "temp")
        self.make(os.path.join(self.temp, "a.txt"), b"a" * 300)
        self.make(os.path.join(self.temp, "sub", ".hidden"), b"h")
        self.make(os.path.join(self.temp, "sub", "locked.doc"), b"r" * 20, mode=0o444)
        os.symlink(self.make(os.path.join(self.outside(), "target"), b"t"), os.path.join(self.temp, "sub", "ln"))
        self.make(os.path.join(self.c, "keep.txt"), b"k")
        self.make(os.path.join(self.c, "temp2", "keep"), b"k")
        self.kept = {path: entry for path, entry in self.snapshot(self.c).items() if not path.startswith("temp/")}
        self.outside_before = self.snapshot(self.outside())

    def assert_only_the_tree_emptied(self):
        after = self.snapshot(self.c)
        self.assertEqual({p: e for p, e in after.items() if not p.startswith("temp/")}, self.kept)
        self.assertEqual(sorted(p for p in after if p.startswith("temp/")), ["temp/sub"])
        self.assertEqual(self.snapshot(self.outside()), self.outside_before)

    def test_a_drive_path_empties_the_tree_of_every_file(self):
        status, output = self.run_program("-envdel", env={"TMP": "C:\\temp"})
        self.assertEqual(status, 0)
        text = output.decode()
        self.assertTrue(text.startswith("\n\n" + env_heading("C:\\temp")))
        for shown in ["C:\\temp\\a.txt", "C:\\temp\\sub\\.hidden", "C:\\temp\\sub\\locked.doc", "C:\\temp\\sub\\ln"]:
            self.assertIn(shown + " was deleted...\n", text)
        self.assertIn(env_count(4), text)
        link_size = len(os.path.join(self.outside(), "target"))  # a link's own size: its text
        sizes = [300, 1, 20, link_size]
        cluster = self.cluster("C")
        self.assertIn(report_text(sum(sizes), sum(slack(s, cluster) for s in sizes)), text)
        self.assert_only_the_tree_emptied()

    def test_a_host_path_inside_a_drive_reads_as_that_drive_path(self):
        status, output = self.run_program("-envdel", env={"TEMP": self.temp + "/"})
        self.assertEqual(status, 0)
        self.assertIn(env_heading("C:\\temp").encode(), output)
        self.assert_only_the_tree_emptied()

    def test_values_naming_nothing_usable_delete_nothing(self):
        cases = [
            ("TMP", self.outside(), names_no_directory("TMP")),
            ("TMP", "temp", names_no_directory("TMP")),
            ("TEMP", "", names_no_directory("TEMP")),
            ("TMP", "C:\\missing", not_entered("C:\\missing")),
            ("TMP", "C:\\temp\\..\\..\\drive_c", "could not be entered"),
            ("TMP", "Q:\\temp", not_entered("Q:\\temp")),
            ("TMP", os.path.join(self.c, "keep.txt"), "could not be entered"),
        ]
        before = self.snapshot(self.top)
        for variable, value, message in cases:
            with self.subTest(value=value):
                # An unmapped drive gets a hint on standard error (see the hint tests).
                status, output, _ = self.run_program_with_errors("C:", "-envdel", env={variable: value})
                self.assertEqual(status, 0)
                self.assertIn(message.encode(), output)
                self.assertIn(env_count(0).encode(), output)
        self.assertEqual(self.snapshot(self.top), before)

    def test_a_link_named_by_tmp_is_not_followed(self):
        link = os.path.join(self.c, "to-outside")
        os.symlink(self.outside(), link)
        status, output = self.run_program("-envdel", env={"TMP": "C:\\to-outside"})
        self.assertEqual(status, 0)
        self.assertIn(b"could not be entered", output)
        self.assertEqual(self.snapshot(self.outside()), self.outside_before)

    def test_a_drive_root_loses_every_file_on_that_drive_only(self):
        d = self.drive("D")
        self.make(os.path.join(d, "other.txt"), b"d")
        status, output = self.run_program("-envdel", env={"TMP": "c:\\"})
        self.assertEqual(status, 0)
        self.assertIn(b"C:\\keep.txt was deleted...\n", output)
        self.assertIn(b"C:\\temp2\\keep was deleted...\n", output)
        self.assertEqual(sorted(self.snapshot(self.c)), ["temp", "temp/sub", "temp2"])
        self.assertTrue(os.path.exists(os.path.join(d, "other.txt")))
        self.assertEqual(self.snapshot(self.outside()), self.outside_before)

    def test_neither_variable_set_is_refused(self):
        status, output = self.run_program("-envdel", "C:")
        self.assertEqual(status, 5)
        self.assertEqual(output, NO_ENVIRONMENT.encode())


if __name__ == "__main__":
    unittest.main()
