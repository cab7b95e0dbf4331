"""Drive sweeps of the built program: what it writes, its exit status and
what it leaves on disk."""

import os
import unittest

from harness import DriveTestCase
from voskarin import (NEED_COLON, NEED_LETTER, ONLY_DP, SWEEP_HEADING, TOO_MANY, drive_counts,
                      inaccessible_drive_output, report_text, slack)


class DriveSweepTest(DriveTestCase):
    compare_job_counts = True

    def test_a_tree_is_swept_depth_first_and_reported_byte_for_byte(self):
        c = self.drive("C")
        outside = self.outside()
        victim = self.make(os.path.join(outside, "victim.tmp"), b"outside the drive")
        # One directory a level, so the order does not depend on the
        # filesystem's order of entries.
        self.make(os.path.join(c, "A.TMP"), b"x" * 100)
        work = os.path.join(c, "WORK")
        self.make(os.path.join(work, "b.tmp"), b"y" * 5000)
        self.make(os.path.join(work, "keep.txt"), b"keep")
        deeper = os.path.join(work, "DIR.TMP")
        self.make(os.path.join(deeper, "inner.Tmp"))
        read_only = os.path.join(deeper, "RO")
        self.make(os.path.join(read_only, "ro.TMP"), b"z" * 10, mode=0o444)
        hidden = os.path.join(read_only, ".hid")
        self.make(os.path.join(hidden, ".h.tmp"), b"h")
        links = os.path.join(hidden, "LNK")
        os.makedirs(links)
        os.symlink(victim, os.path.join(links, "link.tmp"))
        os.symlink(outside, os.path.join(links, "outdir"))
        os.mkfifo(os.path.join(links, "fifo.tmp"))

        status, output = self.run_program("-dp", "c:")
        self.assertEqual(status, 0)
        link_size = len(victim)
        sizes = [100, 5000, 0, 10, 1, link_size]
        cluster = self.cluster("C")
        self.assert_run_output(
            output,
            SWEEP_HEADING
            + "C:\\\n"
            "C:\\A.TMP was deleted...\n"
            "C:\\WORK\n"
            "C:\\WORK\\b.tmp was deleted...\n"
            "C:\\WORK\\DIR.TMP\n"
            "C:\\WORK\\DIR.TMP\\inner.Tmp was deleted...\n"
            "C:\\WORK\\DIR.TMP\\RO\n"
            "C:\\WORK\\DIR.TMP\\RO\\ro.TMP was deleted...\n"
            "C:\\WORK\\DIR.TMP\\RO\\.hid\n"
            "C:\\WORK\\DIR.TMP\\RO\\.hid\\.h.tmp was deleted...\n"
            "C:\\WORK\\DIR.TMP\\RO\\.hid\\LNK\n"
            "C:\\WORK\\DIR.TMP\\RO\\.hid\\LNK\\link.tmp was deleted...\n"
            + drive_counts("C", 6, 6)
            + report_text(sum(sizes), sum(slack(size, cluster) for size in sizes)),
        )
        self.assertEqual(
            sorted(self.snapshot(c)),
            sorted(["WORK", "WORK/keep.txt", "WORK/DIR.TMP", "WORK/DIR.TMP/RO", "WORK/DIR.TMP/RO/.hid",
                    "WORK/DIR.TMP/RO/.hid/LNK", "WORK/DIR.TMP/RO/.hid/LNK/outdir",
                    "WORK/DIR.TMP/RO/.hid/LNK/fifo.tmp"]),
        )
        with open(victim, "rb") as file:
            self.assertEqual(file.read(), b"outside the drive")

    def test_two_drives_are_swept_in_order_and_the_start_is_put_back(self):
        c = self.drive("C")
        d = self.drive("D")
        self.make(os.path.join(c, "WORK", "x.tmp"))
        self.make(os.path.join(d, "y.tmp"))
        status, output = self.run_program("D:", "C:", cwd=os.path.join(c, "WORK"))
        self.assertEqual(status, 0)
        text = output.decode()
        self.assertLess(text.index("D:\\y.tmp was deleted"), text.index("C:\\WORK\\x.tmp was deleted"))
        self.assertIn(drive_counts("D", 1, 1), text)
        self.assertIn(drive_counts("C", 2, 1), text)

    def test_bad_command_lines_are_refused_and_nothing_is_deleted(self):
        c = self.drive("C")
        self.make(os.path.join(c, "A.TMP"))
        cases = [
            (["C"], NEED_LETTER),
            (["1:"], NEED_LETTER),
            (["CD"], NEED_COLON),
            (["/x"], NEED_COLON),
            (["C:"] * 30, TOO_MANY),
            (["-DP"], ONLY_DP),
            (["C:", "X:", "C:"], inaccessible_drive_output("X")),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments[:3]):
                # An unmapped drive gets a hint on standard error (see the hint tests).
                status, output, _ = self.run_program_with_errors(*arguments)
                self.assertEqual(status, 5)
                self.assertEqual(output.decode(), expected)
        self.assertTrue(os.path.exists(os.path.join(c, "A.TMP")))

    def test_a_drive_that_is_no_directory_does_not_exist(self):
        not_a_directory = self.make(os.path.join(self.top, "plain-file"))
        status, output, _ = self.run_program_with_errors("E:", "F:", env={"VOSKARIN_DRIVE_E": not_a_directory,
                                                                           "VOSKARIN_DRIVE_F": "relative/path"})
        self.assertEqual(status, 5)
        self.assertEqual(output.count(b"This drive is not accessible"), 2)

    def test_slack_follows_the_drive_cluster_size(self):
        c = self.drive("C")
        cluster = self.cluster("C")
        sizes = [1, cluster, cluster + 1, 3 * cluster - 7, 0]
        for index, size in enumerate(sizes):
            self.make(os.path.join(c, f"F{index}.TMP"), b"s" * size)
        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assertIn(report_text(sum(sizes), sum(slack(size, cluster) for size in sizes)).encode(), output)
        self.assertEqual(os.listdir(c), [])

    def test_names_are_shown_without_their_control_characters(self):
        c = self.drive("C")
        self.make(os.path.join(c, "a\x1b[2Jb\x07.tmp"))
        self.make(os.path.join(c.encode(), b"\xff\xfe.tmp"))
        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assertIn(b"C:\\a?[2Jb?.tmp was deleted...\n", output)
        self.assertIn(b"C:\\??.tmp was deleted...\n", output)
        self.assertEqual(os.listdir(c), [])

    def test_help_goes_to_the_screen_and_ends_at_the_end_of_input(self):
        status, output, errors = self.run_program_with_errors()
        self.assertEqual((status, output), (0, b""))
        self.assertIn(b"no drive was named", errors)


if __name__ == "__main__":
    unittest.main()
