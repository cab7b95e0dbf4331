"""--older-than: a file goes only when the newest of its access,
modification and status-change times is at least AGE old; a younger one
is left and not counted."""

import os
import time
import unittest

from harness import DriveTestCase

DAY = 86400
# The program runs 30 days ahead, so every file's status change (made now,
# and never to be set back) is 30 days old to it; access and modification
# times are then set around the age asked for.
AHEAD = 30 * DAY
FAKED = ("faketime", "-f", f"+{AHEAD}s")
BAD_AGE = "voskarin: invalid age '{}' for --older-than: a number and a unit s, m, h, d or w, such as 30m or 7d\n"


class OlderThanTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.temp = os.path.join(self.c, "TEMP")

    def aged(self, path, access_age, modify_age, now):
        self.make(path, b"x" * 10)
        os.utime(path, (now - access_age, now - modify_age))

    def run_faked(self, *arguments, env=None):
        return self.run_program(*arguments, prefix=FAKED, env={"NO_FAKE_STAT": "1", **(env or {})})

    def test_ages_around_the_threshold(self):
        week = 7 * DAY
        # (name, access age, modification age, deleted with --older-than=7d)
        cases = [
            ("OLD.TMP", week + 60, week + 60, True),
            ("JUSTOLD.TMP", week + 2, week + 5, True),
            ("YOUNG.TMP", week - 60, week - 60, False),
            ("READ.TMP", 3600, 20 * DAY, False),
            ("WRITTEN.TMP", 20 * DAY, 3600, False),
            ("FUTURE.TMP", -DAY, -DAY, False),
        ]
        for spelling in ("7d", "1w", "168h", "10080m", "604800s"):
            with self.subTest(age=spelling):
                now = time.time() + AHEAD
                for name, access_age, modify_age, _ in cases:
                    self.aged(os.path.join(self.c, "SUB", name), access_age, modify_age, now)
                    self.aged(os.path.join(self.temp, name.replace(".TMP", ".DAT")), access_age, modify_age, now)
                status, output = self.run_faked(f"--older-than={spelling}", "-envdel", "C:",
                                                env={"TMP": "C:\\TEMP"})
                self.assertEqual(status, 0)
                old = [name for name, _, _, deleted in cases if deleted]
                young = sorted(name for name, _, _, deleted in cases if not deleted)
                deleted_lines = sorted(line for line in output.decode().splitlines() if "was deleted" in line)
                self.assertEqual(deleted_lines, sorted([f"C:\\SUB\\{name} was deleted..." for name in old] +
                                                       [f"C:\\TEMP\\{name.replace('.TMP', '.DAT')} was deleted..."
                                                        for name in old]))
                self.assertIn(f"Number of .TMP files deleted: {len(old)}\n".encode(), output)
                self.assertIn(f"Number of *.* files deleted: {len(old)}\n".encode(), output)
                self.assertIn(f"reclaimed from deleted files ==> {20 * len(old):>14}\n".encode(), output)
                self.assertEqual(sorted(os.listdir(os.path.join(self.c, "SUB"))), young)
                self.assertEqual(len(os.listdir(self.temp)), len(young))

    def test_a_recent_status_change_spares_a_file_with_old_times(self):
        path = os.path.join(self.c, "A.TMP")
        self.aged(path, 10 * DAY, 10 * DAY, time.time())
        status, output = self.run_program("--older-than=1h", "C:")
        self.assertEqual(status, 0)
        self.assertIn(b"Number of .TMP files deleted: 0\n", output)
        self.assertTrue(os.path.exists(path))
        status, output = self.run_program("--older-than", "0s", "C:")
        self.assertIn(b"C:\\A.TMP was deleted...\n", output)

    def test_a_bad_age_is_a_usage_error_before_anything_is_done(self):
        path = self.make(os.path.join(self.c, "A.TMP"))
        state = os.path.join(self.c, "VOSKARIN.DAT")
        for age in ("", "7", "d", "7x", "7D", "7 d", "-7d", "+7d", "1.5h", "7dd", "9" * 30 + "s"):
            with self.subTest(age=age):
                status, output, errors = self.run_program_with_errors("-onceaday", "C:", f"--older-than={age}")
                self.assertEqual((status, output), (5, b""))
                self.assertEqual(errors.decode(), BAD_AGE.format(age) + "Try 'voskarin --help' for more information.\n")
        status, output, errors = self.run_program_with_errors("C:", "--older-than")
        self.assertEqual((status, output), (5, b""))
        self.assertTrue(errors.startswith(b"voskarin: option '--older-than' requires a value\n"))
        self.assertTrue(os.path.exists(path))
        self.assertFalse(os.path.exists(state))

    def test_age_by_reads_the_age_from_the_time_it_names(self):
        # (access age, modification age): a read keeps a file alive only
        # by its access time, a write only by its modification time.
        now = time.time() + AHEAD
        cases = {"READ.TMP": (3600, 20 * DAY), "WRITTEN.TMP": (20 * DAY, 3600), "OLD.TMP": (20 * DAY, 20 * DAY)}
        expected = {"mtime": {"READ.TMP", "OLD.TMP"}, "atime": {"WRITTEN.TMP", "OLD.TMP"},
                    "ctime": set(cases), "newest": {"OLD.TMP"}}
        for basis, deleted in expected.items():
            with self.subTest(age_by=basis):
                for name, (access_age, modify_age) in cases.items():
                    self.aged(os.path.join(self.c, name), access_age, modify_age, now)
                status, output = self.run_faked("--older-than=7d", f"--age-by={basis}", "C:")
                self.assertEqual(status, 0)
                gone = {name for name in cases if not os.path.exists(os.path.join(self.c, name))}
                self.assertEqual(gone, deleted)
        for arguments, error in ((["--age-by=mtime"], "--age-by says which time --older-than reads"),
                                 (["--older-than=1d", "--age-by=birth"], "invalid time 'birth' for --age-by")):
            with self.subTest(arguments=arguments):
                status, output, errors = self.run_program_with_errors(*arguments, "C:")
                self.assertEqual((status, output), (5, b""))
                self.assertIn(error.encode(), errors)


if __name__ == "__main__":
    unittest.main()
