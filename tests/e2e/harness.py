"""Runs the built program on temporary directories mapped as drives.

Every drive a test maps is a directory it made under its own temporary
directory, and TMP and TEMP are only ever set to paths inside those; the
program never sees the real environment.
"""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

BINARY = os.path.abspath(os.environ.get("VOSKARIN_BINARY", "build/voskarin"))

ELAPSED = re.compile(rb"\nVOSKARIN Elapsed runtime: (-?\d+) minute\(s\) (-?\d+) second\(s\)\n\n\n$")


def with_commas(value):
    return f"{value:,}"


def report_text(bytes_deleted, slack_bytes):
    """The summary lines of the run report, as the program lines them up."""
    if bytes_deleted == 0:
        return ""
    total = (bytes_deleted + slack_bytes) % 2**32
    return (
        f"Size of file bytes reclaimed from deleted files ==> {with_commas(bytes_deleted):>14}\n"
        f"Size of reclaimed disk slack space ===============> {with_commas(slack_bytes):>14} +\n"
        f"{'':51}{'-' * (len(with_commas(total)) + 1):>15}\n"
        f"Total disk space now made available ==============> {with_commas(total):>14}\n"
    )


def slack(size, cluster):
    return (cluster - size % cluster) % cluster


# Numbers of sweep workers whose runs must write the same and leave the
# same trees; the last one's run is the one a test sees.
JOB_COUNTS = (1, 2, 8)


def without_elapsed(output):
    match = ELAPSED.search(output)
    return output if match is None else output[: match.start()]


class DriveTestCase(unittest.TestCase):
    """A fresh temporary directory per test, with drives made inside it.
    With compare_job_counts set, each plain run of the program is made at
    every count of JOB_COUNTS, the earlier ones on copies of the test's
    directory, and all must write the same and leave the same trees."""

    compare_job_counts = False

    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="voskarin-e2e-")
        self.addCleanup(self._remove_top)
        self.drives = {}
        self.made_immutable = False

    def _remove_top(self):
        # Trees here can be deeper than Python's recursion and than PATH_MAX.
        if self.made_immutable:
            subprocess.run(["chattr", "-R", "-f", "-i", self.top], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["chmod", "-R", "u+rwx", self.top], stderr=subprocess.DEVNULL, check=False)
        subprocess.run(["rm", "-rf", self.top], check=False)

    def drive(self, letter):
        path = os.path.join(self.top, "drive_" + letter.lower())
        os.makedirs(path, exist_ok=True)
        self.drives[letter.upper()] = path
        return path

    def outside(self):
        """A directory beside the drives that no drive maps."""
        path = os.path.join(self.top, "outside")
        os.makedirs(path, exist_ok=True)
        return path

    def make(self, path, content=b"", mode=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(content if isinstance(content, bytes) else content.encode())
        if mode is not None:
            os.chmod(path, mode)
        return path

    def cluster(self, letter):
        return os.statvfs(self.drives[letter.upper()]).f_frsize

    def environment(self, env=None):
        """A clean environment with only this test's drives in it."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        for letter, path in self.drives.items():
            environment["VOSKARIN_DRIVE_" + letter] = path
        environment.update(env or {})
        return environment

    def run_program(self, *arguments, env=None, cwd=None, stdin=subprocess.DEVNULL, timeout=120, prefix=(),
                    preexec_fn=None, binary=BINARY):
        """Returns (exit status, standard output bytes)."""
        plain = not prefix and binary == BINARY and stdin == subprocess.DEVNULL
        if not (self.compare_job_counts and plain):
            return self._run_once([*prefix, binary, *arguments], self.environment(env), cwd or self.top, stdin,
                                  timeout, preexec_fn)
        outcomes = []
        for jobs in JOB_COUNTS:
            last = jobs == JOB_COUNTS[-1]
            top = self.top if last else self._copy_of_top(jobs)
            environment = {name: value.replace(self.top, top) for name, value in self.environment(env).items()}
            status, output = self._run_once([binary, f"--jobs={jobs}", *arguments], environment,
                                            (cwd or self.top).replace(self.top, top), stdin, timeout, preexec_fn)
            shown = without_elapsed(output).replace(top.encode(), self.top.encode())
            outcomes.append((jobs, status, shown, self.snapshot(top)))
            if not last:
                subprocess.run(["rm", "-rf", top], check=False)
        for jobs, *outcome in outcomes[:-1]:
            self.assertEqual(tuple(outcome), outcomes[-1][1:], f"--jobs={jobs} against --jobs={JOB_COUNTS[-1]}")
        return status, output

    def _copy_of_top(self, jobs):
        copy = f"{self.top}.jobs{jobs}"
        subprocess.run(["cp", "-a", self.top, copy], check=True)
        return copy

    def _run_once(self, argv, environment, cwd, stdin, timeout, preexec_fn):
        result = subprocess.run(argv, env=environment, preexec_fn=preexec_fn, cwd=cwd, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        self.assertGreaterEqual(result.returncode, 0, "ended by a signal")
        self.assertEqual(result.stderr, b"")
        return result.returncode, result.stdout

    def assert_run_output(self, output, expected_before_elapsed):
        """Standard output byte for byte; the elapsed time only has to be short."""
        match = ELAPSED.search(output)
        self.assertIsNotNone(match, output)
        self.assertEqual(match.group(1), b"0")
        self.assertLessEqual(int(match.group(2)), 10)
        self.assertEqual(output[: match.start()].decode("latin-1"), expected_before_elapsed)

    def snapshot(self, root):
        """Every entry below root with its kind, size and content."""
        entries = {}
        for directory, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(directory, name)
                status = os.lstat(path)
                if stat.S_ISREG(status.st_mode):
                    with open(path, "rb") as file:
                        entries[os.path.relpath(path, root)] = ("file", file.read())
                elif stat.S_ISLNK(status.st_mode):
                    entries[os.path.relpath(path, root)] = ("link", os.readlink(path))
                else:
                    entries[os.path.relpath(path, root)] = (stat.S_IFMT(status.st_mode), b"")
        return entries
