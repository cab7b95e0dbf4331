"""The edges of a run: scarce memory, standard output that fails and a
small stack (signals are in signal_edges_test.py). Whatever happens, every
line written names a file that is gone, and a run that goes on reports
every file it deletes."""

import errno
import json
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



FAILED_OUTPUT = re.compile(rb"voskarin: standard output could not be written: (.+); nothing more was deleted; "
                           rb"the (\d+) deletions not reported there follow\n")


def deleted_in(lines, json_form):
    """The files that whole lines or records say were deleted, as paths
    below the drive; a line cut short says nothing."""
    if not json_form:
        return [match.group(1).decode().replace("\\", "/") for match in DELETED_LINE.finditer(lines)]
    told = []
    for line in lines.split(b"\n")[:-1]:
        record = json.loads(line)
        if record["type"] == "file":
            told.append(record["dos_path"][3:].replace("\\", "/"))
    return told


class FailedOutputTest(EndingsTestCase):
    """At the first write of standard output that fails, the sweep deletes
    nothing more, says so in one line on standard error, and ends with 74
    (or by SIGXFSZ past the file-size limit): every deletion standard
    output did not take whole follows that line, in the report's form."""

    def test_output_that_fails_stops_the_sweep_and_each_deletion_keeps_its_record(self):
        def closed_pipe(run):
            run.stdout.readline()
            run.stdout.close()

        def past_the_size_limit(ignore_the_signal):
            def limit():
                without_core_files()
                if ignore_the_signal:
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
            return limit

        written = os.path.join(self.top, "written")
        cases = [
            ("a full disk", errno.ENOSPC, "/dev/full", without_core_files, None, OUTPUT_FAILED),
            ("a closed pipe", errno.EPIPE, None, without_core_files, closed_pipe, OUTPUT_FAILED),
            ("a file at its size limit", errno.EFBIG, written, past_the_size_limit(True), None, OUTPUT_FAILED),
            ("the size limit's signal", errno.EFBIG, written, past_the_size_limit(False), None, -signal.SIGXFSZ),
        ]
        for jobs in (1, 8):
            for form in ([], ["--json"]):
                for case, error, output_path, preexec_fn, reader, status in cases:
                    with self.subTest(jobs=jobs, form=form, output=case):
                        subprocess.run(["rm", "-rf", os.path.join(self.top, "drive_c")], check=True)
                        before = self.tree(600, 20, 100)[1]
                        stdout = open(output_path, "wb") if output_path else subprocess.PIPE
                        run = self.start(*form, f"--jobs={jobs}", "C:", stdout=stdout, preexec_fn=preexec_fn)
                        if reader is not None:
                            reader(run)
                        else:
                            stdout.close()
                        errors = run.stderr.read()
                        run.wait(timeout=60)
                        run.stderr.close()
                        self.assertEqual(run.returncode, status)
                        failed = FAILED_OUTPUT.match(errors)
                        self.assertIsNotNone(failed, errors[:300])
                        self.assertEqual(failed.group(1), os.strerror(error).encode())
                        following = errors[failed.end():]
                        self.assertEqual(following.count(b"\n"), int(failed.group(2)))
                        self.assertTrue(following == b"" or following.endswith(b"\n"))
                        diverted = deleted_in(following, bool(form))
                        self.assertEqual(len(diverted), int(failed.group(2)))
                        self.assertEqual(len(set(diverted)), len(diverted))
                        gone = before - files_below(self.drives["C"])
                        self.assertLessEqual(set(diverted), gone)
                        if output_path == written:
                            with open(written, "rb") as file:
                                whole = deleted_in(file.read().rsplit(b"\n", 1)[0] + b"\n", bool(form))
                            self.assertEqual(set(whole) & set(diverted), set())
                            self.assertEqual(set(whole) | set(diverted), gone)
                        elif output_path is not None:
                            self.assertEqual(set(diverted), gone)
                        self.assertGreater(len(before) - len(gone), len(before) // 10)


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
