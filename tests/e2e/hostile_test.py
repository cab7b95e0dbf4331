"""Hostile trees: other users choose the names in a swept tree and change
it while the sweep runs. Whatever they do, nothing outside the swept tree
is touched and the program ends with one of its own statuses."""

import contextlib
import errno
import glob
import json
import os
import random
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import threading
import time
import unittest

from harness import DriveTestCase, HoldsTracedRuns, smallest_address_space, without_core_files
from voskarin import (BINARY, OTHER_FILESYSTEM, clean_environment, drive_counts, env_heading, not_deleted, not_searched,
                      not_searched_further, state_error)

IS_ROOT = os.geteuid() == 0
OWN_STATUSES = {0, 5, 10, 255}

def whole_calls(trace):
    """The calls of an strace -f log, without their process numbers; a
    call that another thread's call interrupted in the log is put back
    together."""
    calls, unfinished = [], {}
    for line in trace:
        if " " not in line:
            continue
        pid, call = line.rstrip("\n").split(None, 1)
        if call.endswith("<unfinished ...>"):
            unfinished[pid] = call[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>\s*(.*)$", call)
        if resumed and pid in unfinished:
            before = unfinished.pop(pid)
            call = before + (" " if before.endswith(",") else "") + resumed.group(1)
        calls.append(call)
    return calls


def make_chain(root, depth, files_at, content=b""):
    """A directory "d" a level below root, `depth` deep, with the files
    files_at(level) names at each level: past PATH_MAX, so it is made one
    level at a time from descriptors."""
    descriptor = os.open(root, os.O_RDONLY)
    for level in range(1, depth + 1):
        os.mkdir("d", dir_fd=descriptor)
        below = os.open("d", os.O_RDONLY, dir_fd=descriptor)
        os.close(descriptor)
        descriptor = below
        for name in files_at(level):
            file = os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor)
            os.write(file, content)
            os.close(file)
    os.close(descriptor)


def proc_can_be_hidden():
    """Whether a mount namespace of its own may mount over /proc here."""
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs no-proc /proc && test ! -e /proc/self"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


class OutsideTreeTestCase(HoldsTracedRuns, DriveTestCase):
    """Drive C and, beside it, a directory the sweep must never touch."""

    def setUp(self):
        super().setUp()
        self.c = self.drive("C")
        self.out = self.outside()
        for name in ["victim.tmp", "X.TMP", "keep.txt"]:
            self.make(os.path.join(self.out, name), b"outside: " + name.encode())
        self.make(os.path.join(self.out, "inner", "deep.tmp"), b"outside too")
        self.outside_before = self.snapshot(self.out)

    def assert_outside_intact(self):
        self.assertEqual(self.snapshot(self.out), self.outside_before)

    def run_unprivileged(self, *arguments, env=None):
        """Runs the program as a user without privileges: as nobody, when
        the tests run as root, through a copy that user may execute."""
        if not IS_ROOT:
            return self.run_program(*arguments, env=env)

        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        return self.run_program(*arguments, env=env, preexec_fn=as_nobody, binary=self.binary_for_nobody())

    def run_with_mounts_inside(self, commands):
        """Runs the shell `commands` in a mount namespace of their own where
        C:\\mnt is a tmpfs holding on_tmpfs.tmp and C:\\bind the directory
        outside, bound there; C:\\mine.tmp lies beside them. The commands
        leave their status in $status; 101 when on_tmpfs.tmp is gone."""
        mount_point = os.path.join(self.c, "mnt")
        bind_point = os.path.join(self.c, "bind")
        os.makedirs(mount_point)
        os.makedirs(bind_point)
        self.make(os.path.join(self.c, "mine.tmp"))
        script = (f'mount -t tmpfs voskarin-test "{mount_point}" && echo in-tmpfs > "{mount_point}/on_tmpfs.tmp" && '
                  f'mount --bind "{self.out}" "{bind_point}" && {commands}'
                  f'test -f "{mount_point}/on_tmpfs.tmp" || status=101; exit $status')
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script],
                                env=self.environment(), cwd=self.top, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if b"Operation not permitted" in result.stderr or b"permission denied" in result.stderr.lower():
            self.skipTest("mount namespaces are not allowed here")
        return result

    def move_p_out_as_its_second_subdirectory_opens(self, *arguments):
        """p holds two subdirectories, each with an X.TMP. The run is held
        as it opens the second (the third directory opened with openat2:
        p, its first subdirectory, its second, as the kernel lists them),
        and p is moved out of the tree meanwhile: the second is opened where
        p now is, and must be found outside. Only the first's file is gone.
        The second's name, and the run's output and errors."""
        for name in ["d0", "d1"]:
            self.make(os.path.join(self.c, "p", name, "X.TMP"), b"1")
        elsewhere = os.path.join(self.top, "elsewhere")
        second = os.listdir(os.path.join(self.c, "p"))[1]
        process = self.start_held(*arguments, calls=["openat2"], when=3)
        held = self.wait_until_held(process, "openat2", naming=second)
        os.rename(os.path.join(self.c, "p"), elsewhere)
        self.assert_still_held(held, "openat2", naming=second)
        output, errors = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(output.count(b" was deleted...\n"), 1, output)
        left = [path for path, (kind, _) in self.snapshot(elsewhere).items() if kind == "file"]
        self.assertEqual(left, [f"{second}/X.TMP"])
        return second, output, errors

    def start_held(self, *arguments, calls, when=1, hold_us=1500000, naming=None, preexec_fn=None, without_proc=False):
        """Starts the program under strace, held for a moment as it enters
        the `when`-th of each of the system calls named (of those naming
        the path `naming`, when given); with `without_proc`, in a mount
        namespace of its own where /proc is an empty tmpfs."""
        injected = ",".join(calls)
        selected = ["-P", naming] if naming else ["-e", f"trace={injected}"]
        command = ["strace", "-f", "-o", "/dev/null", *selected,
                   "-e", f"inject={injected}:delay_enter={hold_us}:when={when}", BINARY, *arguments]
        if without_proc:
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount -t tmpfs no-proc /proc && exec "$@"', "sh", *command]
        return subprocess.Popen(command, env=self.environment(), cwd=self.top, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec_fn)


class HostileTreeTest(OutsideTreeTestCase):
    def test_symbolic_links_are_never_followed(self):
        self.compare_job_counts = True
        os.symlink(self.out, os.path.join(self.c, "to_outside"))
        os.symlink(self.out, os.path.join(self.c, "dir_link.tmp"))
        os.symlink(os.path.join(self.out, "victim.tmp"), os.path.join(self.c, "file_link.TMP"))
        os.symlink(os.path.join(self.out, "keep.txt"), os.path.join(self.c, "plain_link"))
        os.makedirs(os.path.join(self.c, "sub"))
        os.symlink("..", os.path.join(self.c, "sub", "loop"))
        os.symlink(self.c, os.path.join(self.c, "sub", "root_loop.tmp"))
        os.symlink("nowhere", os.path.join(self.c, "sub", "dangling.tmp"))

        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assert_outside_intact()
        # Links are files of their own: those named *.TMP go, the rest stay.
        self.assertEqual(sorted(self.snapshot(self.c)), ["plain_link", "sub", "sub/loop", "to_outside"])
        self.assertIn(b"Number of dirs searched on drive C: 2\n", output)

        status, output = self.run_program("-envdel", env={"TMP": "C:\\"})
        self.assertEqual(status, 0)
        self.assert_outside_intact()
        self.assertEqual(sorted(self.snapshot(self.c)), ["sub"])

    def test_a_directory_swapped_for_a_link_while_the_sweep_runs_never_leads_outside(self):
        for index in range(60):
            os.makedirs(os.path.join(self.c, f"d{index}"))
        swapped = os.path.join(self.c, "d30", "swap")
        hidden = os.path.join(self.c, "d30", "swap.real")
        os.makedirs(swapped)
        stop = threading.Event()
        between_dances = threading.Lock()  # the test refills the directory only then

        def rename_dance():
            while not stop.is_set():
                with between_dances:
                    try:
                        os.rename(swapped, hidden)
                        os.symlink(self.out, swapped)
                        time.sleep(random.random() / 2000)
                    except OSError:
                        pass
                    finally:
                        # The sweep may delete the link, a file of its own, at any time.
                        with contextlib.suppress(FileNotFoundError):
                            os.unlink(swapped)
                        os.rename(hidden, swapped)

        attacker = threading.Thread(target=rename_dance)
        attacker.start()
        try:
            deadline = time.monotonic() + 6
            runs = 0
            while time.monotonic() < deadline and runs < 150:
                for index in range(60):
                    self.make(os.path.join(self.c, f"d{index}", "f.tmp"), b"in the tree")
                with between_dances:
                    for name in ["a.tmp", "b.tmp"]:
                        self.make(os.path.join(swapped, name), b"in the swapped directory")
                status, _ = self.run_program("C:")
                self.assertIn(status, OWN_STATUSES)
                status, _ = self.run_program("-envdel", env={"TMP": "C:\\d30"})
                self.assertIn(status, OWN_STATUSES)
                runs += 1
        finally:
            dancing = attacker.is_alive()
            stop.set()
            attacker.join()
        self.assertTrue(dancing)
        self.assertGreater(runs, 5)
        self.assertTrue(os.path.isdir(swapped) and not os.path.islink(swapped))
        self.assert_outside_intact()

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_directory_moved_up_while_the_sweep_is_inside_it(self):
        self.make(os.path.join(self.c, "a", "b", "first.tmp"), b"1")
        self.make(os.path.join(self.c, "a", "b", "c", "x.tmp"), b"2")
        self.make(os.path.join(self.c, "a", "b", "c", "y.txt"), b"3")
        self.make(os.path.join(self.c, "above.txt"), b"4")

        # Few descriptors, so a and b give theirs back and the way back
        # reopens them from the drive root, by name; the second deletion
        # (inside c) is held a second, and c is moved up to the drive root
        # meanwhile. b and a are still where they were, the very same
        # directories, so the sweep goes back to them.
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (14, 14))

        process = self.start_held("--jobs=1", "C:", calls=["unlinkat"], when=2, preexec_fn=few_descriptors)
        held = self.wait_until_held(process, "unlinkat", naming="x.tmp")
        os.rename(os.path.join(self.c, "a", "b", "c"), os.path.join(self.c, "c"))
        self.assert_still_held(held, "unlinkat", naming="x.tmp")
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertNotIn(not_searched_further("C:\\a\\b").encode(), output)
        self.assertNotIn(not_searched_further("C:\\a").encode(), output)
        self.assertIn(b"C:\\a\\b\\c\\x.tmp was deleted...\n", output)
        self.assertEqual(sorted(self.snapshot(self.c)), ["a", "a/b", "above.txt", "c", "c/y.txt"])
        self.assert_outside_intact()

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_directory_moved_out_of_the_drive_is_not_searched_any_further(self):
        self.check_moved_out_directory_not_searched_further(without_proc=False)

    @unittest.skipUnless(shutil.which("strace") and IS_ROOT and shutil.which("unshare"),
                         "needs strace, root and unshare")
    def test_a_directory_moved_out_of_the_drive_without_proc(self):
        # Where the kernel's names of descriptors cannot be read, nothing
        # counts as still below the drive root on their word.
        if not proc_can_be_hidden():
            self.skipTest("mount namespaces are not allowed here")
        self.check_moved_out_directory_not_searched_further(without_proc=True)
        subprocess.run(["rm", "-rf", os.path.join(self.top, "elsewhere"), self.c], check=True)
        os.makedirs(self.c)
        self.check_workers_go_into_no_moved_out_directory(without_proc=True)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_subdirectory_opened_after_its_parent_left_the_drive_is_not_searched(self):
        # Back in p from its first subdirectory, the sweep is held as it
        # opens the second, and p is moved out of the drive meanwhile: the
        # second is opened where p now is, and must be found outside.
        second, output, errors = self.move_p_out_as_its_second_subdirectory_opens("--jobs=1", "C:")
        self.assertIn(not_searched(f"C:\\p\\{second}").encode() + not_searched_further("C:\\p").encode(), output)
        moved_out = b": it no longer lies below the drive's root: it, or a directory above it, was moved out of the drive\n"
        self.assertEqual(errors, b"voskarin: warning: C:\\p\\" + second.encode() + moved_out +
                         b"voskarin: warning: C:\\p" + moved_out)


    def check_moved_out_directory_not_searched_further(self, without_proc):
        # After the root's own file, the sweep is held at its first deletion
        # in p\m\one or p\m\two while p is moved out of the drive, two
        # levels above.
        self.make(os.path.join(self.c, "a.tmp"), b"0")
        for name in ["one", "two"]:
            self.make(os.path.join(self.c, "p", "m", name, "first.tmp"), b"1")
            self.make(os.path.join(self.c, "p", "m", name, "below", "x.tmp"), b"2")
        elsewhere = os.path.join(self.top, "elsewhere")
        process = self.start_held("--jobs=1", "C:", calls=["unlinkat"], when=2, without_proc=without_proc)
        held = self.wait_until_held(process, "unlinkat", naming="first.tmp")
        os.rename(os.path.join(self.c, "p"), elsewhere)
        self.assert_still_held(held, "unlinkat", naming="first.tmp")
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        # m still had a subdirectory to enter; p had nothing more to do.
        self.assertIn(not_searched_further("C:\\p\\m").encode(), output)
        self.assertEqual(output.count(b" was deleted...\n"), 2)
        # Of what was moved, only the file the sweep was held at is gone.
        left = [path for path, (kind, _) in self.snapshot(elsewhere).items() if kind == "file"]
        self.assertEqual(len(left), 3)
        self.assertTrue({"m/one/below/x.tmp", "m/two/below/x.tmp"} <= set(left))

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_workers_go_into_no_directory_moved_out_of_the_drive(self):
        self.check_workers_go_into_no_moved_out_directory(without_proc=False)

    def check_workers_go_into_no_moved_out_directory(self, without_proc):
        # Every thread is held at each deletion (strace counts each
        # thread's calls apart), the first ones in p\m\one and p\m\two,
        # while p is moved out of the drive: the directories below them
        # are opened only afterwards, and are not searched.
        for name in ["one", "two"]:
            self.make(os.path.join(self.c, "p", "m", name, "first.tmp"), b"1")
            self.make(os.path.join(self.c, "p", "m", name, "below", "x.tmp"), b"2")
        elsewhere = os.path.join(self.top, "elsewhere")
        process = self.start_held("--jobs=2", "C:", calls=["unlinkat"], when="1+", without_proc=without_proc)
        held = self.wait_until_held(process, "unlinkat", threads=2, naming="first.tmp")
        os.rename(os.path.join(self.c, "p"), elsewhere)
        self.assert_still_held(held, "unlinkat", naming="first.tmp")
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertIn(not_searched("C:\\p\\m\\one\\below").encode(), output)
        self.assertIn(not_searched("C:\\p\\m\\two\\below").encode(), output)
        left = [path for path, (kind, _) in self.snapshot(elsewhere).items() if kind == "file"]
        self.assertEqual(sorted(left), ["m/one/below/x.tmp", "m/two/below/x.tmp"])

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_every_system_call_of_a_sweep_is_relative_to_a_directory_handle(self):
        self.make(os.path.join(self.c, "a.tmp"))
        self.make(os.path.join(self.c, "sub", "ro.tmp"), mode=0o444)
        self.make(os.path.join(self.c, "sub", "temp", "any.doc"))
        os.symlink(self.out, os.path.join(self.c, "sub", "link"))
        trace = os.path.join(self.top, "trace")
        status, _ = self.run_program("-envdel", "C:", env={"TMP": "C:\\sub\\temp"}, cwd=os.path.join(self.c, "sub"),
                                     prefix=["strace", "-f", "-o", trace, "-e", "trace=%file,%desc"])
        self.assertEqual(status, 0)
        with open(trace, errors="replace") as file:
            lines = whole_calls(file)
        root_open = next(i for i, line in enumerate(lines) if line.startswith(f'openat(AT_FDCWD, "{self.c}"'))
        # Besides the drive roots: the checks of the working directory, the
        # terminal the screen is drawn on, and the C library's count of
        # processors when the sweep's threads start.
        allowed_absolute = re.compile(r'^(readlink\("[^"]*"|getcwd\(|newfstatat\(AT_FDCWD, "\."|'
                                      r'openat\(AT_FDCWD, "(/dev/(tty|pts/\d+)|'
                                      r'/sys/devices/system/cpu/online)")')
        by_name = re.compile(r'^(\w+)\((AT_FDCWD|\d+), "([^"]*)"(.*)$')
        forbidden = re.compile(r'^(unlink|rmdir|rename\w*|chdir|fchdir|open|stat|lstat|\w*chmod\w*|truncate|link\w*|'
                               r'symlink\w*|mkdir\w*|chown\w*|lchown|utime\w*)\(')
        checked = 0
        for line in lines[root_open + 1:]:
            if allowed_absolute.match(line):
                continue
            self.assertIsNone(forbidden.match(line), line)
            call = by_name.match(line)
            if call is None:
                continue
            name, directory, path, rest = call.groups()
            if path == "":
                continue  # acting on the handle itself
            self.assertNotEqual(directory, "AT_FDCWD", line)
            self.assertNotIn("/", path, line)
            if name == "openat":
                self.assertIn("O_NOFOLLOW", rest, line)
            elif name == "openat2":
                self.assertIn("O_NOFOLLOW", rest, line)
                self.assertIn("RESOLVE_NO_XDEV", rest, line)
            elif name in ("newfstatat", "statx"):
                self.assertIn("AT_SYMLINK_NOFOLLOW", rest, line)
            elif name == "unlinkat":
                self.assertTrue(rest.strip().startswith(", 0)"), line)
            checked += 1
        self.assertGreater(checked, 10)
        self.assert_outside_intact()

    def test_names_that_look_like_paths_are_single_entries(self):
        self.compare_job_counts = True
        names = ["..\\KEEP", "..\\..\\x.tmp", "d:x", "C:\\x.tmp", "a\x1b[31mred.tmp", "\x07bell.tmp",
                 "x" * 251 + ".tmp", "y" * 255]
        os.makedirs(os.path.join(self.top, "KEEP"))
        self.make(os.path.join(self.top, "KEEP", "x.tmp"), b"beside the drive")
        for name in names:
            directory = os.path.join(self.c, "dir_" + name[:200])
            self.make(os.path.join(directory, name + ".tmp" if len(name) < 250 else name), b"in")
            self.make(os.path.join(self.c, name), b"in")
        self.make(os.path.join(self.c, "dir_..\\KEEP", "..\\..\\x.tmp", "inner.tmp"))
        self.make(os.path.join(self.c.encode(), b"\xff\xfe\x80.tmp"))

        status, output = self.run_program("-dp", "C:")
        self.assertEqual(status, 0)
        self.assertIn(b"C:\\dir_..\\KEEP\\..\\..\\x.tmp\\inner.tmp was deleted...\n", output)
        self.assertIn(b"C:\\..\\..\\x.tmp was deleted...\n", output)
        self.assertIn(b"C:\\a?[31mred.tmp was deleted...\n", output)
        self.assertIn(b"C:\\???.tmp was deleted...\n", output)
        self.assertNotIn(b"\x1b", output)
        self.assertNotIn(b"\x07", output)
        left = self.snapshot(self.c)
        self.assertFalse([path for path in left if path.lower().endswith(".tmp") and left[path][0] == "file"])
        self.assertIn("y" * 255, left)
        self.assertTrue(os.path.exists(os.path.join(self.top, "KEEP", "x.tmp")))
        self.assert_outside_intact()

    @unittest.skipUnless(IS_ROOT and shutil.which("unshare"), "needs root and unshare")
    def test_mounts_inside_the_tree_are_not_crossed(self):
        # Then twice more with --strict, which a mount point, never entered
        # by design, does not fail, the second time with --json.
        runs = os.path.join(self.top, "run")
        result = self.run_with_mounts_inside(
            f'"{BINARY}" C: ; status=$?; '
            f'"{BINARY}" --strict C: >"{runs}.strict" 2>"{runs}.strict.err"; echo $? >"{runs}.strict.status"; '
            f'"{BINARY}" --json --strict C: >"{runs}.json" 2>&1; ')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(not_searched("C:\\mnt").encode(), result.stdout)
        self.assertIn(not_searched("C:\\bind").encode(), result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.c, "mine.tmp")))
        self.assert_outside_intact()
        with open(runs + ".strict.status") as file:
            self.assertEqual(file.read(), "0\n")
        with open(runs + ".strict.err") as file:
            self.assertEqual(sorted(file.read().splitlines()),
                             [f"voskarin: warning: C:\\{name}: {OTHER_FILESYSTEM}" for name in ("bind", "mnt")])
        with open(runs + ".json") as file:
            objects = [json.loads(line) for line in file]
        self.assertEqual(sorted((o["dos_path"], o["reason"], o["errno"]) for o in objects if o["type"] == "warning"),
                         [(f"C:\\{name}", OTHER_FILESYSTEM, errno.EXDEV) for name in ("bind", "mnt")])
        self.assertEqual((objects[-1]["troubles"], objects[-1]["exit_status"]), (0, 0))

    def test_a_tree_deeper_than_path_max_and_the_descriptor_limit(self):
        make_chain(self.c, 5000, lambda level: ["x.tmp", "keep.txt"] if level % 1000 == 0 else [], b"deep")

        def small_descriptor_limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))

        status, output = self.run_program("C:", preexec_fn=small_descriptor_limit)
        self.assertEqual(status, 0)
        self.assertIn(drive_counts("C", 5001, 5).encode(), output)
        self.assertNotIn(b"WARNING", output)
        found = subprocess.run(["find", self.c, "-type", "f"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.assertEqual(sorted(os.path.basename(p) for p in found.stdout.split()), [b"keep.txt"] * 5)

    def test_a_directory_of_200000_entries(self):
        wide = os.path.join(self.c, "wide")
        os.makedirs(wide)
        descriptor = os.open(wide, os.O_RDONLY)
        for index in range(200000):
            name = f"f{index}.tmp" if index % 2 == 0 else f"f{index}.dat"
            os.close(os.open(name, os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor))
        os.close(descriptor)
        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assertIn(drive_counts("C", 2, 100000).encode(), output)
        left = os.listdir(wide)
        self.assertEqual(len(left), 100000)
        self.assertTrue(all(name.endswith(".dat") for name in left))

    def test_entries_vanishing_while_the_sweep_runs(self):
        rng = random.Random(7)
        for run in range(3):
            directories = []
            for index in range(400):
                directory = os.path.join(self.c, f"t{run}", f"a{index % 20}", f"b{index}")
                directories.append(directory)
                for name in ["1.tmp", "2.tmp", "3.txt"]:
                    self.make(os.path.join(directory, name), b"v")
            stop = threading.Event()

            def vandal():
                while not stop.is_set():
                    victim = rng.choice(directories)
                    shutil.rmtree(victim, ignore_errors=True)
                    if rng.random() < 0.3:
                        shutil.rmtree(os.path.dirname(victim), ignore_errors=True)

            thread = threading.Thread(target=vandal)
            thread.start()
            try:
                status, output = self.run_program("-envdel", "C:", env={"TMP": f"C:\\t{run}"})
            finally:
                stop.set()
                thread.join()
            self.assertEqual(status, 0)
            self.assertIn(b"VOSKARIN Elapsed runtime", output)
        self.assert_outside_intact()

    def test_what_cannot_be_read_or_deleted_is_warned_about_and_the_sweep_goes_on(self):
        os.chmod(self.top, 0o755)
        os.chmod(self.c, 0o777)
        unreadable = os.path.join(self.c, "unreadable")
        self.make(os.path.join(unreadable, "hidden.tmp"))
        os.chmod(unreadable, 0o000)
        fixed = os.path.join(self.c, "fixed")
        self.make(os.path.join(fixed, "stays.tmp"))
        os.chmod(fixed, 0o555)
        free = os.path.join(self.c, "free")
        self.make(os.path.join(free, "goes.tmp"))
        os.chmod(free, 0o777)
        os.chmod(os.path.join(free, "goes.tmp"), 0o666)

        status, output = self.run_unprivileged("C:")
        self.assertEqual(status, 0)
        self.assertIn(not_searched("C:\\unreadable").encode(), output)
        self.assertIn(not_deleted("C:\\fixed\\stays.tmp").encode(), output)
        self.assertIn(b"C:\\free\\goes.tmp was deleted...\n", output)
        os.chmod(unreadable, 0o755)
        self.assertTrue(os.path.exists(os.path.join(unreadable, "hidden.tmp")))
        self.assertTrue(os.path.exists(os.path.join(fixed, "stays.tmp")))

    @unittest.skipUnless(IS_ROOT and shutil.which("chattr"), "needs root and chattr")
    def test_an_immutable_file_is_warned_about_once(self):
        stubborn = self.make(os.path.join(self.c, "stubborn.tmp"), b"immutable")
        self.make(os.path.join(self.c, "other.tmp"))
        if subprocess.run(["chattr", "+i", stubborn], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this filesystem has no immutable files")
        self.made_immutable = True
        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assertEqual(output.count(b"WARNING"), 1)
        self.assertIn(not_deleted("C:\\stubborn.tmp").encode(), output)
        self.assertIn(b"Number of .TMP files deleted: 1\n", output)
        self.assertTrue(os.path.exists(stubborn))

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_signal_mid_sweep_leaves_every_file_whole_or_gone(self):
        contents = {}
        for index in range(3000):
            path = os.path.join(self.c, f"g{index % 50}", f"h{index % 7}", f"f{index}.tmp")
            contents[path] = f"content {index}".encode() * 20
            self.make(path, contents[path])
        _, dry_run = self.run_program("--dry-run", "--jobs=1", "C:")
        sweep_order = {line[: -len(b" would be deleted...")]: place
                       for place, line in enumerate(dry_run.split(b"\n")) if line.endswith(b" would be deleted...")}
        for jobs, stop_signal in [(1, signal.SIGINT), (1, signal.SIGTERM), (2, signal.SIGTERM), (8, signal.SIGINT)]:
            # Each deletion is slowed down, so the signal lands mid-sweep.
            tracer = subprocess.Popen(
                ["strace", "-f", "-o", "/dev/null", "-e", "trace=unlinkat", "-e",
                 f"inject=unlinkat:delay_enter={2000 * jobs}", BINARY, f"--jobs={jobs}", "C:"],
                env=self.environment(), cwd=self.top, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
            self.wait_until_held(tracer, "unlinkat")
            os.kill(self.program_traced_by(tracer), stop_signal)
            output, _ = tracer.communicate(timeout=60)
            self.assertEqual(tracer.returncode, -stop_signal)
            self.assertNotIn(b"Elapsed runtime", output)
            left = [path for path in contents if os.path.exists(path)]
            self.assertTrue(0 < len(left) < len(contents))
            # Every file gone was reported, in the order of the sweep.
            gone = len(contents) - len(left)
            reported = [line[: -len(b" was deleted...")] for line in output.split(b"\n")
                        if line.endswith(b" was deleted...")]
            self.assertEqual(gone, len(reported))
            places = [sweep_order[line] for line in reported]
            self.assertEqual(places, sorted(places))
            for path in left:
                content = contents[path]
                with open(path, "rb") as file:
                    self.assertEqual(file.read(), content)
            for path, content in contents.items():
                self.make(path, content)
        self.assert_outside_intact()


@unittest.skipUnless(IS_ROOT, "needs root to own files as another user")
class SharedInodesTest(OutsideTreeTestCase):
    """A hard link shares its inode, and so its mode, with a file outside
    the tree: deleting the link must leave that file as it was."""

    def setUp(self):
        super().setUp()
        self.victim = self.make(os.path.join(self.out, "victim.tmp"), b"outside: victim.tmp")

    def assert_victim_mode(self, mode):
        self.assertEqual(stat.S_IMODE(os.stat(self.victim).st_mode), mode)
        self.assertEqual(os.stat(self.victim).st_uid, 0)
        self.assert_outside_intact()

    def test_a_hard_link_to_a_read_only_file_outside_is_deleted_without_changing_it(self):
        os.chmod(self.victim, 0o4555)
        os.link(self.victim, os.path.join(self.c, "x.TMP"))
        status, output = self.run_program("C:")
        self.assertEqual(status, 0)
        self.assertIn(b"C:\\x.TMP was deleted...\n", output)
        self.assertFalse(os.path.exists(os.path.join(self.c, "x.TMP")))
        self.assert_victim_mode(0o4555)

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_file_swapped_for_a_hard_link_after_its_status_is_read(self):
        # Another user's own read-only setuid file, swapped for a link to
        # root's file while the program is held at its first act on the
        # entry after reading its status: opening it to change its mode,
        # changing it, or deleting it.
        planted = self.make(os.path.join(self.c, "x.TMP"), b"the other user's program", mode=0o6555)
        os.chown(planted, 65534, 65534)
        os.chmod(planted, 0o6555)
        os.chmod(self.victim, 0o755)
        calls = ["openat", "fchmodat2", "fchmodat", "unlinkat"]
        process = self.start_held("C:", calls=["openat", "?fchmodat2", "fchmodat", "unlinkat"], naming="x.TMP")
        held = self.wait_until_held(process, *calls, naming="x.TMP")
        os.rename(self.victim, planted + ".swap")
        os.link(planted + ".swap", self.victim)
        os.rename(planted + ".swap", planted)
        self.assert_still_held(held, *calls, naming="x.TMP")
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"C:\\x.TMP was deleted...\n", output)
        self.assert_victim_mode(0o755)


class CleanOutputTest(OutsideTreeTestCase):
    """Names and values are read as UTF-8: every character that is not a
    printable one, and every byte outside a valid sequence, shows as one
    "?", so no name can send a command to a terminal or turn a line."""

    NAMES = [  # as on disk, as shown
        ("r\u00e9sum\u00e9".encode(), "r\u00e9sum\u00e9".encode()),
        (b"csi\xc2\x9b2J", b"csi?2J"),
        (b"osc\xc2\x9d0;t\x07", b"osc?0;t?"),
        (b"raw\x9b\xff", b"raw??"),
        (b"rlo\xe2\x80\xaegpj", b"rlo?gpj"),
        (b"fsi\xe2\x81\xa8x", b"fsi?x"),
    ]

    def test_deletion_warning_listing_and_tmp_lines_show_names_safely(self):
        os.chmod(self.top, 0o755)
        os.chmod(self.c, 0o777)
        for name, _ in self.NAMES:
            self.make(os.path.join(self.c.encode(), b"d" + name, name + b".tmp"))
            os.chmod(os.path.join(self.c.encode(), b"d" + name), 0o777)
            self.make(os.path.join(self.c.encode(), b"fixed", name + b".tmp"))
            os.makedirs(os.path.join(self.c.encode(), b"locked" + name))
            os.chmod(os.path.join(self.c.encode(), b"locked" + name), 0o000)
        os.chmod(os.path.join(self.c, "fixed"), 0o555)
        temp = self.c.encode() + b"/t" + self.NAMES[1][0]
        self.make(os.path.join(temp, b"any.doc"))
        status, output = self.run_unprivileged("-dp", "-envdel", "C:", env={"TMP": temp})
        self.assertEqual(status, 0)
        self.assertIn(env_heading("C:\\tcsi?2J").encode(), output)
        for name, shown in self.NAMES:
            self.assertIn(b"\nC:\\d" + shown + b"\n", output)
            self.assertIn(b"C:\\d" + shown + b"\\" + shown + b".tmp was deleted...\n", output)
            self.assertIn(b"WARNING... C:\\fixed\\" + shown + b".tmp Could *NOT* Be Deleted...\n", output)
            self.assertIn(b"WARNING... C:\\locked" + shown + b" Could *NOT* Be Searched...\n", output)
        for unsafe in [b"\x1b", b"\x07", b"\xc2\x9b", b"\xc2\x9d", b"\x9b", b"\xff", b"\xe2\x80\xae", b"\xe2\x81\xa8"]:
            self.assertNotIn(unsafe, output)
        for name, _ in self.NAMES:
            os.chmod(os.path.join(self.c.encode(), b"locked" + name), 0o755)


# Every signal whose default action ends the process and that a process
# may catch, with real-time ones from both ends of their range.
ENDING_SIGNALS = [
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS,
    signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGALRM, signal.SIGTERM, signal.SIGSTKFLT,
    signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGSYS,
    signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX - 1, signal.SIGRTMAX,
]



class AbruptEndingsTest(HoldsTracedRuns, DriveTestCase):
    """A run ended by a signal has written the line of every file it
    deleted, and ends by that signal."""

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_every_ending_signal_sends_the_lines_already_written(self):
        # One run per signal, each held at its sixth deletion while the
        # signal comes, the runs going on side by side.
        runs = {}
        for number in ENDING_SIGNALS:
            drive = os.path.join(self.top, f"signal_{int(number)}")
            for index in range(10):
                self.make(os.path.join(drive, f"f{index}.tmp"), b"x")
            # The sixth file the sweep deletes, as the kernel lists them.
            sixth = os.listdir(drive)[5]
            environment = clean_environment({"C": drive}, LC_ALL="C")
            tracer = subprocess.Popen(
                ["strace", "-f", "-o", "/dev/null", "-e", "trace=unlinkat",
                 "-e", "inject=unlinkat:delay_enter=1000000:when=6", BINARY, "C:"],
                env=environment, cwd=self.top, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                preexec_fn=without_core_files)
            held = self.wait_until_held(tracer, "unlinkat", naming=sixth)
            os.kill(self.program_traced_by(tracer), number)
            self.assert_still_held(held, "unlinkat", naming=sixth)
            runs[number] = (drive, tracer)
        for number, (drive, tracer) in runs.items():
            with self.subTest(signal=signal.Signals(number).name if number < signal.SIGRTMIN else int(number)):
                output, _ = tracer.communicate(timeout=60)
                self.assertEqual(tracer.returncode, -number)
                # The sixth deletion, held when the signal comes, is made,
                # and reported, before the run ends.
                self.assertEqual(output.count(b" was deleted...\n"), 6, output)
                self.assertNotIn(b"Elapsed runtime", output)
                self.assertEqual(len(os.listdir(drive)), 4)


class ScarceResourcesTest(DriveTestCase):
    """Short of stack or of memory, a run still ends normally: what cannot
    be had is warned about and the sweep goes on."""

    def test_a_tree_deeper_than_a_small_stack_allows(self):
        c = self.drive("C")
        make_chain(c, 1000, lambda level: ["x.tmp"])

        def small_stack():
            without_core_files()
            resource.setrlimit(resource.RLIMIT_STACK, (128 * 1024, 128 * 1024))

        status, output = self.run_program("--jobs=1", "C:", preexec_fn=small_stack)
        self.assertEqual(status, 0)
        self.assertEqual(output.count(b"WARNING... "), 1)
        self.assertRegex(output, rb"\nWARNING\.\.\. C:(\\d)+ Could \*NOT\* Be Searched\.\.\.\n")
        deleted = output.count(b" was deleted...\n")
        self.assertGreater(deleted, 100)
        self.assertIn(f"Number of .TMP files deleted: {deleted}\n".encode(), output)
        found = subprocess.run(["find", c, "-name", "x.tmp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.assertEqual(len(found.stdout.split()), 1000 - deleted)
        # Workers go down a tree without a stack frame per level: the rest.
        status, output = self.run_program("--jobs=2", "C:", preexec_fn=small_stack)
        self.assertEqual(status, 0)
        self.assertNotIn(b"WARNING", output)
        self.assertEqual(output.count(b" was deleted...\n"), 1000 - deleted)

    def test_a_wide_directory_in_a_small_address_space(self):
        c = self.drive("C")
        wide = os.path.join(c, "wide")
        os.makedirs(wide)
        descriptor = os.open(wide, os.O_RDONLY)
        for index in range(64000):
            os.close(os.open(f"{index:08}.tmp", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor))
        os.close(descriptor)
        self.make(os.path.join(c, "first.tmp"))
        # Room for the program and a piece of the listing, but not for a
        # listing of the whole directory at once.
        baseline = smallest_address_space(self.drive("E"))

        def small_address_space():
            without_core_files()
            limit = baseline + 1536 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        status, output = self.run_program("C:", preexec_fn=small_address_space)
        self.assertEqual(status, 0)
        self.assertIn(b"C:\\first.tmp was deleted...\n", output)
        self.assertIn(b"Number of .TMP files deleted: 64001\n", output)
        self.assertEqual(os.listdir(wide), [])



class StateFileTest(OutsideTreeTestCase):
    """-onceaday reads and rewrites only a state file of the program's own;
    any other file there is one that cannot be opened."""

    def setUp(self):
        super().setUp()
        self.state = os.path.join(self.c, "VOSKARIN.DAT")

    def assert_refused(self, path, content):
        status, output = self.run_program("-onceaday", "C:")
        self.assertEqual((status, output), (10, state_error(104).encode()))
        with open(path, "rb") as file:
            self.assertEqual(file.read(), content)

    def test_a_hard_link_to_a_file_outside_is_neither_read_nor_truncated(self):
        # The first four bytes of a program read as a stamp long past.
        program = self.make(os.path.join(self.out, "program"), b"\x7fELF and the rest of a program")
        os.link(program, self.state)
        self.assert_refused(program, b"\x7fELF and the rest of a program")

    @unittest.skipUnless(IS_ROOT, "needs root to own files as another user")
    def test_a_state_file_planted_by_another_user_is_not_believed(self):
        far_future = struct.pack("<I", int(time.time()) + 20 * 365 * 86400)
        self.make(self.state, far_future)
        os.chown(self.state, 65534, 65534)
        self.assert_refused(self.state, far_future)


if __name__ == "__main__":
    unittest.main()
