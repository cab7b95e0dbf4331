"""Runs the built program on temporary directories mapped as drives.

Every drive a test maps is a directory it made under its own temporary
directory, and TMP and TEMP are only ever set to paths inside those; the
program never sees the real environment.
"""

import contextlib
import glob
import os
import resource
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shared"))

from voskarin import BINARY, ELAPSED, check_reasons, clean_environment  # noqa: E402


# Numbers of sweep workers whose runs must write the same and leave the
# same trees; the last one's run is the one a test sees.
JOB_COUNTS = (1, 2, 8)


def without_elapsed(output):
    match = ELAPSED.search(output.decode("latin-1"))
    return output if match is None else output[: match.start()]


def without_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def smallest_address_space(empty_drive):
    """The least address space in which the program sweeps an empty
    drive, to the nearest 64 KiB."""
    low, high = 1 << 20, 64 << 20
    while high - low > 64 * 1024:
        middle = (low + high) // 2
        result = subprocess.run([BINARY, "E:"], env=clean_environment({"E": empty_drive}), stdin=subprocess.DEVNULL,
                                capture_output=True,
                                preexec_fn=lambda: (without_core_files(),
                                                    resource.setrlimit(resource.RLIMIT_AS, (middle, middle))))
        low, high = (low, middle) if result.returncode == 0 else (middle, high)
    return high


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

    def binary_for_nobody(self):
        """A copy of the program that an unprivileged user may execute,
        wherever the checkout lies (one below a private directory too)."""
        binary = os.path.join(self.top, "voskarin")
        if not os.path.exists(binary):
            shutil.copy(BINARY, binary)
            os.chmod(binary, 0o755)
        return binary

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
        """Returns (exit status, standard output bytes); standard error holds
        only the reason of each warning."""
        status, output, errors = self.run_program_with_errors(*arguments, **options)
        self.assertEqual(check_reasons(self, output, errors), b"")
        return status, output

    def run_program_with_errors(self, *arguments, env=None, cwd=None, stdin=subprocess.DEVNULL, timeout=120,
                                prefix=(), preexec_fn=None, binary=BINARY):
        """Returns (exit status, standard output bytes, standard error bytes)."""
        plain = not prefix and binary == BINARY and stdin == subprocess.DEVNULL
        if not (self.compare_job_counts and plain):
            return self._run_once([*prefix, binary, *arguments], self.environment(env), cwd or self.top, stdin,
                                  timeout, preexec_fn)
        outcomes = []
        for jobs in JOB_COUNTS:
            last = jobs == JOB_COUNTS[-1]
            top = self.top if last else self._copy_of_top(jobs)
            environment = {name: value.replace(self.top, top) for name, value in self.environment(env).items()}
            status, output, errors = self._run_once([binary, f"--jobs={jobs}", *arguments], environment,
                                                    (cwd or self.top).replace(self.top, top), stdin, timeout,
                                                    preexec_fn)
            shown = without_elapsed(output).replace(top.encode(), self.top.encode())
            hints = errors.replace(top.encode(), self.top.encode())
            outcomes.append((jobs, status, shown, hints, self.snapshot(top)))
            if not last:
                subprocess.run(["rm", "-rf", top], check=False)
        last = outcomes[-1]
        for outcome in outcomes[:-1]:
            against = f"--jobs={outcome[0]} against --jobs={last[0]}"
            # Part by part, bytes and sets, so that a difference is told
            # without a diff of long texts.
            for part, (mine, theirs) in enumerate(zip(outcome[1:4], last[1:4])):
                self.assertTrue(mine == theirs, f"{against}, {('status', 'output', 'errors')[part]}:\n"
                                f"{mine!r}\n{theirs!r}")
            self.assertEqual(set(outcome[4].items()) ^ set(last[4].items()), set(), against)
        return status, output, errors

    def _copy_of_top(self, jobs):
        copy = f"{self.top}.jobs{jobs}"
        subprocess.run(["cp", "-a", self.top, copy], check=True)
        return copy

    def _run_once(self, argv, environment, cwd, stdin, timeout, preexec_fn):
        result = subprocess.run(argv, env=environment, preexec_fn=preexec_fn, cwd=cwd, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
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


# The system calls a test holds the program at, by their numbers on
# x86-64, as /proc shows the call a thread is stopped in.
CALL_NUMBERS = {"write": 1, "rt_sigtimedwait": 128, "getdents64": 217, "openat": 257, "newfstatat": 262, "unlinkat": 263, "fchmodat": 268,
                "openat2": 437,
                "fchmodat2": 452}


def in_call(task, calls, naming=None):
    """Whether the thread whose /proc file of its call is `task` is in one
    of `calls`, its path argument (the second) `naming` when given."""
    with contextlib.suppress(OSError, IndexError, ValueError):
        with open(task) as file:
            call = file.read().split()
        if call[0] not in {str(CALL_NUMBERS[name]) for name in calls}:
            return False
        if naming is None:
            return True
        with open(os.path.join(os.path.dirname(task), "mem"), "rb") as memory:
            memory.seek(int(call[2], 16))
            return memory.read(256).split(b"\0")[0] == os.fsencode(naming)
    return False


class HoldsTracedRuns:
    """Runs of the program under strace, held at a system call: each test
    waits until the program is held there, never for a fixed time."""

    def wait_until_held(self, tracer, *calls, threads=1, naming=None):
        """Waits until `threads` threads of the program strace runs are
        held, each as it enters one of `calls` (naming the entry `naming`,
        when given: strace stops a moment at every call it traces, the
        ones it does not hold too); returns the /proc file of the call of
        the first."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.assertIsNone(tracer.poll(), "the program ended before it was held")
            held = [task for task in self.tasks_traced_by(tracer) if in_call(task, calls, naming)]
            if len(held) >= threads:
                return held[0]
            time.sleep(0.005)
        self.fail(f"the program was never held at {calls}")

    def assert_still_held(self, task, *calls, naming=None):
        """The thread is still held where wait_until_held found it, so
        what the test did meanwhile came before the call went on."""
        self.assertTrue(in_call(task, calls, naming), "the hold ended too soon")

    def program_traced_by(self, tracer):
        """The process strace runs, once it has started it."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with contextlib.suppress(OSError, IndexError):
                with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as file:
                    return int(file.read().split()[0])
            time.sleep(0.005)
        self.fail("strace never started the program")

    @staticmethod
    def tasks_traced_by(tracer):
        for children in glob.glob(f"/proc/{tracer.pid}/task/*/children"):
            with contextlib.suppress(OSError):
                with open(children) as file:
                    for child in file.read().split():
                        yield from glob.glob(f"/proc/{child}/task/*/syscall")


def wait_for(test, condition, what):
    """Waits until `condition()` holds, looking every few milliseconds."""
    deadline = time.monotonic() + 60
    while not condition():
        if time.monotonic() > deadline:
            test.fail(f"never: {what}")
        time.sleep(0.005)


def blocked_writing_standard_output(pid):
    """Whether a thread of the process sleeps in a write to descriptor 1:
    its standard output takes no more."""
    for task in glob.glob(f"/proc/{pid}/task/*"):
        with contextlib.suppress(OSError, IndexError):
            with open(os.path.join(task, "stat")) as file:
                state = file.read().rsplit(")", 1)[1].split()[0]
            with open(os.path.join(task, "syscall")) as file:
                call = file.read().split()
            if state == "S" and call[0] == str(CALL_NUMBERS["write"]) and int(call[1], 16) == 1:
                return True
    return False


def signal_pending(pid, number):
    """Whether the signal waits for the process or one of its threads."""
    bit = 1 << (number - 1)
    for status in [f"/proc/{pid}/status", *glob.glob(f"/proc/{pid}/task/*/status")]:
        with contextlib.suppress(OSError):
            with open(status) as file:
                for line in file:
                    if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                        return True
    return False

