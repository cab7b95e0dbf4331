"""Runs the built program on temporary directories mapped as drives.

Every drive a test maps is a directory it made under its own temporary
directory, and TMP and TEMP are only ever set to paths inside those; the
program never sees the real environment.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))

from voskarin import BINARY, ELAPSED, clean_environment  # noqa: E402


class DriveTestCase(unittest.TestCase):
    """A fresh temporary directory per test, with drives made inside it."""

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
        return clean_environment(self.drives, LC_ALL="C", **(env or {}))

    def run_program(self, *arguments, **options):
        """Returns (exit status, standard output bytes); standard error must stay empty."""
        status, output, errors = self.run_program_with_errors(*arguments, **options)
        self.assertEqual(errors, b"")
        return status, output

    def run_program_with_errors(self, *arguments, env=None, cwd=None, stdin=subprocess.DEVNULL, timeout=120,
                                prefix=(), preexec_fn=None, binary=BINARY):
        """Returns (exit status, standard output bytes, standard error bytes)."""
        result = subprocess.run(
            [*prefix, binary, *arguments],
            env=self.environment(env),
            preexec_fn=preexec_fn,
            cwd=cwd or self.top,
            stdin=stdin,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )
        self.assertGreaterEqual(result.returncode, 0, "ended by a signal")
        return result.returncode, result.stdout, result.stderr

    def assert_run_output(self, output, expected_before_elapsed):
        """Standard output byte for byte; the elapsed time only has to be short."""
        text = output.decode("latin-1")
        match = ELAPSED.search(text)
        self.assertIsNotNone(match, output)
        self.assertEqual(match.group(1), "0")
        self.assertLessEqual(int(match.group(2)), 10)
        self.assertEqual(text[: match.start()], expected_before_elapsed)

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
