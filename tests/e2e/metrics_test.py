"""--metrics=FILE: the run's figures in the Prometheus text format, in a
file replaced whole at the end of every run, failed runs included."""

import os
import re
import shutil
import subprocess
import unittest

from harness import DriveTestCase

IS_ROOT = os.geteuid() == 0


def samples(text):
    """{(name, labels): value} of every sample line."""
    found = {}
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        match = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        found[(match.group(1), match.group(2) or "")] = float(match.group(3))
    return found


class MetricsTest(DriveTestCase):
    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.folder = os.path.join(self.top, "textfile")
        os.mkdir(self.folder)
        self.metrics = os.path.join(self.folder, "voskarin.prom")

    def read(self):
        with open(self.metrics) as file:
            return file.read()

    def check_format(self, text):
        if shutil.which("promtool"):
            result = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_run_is_counted_by_drive_and_the_last_success_is_kept_through_a_failed_run(self):
        self.make(os.path.join(self.c, "a", "one.tmp"), b"12345")
        self.make(os.path.join(self.c, "two.TMP"), b"")
        status, output, errors = self.run_program_with_errors(f"--metrics={self.metrics}", "C:")
        self.assertEqual((status, errors), (0, b""))
        text = self.read()
        self.check_format(text)
        figures = samples(text)
        cluster = self.cluster("C")
        self.assertEqual(figures[("voskarin_files_deleted", 'drive="C"')], 2)
        self.assertEqual(figures[("voskarin_reclaimed_bytes", 'drive="C"')], 5)
        self.assertEqual(figures[("voskarin_slack_reclaimed_bytes", 'drive="C"')], cluster - 5)
        self.assertEqual(figures[("voskarin_directories_searched", 'drive="C"')], 2)
        self.assertEqual(figures[("voskarin_exit_status", "")], 0)
        ended = figures[("voskarin_run_timestamp_seconds", "")]
        self.assertEqual(figures[("voskarin_last_success_timestamp_seconds", "")], ended)

        # A drive that is not mapped fails the run (status 5): its figures
        # replace the file's, and the last success stays as it was.
        status, _, _ = self.run_program_with_errors(f"--metrics={self.metrics}", "Q:")
        self.assertEqual(status, 5)
        figures = samples(self.read())
        self.check_format(self.read())
        self.assertEqual(figures[("voskarin_exit_status", "")], 5)
        self.assertEqual(figures[("voskarin_last_success_timestamp_seconds", "")], ended)
        self.assertEqual(os.listdir(self.folder), ["voskarin.prom"])

    @unittest.skipUnless(IS_ROOT, "needs another user to run as")
    def test_files_and_directories_left_are_counted_by_reason(self):
        self.make(os.path.join(self.c, "locked", "x.tmp"))
        self.make(os.path.join(self.c, "closed", "y.tmp"))
        os.chmod(os.path.join(self.c, "locked"), 0o555)
        os.chmod(os.path.join(self.c, "closed"), 0o000)
        os.chmod(self.top, 0o777)
        os.chmod(self.folder, 0o777)

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        status, _, _ = self.run_program_with_errors(f"--metrics={self.metrics}", "--strict", "C:",
                                                    preexec_fn=as_nobody, binary=self.binary_for_nobody())
        self.assertEqual(status, 3)
        text = self.read()
        self.check_format(text)
        figures = samples(text)
        self.assertEqual(figures[("voskarin_files_left", 'drive="C",reason="Permission denied"')], 1)
        self.assertEqual(figures[("voskarin_directories_left", 'drive="C",reason="Permission denied"')], 1)
        self.assertEqual(figures[("voskarin_exit_status", "")], 3)
        self.assertNotIn(("voskarin_last_success_timestamp_seconds", ""), figures)

    def test_a_rules_run_is_counted_by_rule(self):
        tree = os.path.join(self.top, "tree")
        self.make(os.path.join(tree, "old.tmp"), b"123")
        rules = self.make(os.path.join(self.top, "a.rules"), f'{tree}  match=*.tmp\n')
        status, _, errors = self.run_program_with_errors(f"--rules={rules}", f"--metrics={self.metrics}")
        self.assertEqual((status, errors), (0, b""))
        text = self.read()
        self.check_format(text)
        self.assertEqual(samples(text)[("voskarin_files_deleted", f'rule="{rules}:1",tree="{tree}"')], 1)

    def test_a_file_that_cannot_be_written_is_told_and_the_status_kept(self):
        self.make(os.path.join(self.c, "x.tmp"))
        missing = os.path.join(self.top, "missing", "voskarin.prom")
        status, output, errors = self.run_program_with_errors(f"--metrics={missing}", "C:")
        self.assertEqual(status, 0)
        self.assertEqual(errors.decode(), f"voskarin: the metrics could not be written to {missing}: "
                                          "No such file or directory\n")


if __name__ == "__main__":
    unittest.main()
