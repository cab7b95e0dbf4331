"""-onceaday with its state file in the root of a temporary drive C."""

import os
import struct
import time
import unittest

from harness import DriveTestCase
from voskarin import NOT_DUE, state_error


class OnceADayTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.state = os.path.join(self.c, "VOSKARIN.DAT")

    def write_stamp(self, seconds_ago, mode=None):
        stamp = int(time.time()) - seconds_ago
        self.make(self.state, struct.pack("<I", stamp), mode=mode)

    def test_first_use_writes_the_time_in_four_bytes_and_a_second_run_is_refused(self):
        before = int(time.time())
        status, _ = self.run_program("-onceaday", "C:")
        self.assertEqual(status, 0)
        with open(self.state, "rb") as file:
            content = file.read()
        self.assertEqual(len(content), 4)
        self.assertLessEqual(abs(struct.unpack("<I", content)[0] - before), 5)

        started = time.monotonic()
        status, output = self.run_program("-onceaday", "C:")
        waited = time.monotonic() - started
        self.assertEqual(status, 10)
        self.assertTrue(output.startswith(NOT_DUE.encode()), output)
        # Within the same second a whole day is left, which shows as 0.
        self.assertRegex(
            output.decode(),
            r"\n              ( 0 hour\(s\)  0 min\(s\)  0|23 hour\(s\) 59 min\(s\) [ 0-9]\d) sec\(s\) until next run...\n$",
        )
        # A two-second pause, with room for a slow machine.
        self.assertGreater(waited, 1.0)
        self.assertLess(waited, 6.0)

    def test_state_file_failures(self):
        no_c = self.drive("D")
        del self.drives["C"]
        status, output, _ = self.run_program_with_errors("-onceaday", "D:")
        self.assertEqual((status, output), (10, state_error(103).encode()))
        self.drives["C"] = self.c

        os.makedirs(self.state)
        status, output = self.run_program("-onceaday", "D:")
        self.assertEqual((status, output), (10, state_error(104).encode()))
        os.rmdir(self.state)
        self.assertTrue(os.path.isdir(no_c))

    def test_a_read_only_state_file_is_kept_until_the_run_is_due(self):
        self.write_stamp(3600, mode=0o444)
        status, output = self.run_program("-onceaday")
        self.assertEqual(status, 10)
        self.assertTrue(output.startswith(NOT_DUE.encode()))

        self.write_stamp(90000, mode=0o444)
        with open(self.state, "rb") as file:
            before = file.read()
        status, output = self.run_program("-onceaday", "C:")
        self.assertEqual((status, output), (10, state_error(105).encode()))
        with open(self.state, "rb") as file:
            self.assertEqual(file.read(), before)

    def test_a_link_at_the_state_file_path_is_never_followed(self):
        victim = self.make(os.path.join(self.outside(), "precious"), b"must survive")
        os.symlink(victim, self.state)
        status, output = self.run_program("-onceaday", "C:")
        self.assertEqual((status, output), (10, state_error(104).encode()))
        with open(victim, "rb") as file:
            self.assertEqual(file.read(), b"must survive")
        self.assertTrue(os.path.islink(self.state))

    def test_the_state_file_is_its_owners_alone_whatever_the_umask(self):
        status, _ = self.run_program("-onceaday", "C:", preexec_fn=lambda: os.umask(0))
        self.assertEqual(status, 0)
        self.assertEqual(os.stat(self.state).st_mode & 0o777, 0o600)

    def test_a_state_file_others_may_write_cannot_be_opened(self):
        for mode in (0o620, 0o602, 0o666):
            for seconds_ago in (3600, 90000):
                with self.subTest(mode=oct(mode), seconds_ago=seconds_ago):
                    self.write_stamp(seconds_ago, mode=mode)
                    with open(self.state, "rb") as file:
                        before = file.read()
                    status, output = self.run_program("-onceaday", "C:")
                    self.assertEqual((status, output), (10, state_error(104).encode()))
                    with open(self.state, "rb") as file:
                        self.assertEqual(file.read(), before)

    def test_a_longer_file_is_rewritten_to_exactly_four_bytes(self):
        stamp = int(time.time()) - 100000
        self.make(self.state, struct.pack("<I", stamp) + b"trailing bytes")
        status, _ = self.run_program("C:", "-onceaday")
        self.assertEqual(status, 0)
        self.assertEqual(os.path.getsize(self.state), 4)


if __name__ == "__main__":
    unittest.main()
