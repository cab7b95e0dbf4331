"""The edges of a run: scarce memory, standard output that fails and a
small stack (signals are in signal_edges_test.py). Whatever happens, every
line written names a file that is gone, and a run that goes on reports
every file it deletes."""

import errno
import os
import re
import resource
import signal
import subprocess
import unittest

from harness import DriveTestCase, smallest_address_space, without_core_files
from voskarin import BINARY, clean_environment

OUTPUT_FAILED = 74
DELETED_LINE = re.compile(rb"^C:\\(.*) was deleted\.\.\.$", re.MULTILINE)



def make_tree(root, directories, files, name_length=8):
    """`directories` directories of `files` *.TMP files each."""
    for index in range(directories):
        path = os.path.join(root, f"d{index:04}")
        os.makedirs(path)
        descriptor = os.open(path, os.O_RDONLY)
        for number in range(files):
            name = f"{number:06}".ljust(name_length, "x") + ".tmp"
            os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor))
        os.close(descriptor)


def files_below(root):
    return {os.path.relpath(os.path.join(directory, name), root)
            for directory, _, names in os.walk(root) for name in names}


def reported(output):
    """The files the lines written say were deleted, as paths below the drive."""
    return {match.group(1).decode().replace("\\", "/") for match in DELETED_LINE.finditer(output)}


class EndingsTestCase(DriveTestCase):
    def tree(self, directories, files, name_length=8):
        c = self.drive("C")
        make_tree(c, directories, files, name_length)
        return c, files_below(c)

    def start(self, *arguments, stdout, preexec_fn=without_core_files):
        return subprocess.Popen([BINARY, *arguments], env=clean_environment(self.drives, LC_ALL="C"), cwd=self.top,
                                stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=preexec_fn)

    def assert_lines_name_files_gone(self, before, output, every_deletion_reported=False):
        gone = before - files_below(self.drives["C"])
        lines = reported(output)
        self.assertLessEqual(lines, gone)
        if every_deletion_reported:
            self.assertEqual(gone - lines, set())
        return gone


class ScarceMemoryTest(EndingsTestCase):
    """Short of memory at any point, a run with workers is not aborted, and
    every file it deletes has its line."""

    def test_every_deletion_is_reported_at_any_address_space(self):
        baseline = smallest_address_space(self.drive("E"))
        for jobs in (2, 8, 1024):
            for above in (1, 4, 16, 64, 150, 250):
                with self.subTest(jobs=jobs, mib_above_an_empty_run=above):
                    self.drives.clear()
                    subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                    before = self.tree(40, 100, 120)[1]
                    limit = baseline + above * 1024 * 1024

                    def small_address_space():
                        without_core_files()
                        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                    run = self.start(f"--jobs={jobs}", "C:", stdout=subprocess.PIPE, preexec_fn=small_address_space)
                    output, errors = run.communicate(timeout=60)
                    self.assertEqual((run.returncode, errors), (0, b""))
                    gone = self.assert_lines_name_files_gone(before, output, every_deletion_reported=True)
                    self.assertIn(f"Number of .TMP files deleted: {len(gone)}\n".encode(), output)
                    # What is left is warned about.
                    if gone != before:
                        self.assertIn(b"WARNING... ", output)



class FailedOutputTest(EndingsTestCase):
    """At the first write of standard output that fails, the sweep deletes
    nothing more, says so in one line on standard error and ends with 74."""

    def test_output_that_fails_stops_the_sweep(self):
        def closed_pipe(run):
            run.stdout.readline()
            run.stdout.close()
            return b""

        def past_the_size_limit():
            without_core_files()
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))

        written = os.path.join(self.top, "written")
        cases = [
            ("a full disk", errno.ENOSPC, lambda: open("/dev/full", "wb"), without_core_files, None),
            ("a closed pipe", errno.EPIPE, lambda: subprocess.PIPE, without_core_files, closed_pipe),
            ("a file at its size limit", errno.EFBIG, lambda: open(written, "wb"), past_the_size_limit, None),
        ]
        for jobs in (1, 8):
            for case, error, output_to, preexec_fn, reader in cases:
                with self.subTest(jobs=jobs, output=case):
                    subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                    before = self.tree(600, 20, 100)[1]
                    stdout = output_to()
                    run = self.start(f"--jobs={jobs}", "C:", stdout=stdout, preexec_fn=preexec_fn)
                    if reader is not None:
                        reader(run)
                    else:
                        stdout.close()
                    errors = run.stderr.read()
                    run.wait(timeout=60)
                    run.stderr.close()
                    self.assertEqual(run.returncode, OUTPUT_FAILED)
                    self.assertEqual(errors.count(b"\n"), 1, errors)
                    self.assertTrue(errors.startswith(b"voskarin: "), errors)
                    self.assertIn(os.strerror(error).encode(), errors)
                    if case == "a file at its size limit":
                        with open(written, "rb") as file:
                            self.assert_lines_name_files_gone(before, file.read())
                    left = files_below(self.drives["C"])
                    self.assertGreater(len(left), len(before) // 10)


    def test_help_and_the_version_to_a_full_disk_say_only_that(self):
        """Nothing was to be deleted, so the line says no more than that
        the output failed."""
        for option in ("--help", "--version"):
            with self.subTest(option=option):
                with open("/dev/full", "wb") as full:
                    run = self.start(option, stdout=full)
                    _, errors = run.communicate(timeout=60)
                self.assertEqual(run.returncode, OUTPUT_FAILED)
                self.assertEqual(errors, f"voskarin: standard output could not be written: "
                                         f"{os.strerror(errno.ENOSPC)}\n".encode())

class SmallStackTest(EndingsTestCase):
    def test_a_stack_too_small_is_refused_before_anything_is_done(self):
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                before = self.tree(2, 3)[1] if jobs == 1 else files_below(self.drives["C"])

                def small_stack():
                    without_core_files()
                    resource.setrlimit(resource.RLIMIT_STACK, (20 * 1024, 20 * 1024))

                run = self.start(f"--jobs={jobs}", "C:", stdout=subprocess.PIPE, preexec_fn=small_stack)
                output, errors = run.communicate(timeout=60)
                self.assertEqual((run.returncode, output), (255, b""))
                self.assertEqual(errors.count(b"\n"), 1, errors)
                self.assertTrue(errors.startswith(b"voskarin: "), errors)
                self.assertEqual(files_below(self.drives["C"]), before)


if __name__ == "__main__":
    unittest.main()
