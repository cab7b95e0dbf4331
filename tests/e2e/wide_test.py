"""Wide directories, whose listings are read in pieces: generated trees
with directories of several pieces, swept at every count of workers the
harness compares, against a plain walk of what must go and what must
stay, the counts and the bytes included."""

import os
import random
import shutil
import subprocess
import unittest

from harness import BINARY, DriveTestCase, without_elapsed
from voskarin import LOOKING_FOR_TMP, check_reasons, SWEEP_HEADING, as_dry_run, drive_counts, env_count, env_heading, report_text, slack

# A listing piece holds about this many bytes of names, each name costing
# its length, a NUL and eight bytes more.
PIECE_BYTES = 256 * 1024


def long_name(rng, index, suffix):
    """Long names, so that a few thousand entries fill several pieces."""
    stem = f"{index:06}_" + "".join(rng.choice("abcdefghij") for _ in range(rng.randint(60, 200)))
    return stem + suffix


def grow_wide_tree(rng, root, entries):
    """A few small directories, and one directory of `entries` entries,
    several pieces' worth, whose subdirectories lie anywhere among its
    files and hold files and subdirectories of their own."""
    wide = os.path.join(root, "wide")
    os.mkdir(wide)
    for name in ["a", "b", os.path.join("b", "c")]:
        os.mkdir(os.path.join(root, name))
        make_file(rng, os.path.join(root, name, f"{name[-1]}.tmp"))
    for index in range(entries):
        if rng.random() < 0.04:
            directory = os.path.join(wide, long_name(rng, index, rng.choice(["", ".TMP"])))
            os.mkdir(directory)
            for inner in range(rng.randint(0, 3)):
                make_file(rng, os.path.join(directory, f"i{inner}." + rng.choice(["tmp", "txt"])))
            if rng.random() < 0.2:
                os.mkdir(os.path.join(directory, "deeper"))
                make_file(rng, os.path.join(directory, "deeper", "x.TMP"))
        else:
            make_file(rng, os.path.join(wide, long_name(rng, index, rng.choice([".tmp", ".TMP", ".dat", ".txt"]))))
    return wide


def make_file(rng, path):
    with open(path, "wb") as file:
        file.write(b"x" * rng.choice([0, 1, 700, 5000]))


def is_tmp(name):
    base, dot, extension = name.rpartition(".")
    return dot == "." and "." not in base and extension.upper() == "TMP"


class TreeModel:
    """A plain walk of a copy of a drive as it stands: each directory's
    entries in the order the system lists them, files with their sizes.
    Sweeping the model says what the program must write and leaves what
    it must leave."""

    def __init__(self, cluster):
        self.cluster = cluster
        self.bytes = 0
        self.slack = 0

    def sweep(self, host_directory, text, root_text, matches, dry_run, print_dirs):
        """The lines of one sweep, and its dirs searched and files deleted."""
        lines, counts = [], [0, 0]
        self._visit(host_directory, text, root_text, matches, dry_run, print_dirs, lines, counts)
        return lines, counts

    def _visit(self, host_directory, text, root_text, matches, dry_run, print_dirs, lines, counts):
        counts[0] += 1
        if print_dirs:
            lines.append(f"{text}\n")
        names = os.listdir(host_directory)
        separator = "" if text == root_text else "\\"
        for name in names:
            path = os.path.join(host_directory, name)
            if not os.path.isfile(path) or os.path.islink(path) or not matches(name):
                continue
            size = os.path.getsize(path)
            lines.append(f"{text}{separator}{name} was deleted...\n")
            counts[1] += 1
            self.bytes += size
            self.slack += slack(size, self.cluster)
            if not dry_run:
                os.remove(path)
        for name in names:
            path = os.path.join(host_directory, name)
            if os.path.isdir(path) and not os.path.islink(path):
                self._visit(path, f"{text}{separator}{name}", root_text, matches, dry_run, print_dirs, lines,
                            counts)


class WideDirectories(DriveTestCase):
    compare_job_counts = True

    def expected_run(self, model_top, envdel, dry_run, print_dirs):
        """What a run of "-dp C:" (with "-envdel" and TMP=C:\\wide when
        asked) must write from its first heading to its report, swept on
        a model copy of the drive, which is left as the run must leave C:."""
        model = TreeModel(self.cluster("C"))
        lines, (searched, deleted) = model.sweep(model_top, "C:\\", "C:\\", is_tmp, dry_run, print_dirs)
        text = SWEEP_HEADING + "".join(lines) + drive_counts("C", searched, deleted)
        if envdel:
            lines, (_, deleted) = model.sweep(os.path.join(model_top, "wide"), "C:\\wide", "C:\\",
                                              lambda name: True, dry_run, print_dirs)
            text += env_heading("C:\\wide") + "".join(lines) + env_count(deleted)
        text += report_text(model.bytes, model.slack)
        return as_dry_run(text) if dry_run else text

    def sweep_and_compare(self, arguments, envdel, dry_run):
        c = self.drives["C"]
        model_top = self.top + ".model"
        self.addCleanup(shutil.rmtree, model_top, True)
        subprocess.run(["cp", "-a", c, model_top], check=True)
        expected = self.expected_run(model_top, envdel, dry_run, "-dp" in arguments)
        env = {"TMP": "C:\\wide"} if envdel else None
        status, output = self.run_program(*arguments, env=env)
        self.assertEqual(status, 0)
        text = without_elapsed(output).decode("latin-1")
        shown = text[text.index(LOOKING_FOR_TMP) - 2:]
        self.assertEqual(shown.count("\n"), expected.count("\n"))
        self.assertEqual(shown, expected)
        self.assertEqual(self.snapshot(c), self.snapshot(model_top))
        shutil.rmtree(model_top)

    def test_every_entry_of_a_wide_directory_is_swept_by_both_passes(self):
        cases = [(0, [], False), (1, ["-envdel"], True), (2, ["--dry-run"], False)]
        for seed, switches, envdel in cases:
            with self.subTest(seed=seed, switches=switches):
                shutil.rmtree(self.drive("C"))
                wide = grow_wide_tree(random.Random(seed), self.drive("C"), 5000)
                listing_bytes = sum(len(name) + 9 for name in os.listdir(wide))
                self.assertGreater(listing_bytes, 2 * PIECE_BYTES)
                self.sweep_and_compare(["-dp", *switches, "C:"], envdel, "--dry-run" in switches)

    def test_a_directory_of_subdirectories_only_is_entered_everywhere(self):
        c = self.drive("C")
        rng = random.Random(5)
        for index in range(3000):
            directory = os.path.join(c, long_name(rng, index, ""))
            os.mkdir(directory)
            if index % 3 == 0:
                make_file(rng, os.path.join(directory, "X.TMP"))
        self.assertGreater(sum(len(name) + 9 for name in os.listdir(c)), PIECE_BYTES)
        self.sweep_and_compare(["C:"], False, False)


@unittest.skipUnless(shutil.which("strace"), "needs strace")
class UnreadablePiece(DriveTestCase):
    """The listing is read once: the file pass keeps the subdirectories it
    passes, and the pass for subdirectories takes them from there. The
    last read of the wide directory's listing made to fail, by strace fault
    injection on that directory's reads (counted per thread, and one
    thread reads both passes of a directory): the directory is warned about
    once, as one not searched any further, with its reason, after its
    files; the pass for subdirectories, which has no whole list of them,
    reads the listing again and sweeps every one; alike at one worker and
    at four."""

    def traced_run(self, top, jobs, *strace_options):
        wide = os.path.join(top, "drive_c", "wide")
        environment = {"VOSKARIN_DRIVE_C": os.path.join(top, "drive_c")}
        return self.run_program_with_errors(
            f"--jobs={jobs}", "C:", env=environment,
            prefix=["strace", "-f", "-qq", "-o", os.path.join(top, "trace"), "-P", wide, "-e", "trace=getdents64",
                    *strace_options])

    def test_the_rest_of_a_directory_whose_piece_cannot_be_read_is_warned_about(self):
        top = os.path.realpath(self.top)
        wide = os.path.join(self.drive("C"), "wide")
        os.mkdir(wide)
        rng = random.Random(7)
        for index in range(3000):
            directory = os.path.join(wide, long_name(rng, index, ""))
            os.mkdir(directory)
            make_file(rng, os.path.join(directory, "X.TMP"))
        self.assertGreater(sum(len(name) + 9 for name in os.listdir(wide)), PIECE_BYTES)
        pristine = top + ".pristine"
        self.addCleanup(shutil.rmtree, pristine, True)
        subprocess.run(["cp", "-a", top, pristine], check=True)
        # One pass reads the listing, in pieces, nothing of it being deleted:
        # it never goes back to the directory's start for a second.
        status, _, _ = self.run_program_with_errors(
            "--dry-run", "--jobs=1", "C:", prefix=["strace", "-f", "-qq", "-o", os.path.join(top, "trace"), "-P",
                                                   wide, "-e", "trace=getdents64,lseek"])
        self.assertEqual(status, 0)
        with open(os.path.join(top, "trace")) as trace:
            calls = trace.read()
        reads = calls.count("getdents64(")
        self.assertGreater(reads, 2)
        self.assertNotIn(", 0, SEEK_SET)", calls)
        outcomes = []
        for jobs in (1, 4):
            run_top = top if jobs == 1 else top + ".jobs4"
            if jobs != 1:
                self.addCleanup(shutil.rmtree, run_top, True)
                subprocess.run(["cp", "-a", pristine, run_top], check=True)
            status, output, errors = self.traced_run(run_top, jobs, "-e",
                                                     f"inject=getdents64:error=EIO:when={reads}")
            self.assertEqual(status, 0)
            self.assertEqual(check_reasons(self, output, errors), b"")
            left = sorted(name for name in os.listdir(os.path.join(run_top, "drive_c", "wide"))
                          if os.path.exists(os.path.join(run_top, "drive_c", "wide", name, "X.TMP")))
            outcomes.append((without_elapsed(output).decode("latin-1"), left))
        self.assertEqual(outcomes[0], outcomes[1])
        text, left = outcomes[0]
        further = "WARNING... C:\\wide Could *NOT* Be Searched Any Further...\n"
        self.assertEqual(text.count(further), 1)
        self.assertEqual(left, [])
        self.assertEqual(text.count("\\X.TMP was deleted...\n"), 3000)


if __name__ == "__main__":
    unittest.main()
