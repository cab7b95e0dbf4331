#!/usr/bin/env python3
"""Sweep speed: VOSKARIN against GNU find, bfs and fd on generated trees.

    python3 bench/sweep_bench.py

Builds the program (Release, into build-bench/) unless --binary names one,
installs hyperfine, strace and GNU time with apt-get when they are missing,
generates the trees in a temporary directory of its own and removes it at
the end. Only directories inside that temporary directory are ever mapped
as drives, and TMP only ever names one of them.

It prints the time ratios (VOSKARIN mean / find mean, all measured pinned
to one processor in the same hyperfine invocations, whose order alternates
from round to round); then each workload on 1 CPU, 2 CPUs and all CPUs
(taskset), every tool and processor set alternating in one hyperfine run,
with VOSKARIN's ratio against the fastest peer there; a 5,000-level chain;
the system calls per directory and per file of VOSKARIN and find, the peak
memory, and a pass or fail for each goal. The exit status is 0 when every
goal passes, 1 when one is missed.
"""

import argparse
import json
import math
import os
import random
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_PATH = "/usr/bin:/bin"
GNU_TIME = "/usr/bin/time"
TMP_DIRECTORY = "Temp"
# Where the trees are laid again on tmpfs, beside those under TMPDIR.
SHARED_MEMORY = "/dev/shm"

MAIN_FILES, MAIN_DIRS = 200_000, 20_000
ENVDEL_FILES, ENVDEL_DIRS = 50_000, 5_000
MILLION_FILES, MILLION_DIRS = 1_000_000, 100_000
MATCH_FRACTION = 0.10

CHAIN_DEPTH = 5000
# One directory of 300,000 entries, whose listing is read in many pieces:
# files, a tenth of them *.TMP, and subdirectories among them, each
# holding one X.TMP; then subdirectories alone.
WIDE_LAYOUTS = ((297_000, 3_000), (0, 300_000))

GOAL_SCAN_RATIO = 0.7
GOAL_DELETE_RATIO = 0.9
GOAL_CALLS_PER_DIRECTORY = 4.5
GOAL_PEAK_KIB = 12 * 1024
GOAL_WIDE_PEAK_KIB = 16 * 1024
# Against the fastest peer on the same processors; all CPUs only counts
# from 8 of them. On 1 CPU the scan also against GNU find alone.
GOAL_ONE_CPU_SCAN = 1.0
GOAL_ONE_CPU_SCAN_AGAINST_FIND = 0.7
GOAL_ONE_CPU_DELETING = 1.1
GOAL_TWO_CPUS = 0.6
GOAL_ALL_CPUS = 0.2
GOAL_ALL_CPUS_FROM = 8
# One CPU against the sequential sweep (--jobs=1) there.
GOAL_ONE_CPU = 1.05
# The chain against bfs, sequentially and with the workers, and the
# sequential sweep's peak memory there.
GOAL_CHAIN_AGAINST_BFS = 2.0
GOAL_CHAIN_SEQUENTIAL_PEAK_KIB = 8 * 1024
# The scan from a cold cache on all CPUs, against the fastest peer, where
# the benchmark may drop the caches (as root, not on tmpfs).
GOAL_COLD_ALL_CPUS = 0.6
DROP_CACHES = "/proc/sys/vm/drop_caches"

# Calls by what they do, to tell a file's own cost from its directory's.
STATUS_CALLS = {"newfstatat", "fstatat64", "statx", "stat", "lstat", "fstat", "stat64", "lstat64", "fstat64"}
UNLINK_CALLS = {"unlinkat", "unlink"}
# A directory with more entries takes more reads of its entries; that cost
# belongs to the directory, not to any one file.
DIRECTORY_READ_CALLS = {"getdents64", "getdents"}

# How many directories each depth holds, relative to one another: few at
# the top, most in the middle levels, as on a disk that has been in use.
DEPTH_WEIGHTS = [1, 10, 60, 180, 330, 390, 315, 215]

WORDS = (
    "report data backup image photo draft notes config setup readme index main test build cache "
    "session invoice letter budget archive module scan export import summary chapter thumb track "
    "video font driver patch update install user project old new final copy work home music "
    "result output input sample table chart form list order client server common util helper "
    "core network audio print queue spool mail inbox draft history profile log trace debug"
).split()
DIRECTORY_WORDS = (
    "src lib include bin obj docs Documents Pictures Music Downloads Desktop projects work old "
    "backup archive data cache logs reports 2019 2020 2021 2022 2023 private shared public "
    "assets images icons fonts build dist release debug test tests vendor modules packages "
    "config settings users home spool mail drafts scans export import site www cgi-bin"
).split()
# (extension, weight); "" is a name without one. Some come close to TMP
# without matching, so the name test is exercised, not just skipped.
EXTENSIONS = [
    ("txt", 9), ("log", 6), ("dat", 5), ("c", 5), ("h", 5), ("cpp", 4), ("o", 4), ("obj", 2),
    ("py", 3), ("js", 4), ("html", 3), ("css", 2), ("json", 3), ("xml", 3), ("png", 6), ("jpg", 7),
    ("gif", 2), ("pdf", 3), ("doc", 3), ("docx", 2), ("xls", 2), ("csv", 2), ("zip", 2), ("gz", 2),
    ("bak", 2), ("cfg", 1), ("ini", 2), ("md", 2), ("exe", 1), ("dll", 2), ("so", 1), ("mp3", 2),
    ("wav", 1), ("bin", 1), ("", 5), ("temp", 1), ("tmp1", 0.5), ("tmpl", 0.5), ("tmp.gz", 0.5),
    ("tmp.bak", 0.5),
]


# ---------------------------------------------------------------- tools


def is_gnu_time():
    if not os.access(GNU_TIME, os.X_OK):
        return False
    probe = subprocess.run([GNU_TIME, "--version"], capture_output=True, text=True)
    return "GNU" in probe.stdout + probe.stderr


def install_missing(need_build):
    wanted = []
    if shutil.which("hyperfine") is None:
        wanted.append("hyperfine")
    if shutil.which("strace") is None:
        wanted.append("strace")
    if not is_gnu_time():
        wanted.append("time")
    if shutil.which("bfs") is None:
        wanted.append("bfs")
    if shutil.which("fdfind") is None:
        wanted.append("fd-find")
    if need_build:
        for command, package in (("cmake", "cmake"), ("make", "make"), ("g++", "g++")):
            if shutil.which(command) is None:
                wanted.append(package)
    if not wanted:
        return
    as_root = [] if os.geteuid() == 0 else ["sudo"]
    print("Installing:", " ".join(wanted), flush=True)
    subprocess.run(as_root + ["apt-get", "update", "-q"], check=True)
    subprocess.run(
        as_root + ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + wanted,
        check=True,
        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
    )


def build_program():
    build_dir = os.path.join(REPO, "build-bench")
    print("Building the program (Release) in", os.path.relpath(build_dir, os.getcwd()), flush=True)
    subprocess.run(
        ["cmake", "-S", REPO, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    subprocess.run(
        ["cmake", "--build", build_dir, "-j", str(len(os.sched_getaffinity(0)))],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return os.path.join(build_dir, "voskarin")


# ---------------------------------------------------------------- trees


class TreePlan:
    """Directories and files of one tree, as relative paths, decided
    before anything is written so variants of it stay comparable."""

    def __init__(self):
        self.dirs = [""]  # relative paths; the root first, parents before children
        self.depth = [0]
        self.file_dir = []
        self.file_name = []
        self.file_size = []
        self.variant = {}  # file index -> its name in the variant where it matches *.TMP
        self.names_in = [set()]

    def file_path(self, index, name=None):
        directory = self.dirs[self.file_dir[index]]
        name = self.file_name[index] if name is None else name
        return name if directory == "" else directory + "/" + name


def mixed_case(rng, text):
    roll = rng.random()
    if roll < 0.6:
        return text.lower()
    if roll < 0.85:
        return text.upper()
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in text)


def base_name(rng):
    roll = rng.random()
    if roll < 0.40:
        name = rng.choice(WORDS)
        if rng.random() < 0.4:
            name += rng.choice("_- ") + rng.choice(WORDS)
        if rng.random() < 0.5:
            name += str(rng.randint(0, 2024))
        return mixed_case(rng, name) if rng.random() < 0.3 else name
    if roll < 0.55:
        return rng.choice(("IMG_", "DSC", "Scan ", "page", "frame")) + f"{rng.randint(0, 99999):05d}"
    if roll < 0.70:
        return "".join(rng.choice("0123456789abcdef") for _ in range(rng.choice((8, 16, 32, 40))))
    if roll < 0.80:
        return rng.choice(WORDS)[:6].upper() + "~" + str(rng.randint(1, 9))
    if roll < 0.88:
        return "lib" + rng.choice(WORDS) + "-" + ".".join(str(rng.randint(0, 20)) for _ in range(3))
    if roll < 0.94:
        return rng.choice(("tmp", "temp", "~$", "~WRL")) + rng.choice(WORDS) + str(rng.randint(0, 999))
    return rng.choice(WORDS) + " (" + str(rng.randint(1, 12)) + ")"


def new_file_name(rng):
    if rng.random() < 0.02:
        return "." + rng.choice(("profile", "history", "cache", "lock", "config", "gitignore", "DS_Store"))
    extension = rng.choices([e for e, _ in EXTENSIONS], weights=[w for _, w in EXTENSIONS])[0]
    name = base_name(rng)
    if extension:
        name += "." + (extension.upper() if rng.random() < 0.15 else extension)
    return name


def new_directory_name(rng):
    roll = rng.random()
    if roll < 0.45:
        name = rng.choice(DIRECTORY_WORDS)
    elif roll < 0.65:
        name = rng.choice(WORDS) + rng.choice(("", "_", "-", " ")) + str(rng.randint(1, 400))
    elif roll < 0.75:
        name = "".join(rng.choice("0123456789abcdef") for _ in range(2))
    elif roll < 0.85:
        name = "v" + ".".join(str(rng.randint(0, 12)) for _ in range(rng.randint(1, 3)))
    elif roll < 0.93:
        name = "New Folder (" + str(rng.randint(1, 30)) + ")"
    else:
        name = rng.choice(WORDS).upper()[:8]
    return mixed_case(rng, name) if rng.random() < 0.2 else name


def unique(taken, name):
    """`name`, or `name` with a number added, not yet used in the
    directory, ignoring case, as a DOS directory would require."""
    candidate, number = name, 1
    while candidate.casefold() in taken:
        stem, dot, extension = name.rpartition(".")
        candidate = f"{stem}_{number}.{extension}" if dot else f"{name}_{number}"
        number += 1
    taken.add(candidate.casefold())
    return candidate


def matches_tmp(name):
    return name.lower().endswith(".tmp")


def file_size(rng):
    if rng.random() < 0.03:
        return 0
    return min(int(rng.lognormvariate(math.log(2048), 2.0)), 16 << 20)


def plan_tree(rng, n_dirs, n_files, max_depth, match_fraction):
    plan = TreePlan()
    weights = DEPTH_WEIGHTS[:max_depth]
    below_root = n_dirs - 1
    counts = [max(1, round(below_root * w / sum(weights))) for w in weights]
    counts[-1] += below_root - sum(counts)
    fan_out = [rng.lognormvariate(0, 1.0)]
    by_depth = [[0]]
    for depth, count in enumerate(counts, 1):
        parents = by_depth[depth - 1]
        level = []
        for parent in rng.choices(parents, weights=[fan_out[p] for p in parents], k=count):
            name = unique(plan.names_in[parent], new_directory_name(rng))
            plan.dirs.append(name if parent == 0 else plan.dirs[parent] + "/" + name)
            plan.depth.append(depth)
            plan.names_in.append(set())
            fan_out.append(rng.lognormvariate(0, 1.0))
            level.append(len(plan.dirs) - 1)
        by_depth.append(level)

    # A few directories hold many files, most hold a handful.
    file_weights = [rng.lognormvariate(0, 1.2) for _ in plan.dirs]
    for directory in rng.choices(range(len(plan.dirs)), weights=file_weights, k=n_files):
        name = new_file_name(rng)
        while matches_tmp(name):
            name = new_file_name(rng)
        plan.file_dir.append(directory)
        plan.file_name.append(unique(plan.names_in[directory], name))
        plan.file_size.append(file_size(rng))

    for index in sorted(rng.sample(range(n_files), round(n_files * match_fraction))):
        name = plan.file_name[index]
        stem = name[: name.rindex(".")] if "." in name else name
        extension = rng.choices(("tmp", "TMP", "Tmp", "tMp", "tmP", "TMp", "TmP", "tMP"),
                                weights=(40, 30, 6, 4, 4, 6, 5, 5))[0]
        plan.variant[index] = unique(plan.names_in[plan.file_dir[index]], f"{stem}.{extension}")
    return plan


def make_directories(root, plan):
    os.makedirs(root, exist_ok=True)
    for path in plan.dirs[1:]:
        os.mkdir(os.path.join(root, path))


def make_files(root, plan, indices, use_variant):
    """Sizes are set by extending each file, which leaves it without data
    blocks: deleting it then costs no device command. On a filesystem
    mounted with online discard, freeing blocks is a synchronous device
    command that costs both tools the same and would hide the difference
    being measured."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
    for index in indices:
        name = plan.variant[index] if use_variant and index in plan.variant else None
        fd = os.open(os.path.join(root, plan.file_path(index, name)), flags, 0o644)
        try:
            if plan.file_size[index]:
                os.ftruncate(fd, plan.file_size[index])
        finally:
            os.close(fd)


def make_chain(root, depth):
    """A directory a level, `depth` deep, one file not matching in each:
    past PATH_MAX, so it is made one level at a time from descriptors."""
    os.makedirs(root)
    descriptor = os.open(root, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir("d", dir_fd=descriptor)
        below = os.open("d", os.O_RDONLY, dir_fd=descriptor)
        os.close(descriptor)
        descriptor = below
        os.close(os.open("keep.txt", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=descriptor))
    os.close(descriptor)


def count_tree(root):
    files = dirs = matching = 0
    stack = [root]
    while stack:
        dirs += 1
        with os.scandir(stack.pop()) as entries:
            for entry in entries:
                if entry.is_dir(follow_symlinks=False):
                    stack.append(entry.path)
                else:
                    files += 1
                    matching += matches_tmp(entry.name)
    return files, dirs, matching


# ---------------------------------------------------------------- runs


STARTED = time.monotonic()


def phase(text):
    print(f"[{time.monotonic() - STARTED:6.1f} s] {text}", flush=True)


def measuring_cpu():
    """Every measured command runs on this one processor. Left free to
    move, a run lands on a cold or busy processor often enough to spread
    the times of either tool by a sixth; the last processor is the one
    least likely to take the machine's interrupts."""
    return max(os.sched_getaffinity(0))


class Bench:
    def __init__(self, top, binary, find):
        self.top = top
        self.binary = binary
        self.find = find
        self.cpu = measuring_cpu()
        self.out = os.path.join(top, "out")
        os.mkdir(self.out)

    def pin(self):
        os.sched_setaffinity(0, {self.cpu})

    def inside(self, path):
        top = os.path.realpath(self.top)
        if os.path.commonpath([top, os.path.realpath(path)]) != top:
            raise RuntimeError(f"refusing to use {path}: it is outside the benchmark's directory")
        return path

    def environment(self, drive, tmp=None):
        """The whole environment of a run: no variable of the caller's
        reaches either tool."""
        assignments = ["PATH=" + HOST_PATH, "VOSKARIN_DRIVE_C=" + self.inside(drive)]
        if tmp is not None:
            assignments.append("TMP=" + tmp)
        return assignments

    def voskarin(self, drive, envdel=False):
        if envdel:
            self.inside(os.path.join(drive, TMP_DIRECTORY))
            return self.environment(drive, "C:\\" + TMP_DIRECTORY), [self.binary, "-envdel"]
        return self.environment(drive), [self.binary, "C:"]

    def find_scan(self, root):
        return self.environment(self.inside(root)), [self.find, root, "-xdev", "-type", "f", "-iname", "*.tmp"]

    def find_delete_heavy(self, root):
        return self.environment(self.inside(root)), [
            self.find, root, "-xdev", "-type", "f", "-iname", "*.tmp", "-printf", "%s\\n", "-delete"]

    def find_envdel(self, directory):
        return self.environment(self.inside(directory)), [self.find, directory, "-xdev", "-type", "f", "-delete"]

    def peers(self, workload, root):
        """The peers' runs doing the work of `workload` below `root`, by
        name. fd's -e tmp misses names such as x.TMP: it gets a regex."""
        bfs, fd = shutil.which("bfs", path=HOST_PATH), shutil.which("fdfind", path=HOST_PATH)
        environment = self.environment(self.inside(root))
        tmp = ["-type", "f", "-iname", "*.tmp"]
        fd_files = [fd, "-HI", "--one-file-system", "-t", "f", "-c", "never"]
        if workload == "scan only":
            return {"find": self.find_scan(root), "bfs": (environment, [bfs, root, "-xdev", *tmp]),
                    "fd": (environment, fd_files + [r"(?i)\.tmp$", root])}
        if workload == "delete heavy":
            return {"find": self.find_delete_heavy(root),
                    "bfs": (environment, [bfs, root, "-xdev", *tmp, "-printf", "%s\\n", "-delete"]),
                    "fd": (environment, fd_files + [r"(?i)\.tmp$", root, "-X", "rm", "--"])}
        return {"find": self.find_envdel(root), "bfs": (environment, [bfs, root, "-xdev", "-type", "f", "-delete"]),
                "fd": (environment, fd_files + [".", root, "-X", "rm", "--"])}

    @staticmethod
    def cpu_sets():
        """1 CPU, 2 CPUs and all of them, the last ones first."""
        cpus = sorted(os.sched_getaffinity(0))
        sets = [("1 CPU", cpus[-1:])]
        if len(cpus) >= 2:
            sets.append(("2 CPUs", cpus[-2:]))
        if len(cpus) > 2:
            sets.append((f"{len(cpus)} CPUs", cpus))
        return sets

    @staticmethod
    def on_cpus(cpus, run):
        assignments, argv = run
        return shlex.join(["taskset", "-c", ",".join(map(str, cpus)), "env", "-i"] + assignments + argv)

    @staticmethod
    def command_line(run):
        assignments, argv = run
        return shlex.join(["env", "-i"] + assignments + argv)

    def execute(self, run, wrapper=(), capture=False, pinned=True, check=True):
        """One run, on the measuring processor or, unpinned, on all."""
        assignments, argv = run
        result = subprocess.run(
            ["env", "-i"] + assignments + list(wrapper) + argv,
            cwd=self.top,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
            stderr=None if check else subprocess.DEVNULL,
            check=check,
            preexec_fn=self.pin if pinned else None,
        )
        return result.stdout

    def strace(self, label, run, pinned=True):
        path = os.path.join(self.out, f"strace-{label}.txt")
        self.execute(run, [shutil.which("strace"), "-f", "-c", "-o", path, "--"], pinned=pinned)
        return parse_strace(path)

    def with_peak(self, label, run, capture=False, pinned=True, check=True):
        """Runs once under GNU time; the output and the maximum resident
        set size in KiB."""
        path = os.path.join(self.out, f"time-{label}.txt")
        output = self.execute(run, [GNU_TIME, "-f", "%M", "-o", path], capture, pinned, check)
        with open(path) as report:
            return output, int(report.read().split()[-1])

    def hyperfine_rounds(self, label, commands, prepare, warmups, runs, rounds):
        """VOSKARIN and find pinned to one processor; the ratio of each
        round too."""
        times, round_means = self.hyperfine(label, commands, prepare, warmups, runs, rounds, self.pin)
        return times, [means["voskarin"] / means["find"] for means in round_means]

    def hyperfine(self, label, commands, prepare, warmups, runs, rounds, preexec_fn=None, ignore_failure=False):
        """Every command in each invocation, the order flipped every round,
        so none always runs first after a fresh copy. The times of each
        command, and each round's means."""
        times = {name: [] for name, _ in commands}
        round_means = []
        for number in range(rounds):
            order = commands if number % 2 == 0 else commands[::-1]
            export = os.path.join(self.out, f"hyperfine-{label.replace(' ', '-')}-{number}.json")
            argv = ["hyperfine", "-N", "--output=null", "--style=basic", "--runs", str(runs),
                    "--warmup", str(warmups[min(number, len(warmups) - 1)]), "--export-json", export]
            if prepare:
                argv += ["--prepare", prepare]
            if ignore_failure:
                argv.append("--ignore-failure")
            for name, command in order:
                argv += ["--command-name", name, command]
            phase(f"{label}, round {number + 1} of {rounds}")
            subprocess.run(argv, cwd=self.top, stdin=subprocess.DEVNULL, check=True, preexec_fn=preexec_fn)
            with open(export) as results:
                means = {}
                for result in json.load(results)["results"]:
                    times[result["command"]].extend(result["times"])
                    means[result["command"]] = result["mean"]
            round_means.append(means)
        return times, round_means

    def on_every_cpu_set(self, label, voskarin_run, peer_runs, prepare, warmups, runs, rounds):
        """Each tool on each processor set, all in one hyperfine run, and
        on one CPU the sequential sweep beside them. Mean times by set and
        tool."""
        commands = []
        for set_name, cpus in self.cpu_sets():
            commands.append((f"voskarin @{set_name}", self.on_cpus(cpus, voskarin_run)))
            if len(cpus) == 1:
                assignments, argv = voskarin_run
                sequential = (assignments, [argv[0], "--jobs=1", *argv[1:]])
                commands.append((f"voskarin --jobs=1 @{set_name}", self.on_cpus(cpus, sequential)))
            commands += [(f"{peer} @{set_name}", self.on_cpus(cpus, run)) for peer, run in peer_runs.items()]
        times, _ = self.hyperfine(f"{label} on every processor set", commands, prepare, warmups, runs, rounds)
        means = {}
        for name, values in times.items():
            tool, set_name = name.rsplit(" @", 1)
            means.setdefault(set_name, {})[tool] = statistics.mean(values)
        return means


def lay_command(template, destination):
    """A fresh copy of what a deleting run removes. --sparse=always keeps
    the copies without data blocks (cp writes out the zeros of a small
    sparse file otherwise); the sync leaves no journal commit or
    writeback due in the middle of the timed run."""
    return shlex.join(["sh", "-c", 'cp -a --sparse=always -- "$1/." "$2/" && sync', "lay", template, destination])


def lay(template, destination):
    subprocess.run(shlex.split(lay_command(template, destination)), check=True)


def parse_strace(path):
    counts = {}
    with open(path) as report:
        for line in report:
            parts = line.split()
            if len(parts) < 5 or not re.fullmatch(r"[\d.]+", parts[0]) or parts[-1] == "total":
                continue
            counts[parts[-1]] = counts.get(parts[-1], 0) + int(parts[3])
    return counts


def difference(a, b):
    return {name: a.get(name, 0) - b.get(name, 0) for name in set(a) | set(b)}


def total(counts, names=None, excluding=()):
    return sum(n for name, n in counts.items() if (names is None or name in names) and name not in excluding)


def breakdown(counts, divisor):
    parts = [(name, n / divisor) for name, n in counts.items() if abs(n / divisor) >= 0.005]
    return ", ".join(f"{name} {value:.2f}" for name, value in sorted(parts, key=lambda p: (-abs(p[1]), p[0]))) or "none"


def filesystem_of(path):
    probe = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], capture_output=True, text=True)
    if not probe.stdout.strip():
        probe = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    lines = probe.stdout.split()
    return lines[0] if lines else "unknown"


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", help="the program to measure (default: build it, Release)")
    parser.add_argument("--seed", type=int, default=1989, help="seed of the generated trees")
    parser.add_argument("--rounds", type=int, help="hyperfine invocations per comparison (3; 1 with --quick)")
    parser.add_argument("--quick", action="store_true", help="one round of fewer runs, for a first look")
    parser.add_argument("--wide-only", action="store_true",
                        help="measure only the directories of 300,000 entries")
    parser.add_argument("--no-tmpfs", action="store_true",
                        help=f"skip the processor sets on tmpfs (in {SHARED_MEMORY}, where it is one)")
    args = parser.parse_args()

    install_missing(need_build=args.binary is None)
    binary = os.path.abspath(args.binary) if args.binary else build_program()
    find = shutil.which("find", path=HOST_PATH)
    rounds = args.rounds or (1 if args.quick else 3)
    scan_runs, delete_runs = (5, 2) if args.quick else (8, 3)

    top = tempfile.mkdtemp(prefix="voskarin-bench-")
    tmpfs_top = None
    if not args.no_tmpfs and filesystem_of(top) != "tmpfs" and filesystem_of(SHARED_MEMORY) == "tmpfs":
        tmpfs_top = tempfile.mkdtemp(prefix="voskarin-bench-", dir=SHARED_MEMORY)

    def stop(signum, _frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    try:
        if args.wide_only:
            return summarize_wide(wide_directory_peaks(Bench(top, binary, find)))
        return measure(Bench(top, binary, find), args.seed, rounds, scan_runs, delete_runs, tmpfs_top)
    finally:
        phase(f"Removing {top}")
        # The chain is deeper than Python's recursion.
        subprocess.run(["rm", "-rf", "--", top], check=False)
        if tmpfs_top is not None:
            subprocess.run(["rm", "-rf", "--", tmpfs_top], check=False)
        phase("Done")


class Trees:
    """The measured trees of one filesystem, generated from one seed."""

    def __init__(self, top, seed):
        rng = random.Random(seed)
        main_plan = plan_tree(rng, MAIN_DIRS, MAIN_FILES, 8, MATCH_FRACTION)
        env_plan = plan_tree(rng, ENVDEL_DIRS, ENVDEL_FILES, 7, 0.0)
        matching = sorted(main_plan.variant)
        self.n_match = len(matching)
        self.bytes_matching = sum(main_plan.file_size[i] for i in matching)
        self.depths = sorted(set(main_plan.depth[1:]))
        self.empty = os.path.join(top, "empty")
        self.scan_drive = os.path.join(top, "scan", "drive")
        self.skeleton = os.path.join(top, "scan", "skeleton")
        self.heavy_drive = os.path.join(top, "heavy", "drive")
        self.heavy_template = os.path.join(top, "heavy", "template")
        self.env_template = os.path.join(top, "envdel", "template")
        self.env_drive = os.path.join(top, "envdel", "drive")
        self.env_work = os.path.join(self.env_drive, TMP_DIRECTORY)
        self.env_skeleton = os.path.join(top, "envdel", "skeleton")
        self.env_empty = os.path.join(top, "envdel", "empty")

        os.mkdir(self.empty)
        make_directories(self.scan_drive, main_plan)
        make_files(self.scan_drive, main_plan, range(MAIN_FILES), use_variant=False)
        make_directories(self.skeleton, main_plan)
        make_directories(self.heavy_drive, main_plan)
        make_files(self.heavy_drive, main_plan, range(MAIN_FILES), use_variant=True)
        make_directories(self.heavy_template, main_plan)
        make_files(self.heavy_template, main_plan, matching, use_variant=True)
        make_directories(self.env_template, env_plan)
        make_files(self.env_template, env_plan, range(ENVDEL_FILES), use_variant=False)
        make_directories(self.env_work, env_plan)
        make_directories(os.path.join(self.env_skeleton, TMP_DIRECTORY), env_plan)
        os.makedirs(os.path.join(self.env_empty, TMP_DIRECTORY))
        lay(self.env_template, self.env_work)


def measure(bench, seed, rounds, scan_runs, delete_runs, tmpfs_top):
    top = bench.top
    cores = len(os.sched_getaffinity(0))
    filesystem = filesystem_of(top)
    phase(f"Generating trees in {top} ({filesystem}; seed {seed})")
    trees = Trees(top, seed)
    n_match, bytes_matching = trees.n_match, trees.bytes_matching
    empty = trees.empty
    scan_drive, skeleton = trees.scan_drive, trees.skeleton
    heavy_drive, heavy_template = trees.heavy_drive, trees.heavy_template
    env_template, env_drive, env_work = trees.env_template, trees.env_drive, trees.env_work
    env_skeleton, env_empty = trees.env_skeleton, trees.env_empty
    depths = trees.depths
    print(f"  main tree: {MAIN_FILES:,} files in {MAIN_DIRS:,} directories (depths {depths[0]} to {depths[-1]}); "
          f"in the delete-heavy variant {n_match:,} of them match *.TMP ({bytes_matching:,} bytes)")
    print(f"  -envdel tree: {ENVDEL_FILES:,} files in {ENVDEL_DIRS:,} directories")
    phase(f"Generated; every measured command runs on processor {bench.cpu}")

    # Both tools must do the same work, or the times compare nothing.
    # These runs also give the peak memory of each.
    peaks = {"voskarin": {}, "find": {}}
    problems = []
    whole_after_delete = (MAIN_FILES - n_match, MAIN_DIRS, 0)
    report, peaks["voskarin"]["delete heavy"] = bench.with_peak("v-heavy", bench.voskarin(heavy_drive), True)
    report = report.decode("latin-1")
    reclaimed = re.search(r"Size of file bytes reclaimed from deleted files ==> *([\d,]+)", report)
    searched = re.search(r"Number of dirs searched on drive C: (\d+)", report)
    if count_tree(heavy_drive) != whole_after_delete:
        problems.append("voskarin C: did not delete exactly the *.TMP files")
    if not reclaimed or int(reclaimed.group(1).replace(",", "")) != bytes_matching % 2**32:
        problems.append("voskarin C: reported other bytes reclaimed than the *.TMP files hold")
    if not searched or int(searched.group(1)) != MAIN_DIRS:
        problems.append("voskarin C: reported another number of directories searched")
    lay(heavy_template, heavy_drive)
    sizes, peaks["find"]["delete heavy"] = bench.with_peak("f-heavy", bench.find_delete_heavy(heavy_drive), True)
    if count_tree(heavy_drive) != whole_after_delete or sum(map(int, sizes.split())) != bytes_matching:
        problems.append("find did not delete exactly the *.TMP files")
    report = bench.execute(bench.voskarin(env_drive, envdel=True), capture=True).decode("latin-1")
    deleted = re.search(r"Number of \*\.\* files deleted: (\d+)", report)
    if count_tree(env_work)[:2] != (0, ENVDEL_DIRS) or not deleted or int(deleted.group(1)) != ENVDEL_FILES:
        problems.append("voskarin -envdel did not delete exactly every file below TMP")
    lay(env_template, env_work)
    bench.execute(bench.find_envdel(env_work))
    if count_tree(env_work)[:2] != (0, ENVDEL_DIRS):
        problems.append("find did not delete exactly every file below the -envdel directory")
    _, peaks["voskarin"]["scan only"] = bench.with_peak("v-scan", bench.voskarin(scan_drive))
    _, peaks["find"]["scan only"] = bench.with_peak("f-scan", bench.find_scan(scan_drive))
    if problems:
        for problem in problems:
            print("ERROR:", problem)
        return 2
    phase("Both tools do the same work on every tree")

    scan_pair = [("voskarin", bench.command_line(bench.voskarin(scan_drive))),
                 ("find", bench.command_line(bench.find_scan(scan_drive)))]
    heavy_pair = [("voskarin", bench.command_line(bench.voskarin(heavy_drive))),
                  ("find", bench.command_line(bench.find_delete_heavy(heavy_drive)))]
    env_pair = [("voskarin", bench.command_line(bench.voskarin(env_drive, envdel=True))),
                ("find", bench.command_line(bench.find_envdel(env_work)))]
    # After the first round the program, find and the trees are in the
    # page cache: the later rounds of the deleting runs need no warm-up.
    timings = {
        "scan only": bench.hyperfine_rounds("scan only", scan_pair, "sync", [3], scan_runs, rounds),
        "delete heavy": bench.hyperfine_rounds("delete heavy", heavy_pair, lay_command(heavy_template, heavy_drive),
                                               [1, 0], delete_runs, rounds),
        "-envdel": bench.hyperfine_rounds("-envdel", env_pair, lay_command(env_template, env_work),
                                          [1, 0], delete_runs, rounds),
    }

    # VOSKARIN's counts come apart into what a directory costs (a tree of
    # the same directories without files, against an empty one) and what
    # a file costs (the whole tree against that one).
    phase("Counting system calls")
    v = {
        "empty": bench.strace("v-empty", bench.voskarin(empty)),
        "skeleton": bench.strace("v-skeleton", bench.voskarin(skeleton)),
        "scan only": bench.strace("v-scan", bench.voskarin(scan_drive)),
        "env-empty": bench.strace("v-env-empty", bench.voskarin(env_empty, envdel=True)),
        "env-skeleton": bench.strace("v-env-skeleton", bench.voskarin(env_skeleton, envdel=True)),
    }
    # The workers, on every processor: what the hand-offs add.
    v["scan only, all CPUs"] = bench.strace("v-scan-all", bench.voskarin(scan_drive), pinned=False)
    f = {"scan only": bench.strace("f-scan", bench.find_scan(scan_drive))}
    lay(heavy_template, heavy_drive)
    v["delete heavy"] = bench.strace("v-heavy", bench.voskarin(heavy_drive))
    lay(heavy_template, heavy_drive)
    f["delete heavy"] = bench.strace("f-heavy", bench.find_delete_heavy(heavy_drive))
    lay(env_template, env_work)
    v["-envdel"] = bench.strace("v-envdel", bench.voskarin(env_drive, envdel=True))
    lay(env_template, env_work)
    f["-envdel"] = bench.strace("f-envdel", bench.find_envdel(env_work))
    if count_tree(scan_drive) != (MAIN_FILES, MAIN_DIRS, 0):
        print("ERROR: a scan-only run changed its tree")
        return 2

    # The peers do the same work too.
    for peer in ("bfs", "fd"):
        lay(heavy_template, heavy_drive)
        bench.execute(bench.peers("delete heavy", heavy_drive)[peer], pinned=False)
        lay(env_template, env_work)
        bench.execute(bench.peers("-envdel", env_work)[peer], pinned=False)
        if count_tree(heavy_drive) != whole_after_delete or count_tree(env_work)[:2] != (0, ENVDEL_DIRS):
            print(f"ERROR: {peer} did not delete exactly what VOSKARIN deletes")
            return 2
    lay(heavy_template, heavy_drive)
    lay(env_template, env_work)
    phase("The peers do the same work")
    spread = {filesystem: on_every_cpu_set(bench, trees, scan_runs, delete_runs, rounds)}
    _, peaks["voskarin"]["delete heavy, all CPUs"] = bench.with_peak("v-heavy-all", bench.voskarin(heavy_drive),
                                                                     pinned=False)
    lay(heavy_template, heavy_drive)

    if tmpfs_top is not None:
        tmpfs_bench = Bench(tmpfs_top, bench.binary, bench.find)
        phase(f"Generating the same trees in {tmpfs_top} (tmpfs)")
        tmpfs_trees = Trees(tmpfs_top, seed)
        spread["tmpfs"] = on_every_cpu_set(tmpfs_bench, tmpfs_trees, scan_runs, delete_runs, rounds)
        subprocess.run(["rm", "-rf", "--", tmpfs_top], check=False)

    phase(f"A tree of {MILLION_FILES:,} files in {MILLION_DIRS:,} directories, {MATCH_FRACTION:.0%} of them *.TMP")
    peaks["voskarin"][f"{MILLION_FILES:,} files, delete heavy, all CPUs"] = million_file_peak(bench, seed)

    wide = wide_directory_peaks(bench)

    phase(f"A chain of {CHAIN_DEPTH:,} levels")
    chain_drive = os.path.join(top, "chain", "drive")
    make_chain(chain_drive, CHAIN_DEPTH)
    assignments, argv = bench.voskarin(chain_drive)
    chain_runs = {"voskarin": (assignments, argv), "voskarin --jobs=1": (assignments, [argv[0], "--jobs=1", *argv[1:]]),
                  **bench.peers("scan only", chain_drive)}
    chain_times, _ = bench.hyperfine("chain", [(name, bench.command_line(run)) for name, run in chain_runs.items()],
                                     None, [1], scan_runs, 1, ignore_failure=True)
    chain = {name: (statistics.mean(chain_times[name]),
                    bench.with_peak(f"chain-{name}", run, pinned=False, check=False)[1])
             for name, run in chain_runs.items()}
    cold = cold_scan(bench, trees, filesystem, scan_runs)
    phase("Measured")
    return summarize(timings, {"voskarin": v, "find": f}, peaks, cores, bench.cpu, filesystem, n_match, spread, chain,
                     wide, cold)


def cold_scan(bench, trees, filesystem, runs):
    """The scan on all CPUs with the page, dentry and inode caches dropped
    before each run: every tool's mean, or None where they cannot be."""
    if os.geteuid() != 0 or filesystem == "tmpfs" or not os.access(DROP_CACHES, os.W_OK):
        return None
    commands = [("voskarin", bench.command_line(bench.voskarin(trees.scan_drive)))]
    commands += [(peer, bench.command_line(run)) for peer, run in bench.peers("scan only", trees.scan_drive).items()]
    times, _ = bench.hyperfine("cold scan", commands, f"sh -c 'sync; echo 3 > {DROP_CACHES}'", [0],
                               max(2, runs // 2), 1)
    return {name: statistics.mean(values) for name, values in times.items()}


def on_every_cpu_set(bench, trees, scan_runs, delete_runs, rounds):
    """Each workload on each processor set, on the filesystem of `trees`."""
    return {
        "scan only": bench.on_every_cpu_set("scan only", bench.voskarin(trees.scan_drive),
                                            bench.peers("scan only", trees.scan_drive), "sync", [3], scan_runs, rounds),
        "delete heavy": bench.on_every_cpu_set("delete heavy", bench.voskarin(trees.heavy_drive),
                                               bench.peers("delete heavy", trees.heavy_drive),
                                               lay_command(trees.heavy_template, trees.heavy_drive), [1, 0],
                                               delete_runs, rounds),
        "-envdel": bench.on_every_cpu_set("-envdel", bench.voskarin(trees.env_drive, envdel=True),
                                          bench.peers("-envdel", trees.env_work),
                                          lay_command(trees.env_template, trees.env_work), [1, 0], delete_runs,
                                          rounds),
    }


def million_file_peak(bench, seed):
    """The peak memory of one delete-heavy sweep of a tree five times the
    main one, on all processors; it must delete exactly the *.TMP files.
    The tree is removed afterwards."""
    drive = os.path.join(bench.top, "million")
    plan = plan_tree(random.Random(seed + 1), MILLION_DIRS, MILLION_FILES, 8, MATCH_FRACTION)
    make_directories(drive, plan)
    make_files(drive, plan, range(MILLION_FILES), use_variant=True)
    _, peak = bench.with_peak("v-million", bench.voskarin(drive), pinned=False)
    if count_tree(drive) != (MILLION_FILES - len(plan.variant), MILLION_DIRS, 0):
        raise RuntimeError("voskarin C: did not delete exactly the *.TMP files of the large tree")
    subprocess.run(["rm", "-rf", "--", drive], check=False)
    return peak


def wide_directory_peaks(bench):
    """The peak memory of sweeps of one directory of 300,000 entries, in
    each layout of WIDE_LAYOUTS, sequential and on all processors; each
    must enter every subdirectory and delete exactly the *.TMP files."""
    peaks = {}
    for files, subdirectories in WIDE_LAYOUTS:
        phase(f"One directory of {files:,} files and {subdirectories:,} subdirectories")
        drive = os.path.join(bench.top, "wide")
        matching = make_wide_directory(os.path.join(drive, "wide"), files, subdirectories)
        after = (files + subdirectories - len(matching), subdirectories + 2, 0)
        for label, extra in (("--jobs=1", ["--jobs=1"]), ("all CPUs", [])):
            for path in matching:
                open(path, "wb").close()
            environment, argv = bench.voskarin(drive)
            output, peak = bench.with_peak(f"v-wide-{label}", (environment, [argv[0], *extra, *argv[1:]]), True,
                                           pinned=False)
            peaks[f"{files:,} files and {subdirectories:,} subdirectories, {label}"] = peak
            searched = re.search(r"Number of dirs searched on drive C: (\d+)", output.decode("latin-1"))
            if count_tree(drive) != after or not searched or int(searched.group(1)) != subdirectories + 2:
                raise RuntimeError(f"voskarin {label} C: did not sweep every entry of the wide directory")
        subprocess.run(["rm", "-rf", "--", drive], check=False)
    return peaks


def make_wide_directory(wide, files, subdirectories):
    """Files, a tenth of them *.TMP, with the subdirectories spread among
    them, each holding one X.TMP. The paths of the *.TMP files."""
    os.makedirs(wide)
    entries = files + subdirectories
    matching = []
    for index in range(entries):
        if index * subdirectories // entries != (index + 1) * subdirectories // entries:
            os.mkdir(os.path.join(wide, f"{index:07}_subdirectory"))
            matching.append(os.path.join(wide, f"{index:07}_subdirectory", "X.TMP"))
        elif index % 10 == 0:
            matching.append(os.path.join(wide, f"{index:07}_wide_directory_entry.TMP"))
        else:
            open(os.path.join(wide, f"{index:07}_wide_directory_entry.dat"), "wb").close()
    return matching


def summarize_wide(peaks):
    print("\nOne directory of 300,000 entries: peak memory (max RSS, GNU time)")
    for layout, kib in peaks.items():
        print(f"  voskarin {layout}: {kib:,} KiB")
    peak = max(peaks.values())
    ok = peak < GOAL_WIDE_PEAK_KIB
    print(f"  {verdict(ok)}  peak memory {peak:,} KiB < {GOAL_WIDE_PEAK_KIB:,} KiB")
    return 0 if ok else 1


# ---------------------------------------------------------------- report


def verdict(ok):
    return "PASS" if ok else "FAIL"


def summarize_spread(spread, cores):
    """Each workload on each processor set of each filesystem: every
    tool's mean, and VOSKARIN's ratio against the fastest peer there. The
    goals they meet."""
    goals = []
    for filesystem, workloads in spread.items():
        goals += summarize_one_spread(filesystem, workloads, cores)
    return goals


def summarize_one_spread(filesystem, spread, cores):
    goals = []
    print(f"\nOn {filesystem}: 1 CPU, 2 CPUs and all CPUs (taskset), every tool and set in one hyperfine run; "
          "ratio: VOSKARIN over the fastest peer")
    for workload, by_set in spread.items():
        for set_name, means in by_set.items():
            peers = {tool: mean for tool, mean in means.items() if not tool.startswith("voskarin")}
            fastest = min(peers, key=peers.get)
            ratio = means["voskarin"] / peers[fastest]
            shown = "  ".join(f"{tool} {mean * 1000:.1f} ms" for tool, mean in means.items())
            print(f"  {workload:14}{set_name:>9}: ratio {ratio:.3f} against {fastest}   ({shown})")
            if set_name == "1 CPU":
                against_sequential = means["voskarin"] / means["voskarin --jobs=1"]
                goals.append((f"{filesystem}, {workload}, 1 CPU: {against_sequential:.3f} of the sequential sweep <= {GOAL_ONE_CPU}",
                              against_sequential <= GOAL_ONE_CPU))
                goal = GOAL_ONE_CPU_SCAN if workload == "scan only" else GOAL_ONE_CPU_DELETING
                goals.append((f"{filesystem}, {workload}, 1 CPU: ratio {ratio:.3f} <= {goal}", ratio <= goal))
                if workload == "scan only":
                    against_find = means["voskarin"] / means["find"]
                    goals.append((f"{filesystem}, scan only, 1 CPU: {against_find:.3f} of GNU find <= "
                                  f"{GOAL_ONE_CPU_SCAN_AGAINST_FIND}", against_find <= GOAL_ONE_CPU_SCAN_AGAINST_FIND))
            elif set_name == "2 CPUs":
                goals.append((f"{filesystem}, {workload}, 2 CPUs: ratio {ratio:.3f} <= {GOAL_TWO_CPUS}", ratio <= GOAL_TWO_CPUS))
            elif cores >= GOAL_ALL_CPUS_FROM:
                goals.append((f"{filesystem}, {workload}, {set_name}: ratio {ratio:.3f} <= {GOAL_ALL_CPUS}", ratio <= GOAL_ALL_CPUS))
    return goals


def summarize_chain(chain):
    print(f"\nA chain of {CHAIN_DEPTH:,} levels, all CPUs (fd stops at PATH_MAX): time and peak memory")
    for tool, (mean, kib) in chain.items():
        print(f"  {tool:17}{mean * 1000:9.1f} ms {kib:>9,} KiB")
    bfs_mean = chain["bfs"][0]
    goals = [(f"chain, {tool}: {mean / bfs_mean:.2f} of bfs's time <= {GOAL_CHAIN_AGAINST_BFS}",
              mean / bfs_mean <= GOAL_CHAIN_AGAINST_BFS)
             for tool, (mean, _) in chain.items() if tool.startswith("voskarin")]
    sequential_peak = chain["voskarin --jobs=1"][1]
    goals.append((f"chain, sequential peak memory {sequential_peak:,} KiB <= {GOAL_CHAIN_SEQUENTIAL_PEAK_KIB:,} KiB",
                  sequential_peak <= GOAL_CHAIN_SEQUENTIAL_PEAK_KIB))
    return goals


def summarize_cold(cold):
    """The scan from a cold cache on all CPUs, when it was measured."""
    if cold is None:
        print(f"\nCold cache: not measured (needs root to write {DROP_CACHES}, and a filesystem other than tmpfs)")
        return []
    peers = {tool: mean for tool, mean in cold.items() if tool != "voskarin"}
    fastest = min(peers, key=peers.get)
    ratio = cold["voskarin"] / peers[fastest]
    shown = "  ".join(f"{tool} {mean * 1000:.1f} ms" for tool, mean in cold.items())
    print(f"\nCold cache, scan only, all CPUs: ratio {ratio:.3f} against {fastest}   ({shown})")
    return [(f"cold cache, scan only, all CPUs: ratio {ratio:.3f} <= {GOAL_COLD_ALL_CPUS}", ratio <= GOAL_COLD_ALL_CPUS)]


def summarize(timings, calls, peaks, cores, cpu, filesystem, n_match, spread, chain, wide, cold):
    print("\n================ Results")
    print(f"cores (nproc): {cores}; measured on processor {cpu}; trees on {filesystem}")
    ratios = {}
    print(f"\n{'':14}{'voskarin':>20}{'find':>20}{'ratio':>8}   per round")
    for key, (times, round_ratios) in timings.items():
        mean_v, mean_f = statistics.mean(times["voskarin"]), statistics.mean(times["find"])
        sd_v, sd_f = statistics.pstdev(times["voskarin"]), statistics.pstdev(times["find"])
        ratios[key] = mean_v / mean_f
        print(f"{key:14}{mean_v * 1000:9.1f} ± {sd_v * 1000:5.1f} ms{mean_f * 1000:11.1f} ± {sd_f * 1000:5.1f} ms"
              f"{ratios[key]:8.3f}   " + " ".join(f"{r:.3f}" for r in round_ratios)
              + f"   ({len(times['voskarin'])} runs each)")

    trees = {"scan only": (MAIN_DIRS, MAIN_FILES), "delete heavy": (MAIN_DIRS, MAIN_FILES),
             "-envdel": (ENVDEL_DIRS, ENVDEL_FILES)}
    print("\nSystem calls (strace -c -f), whole run divided by the tree's directories and files")
    print(f"  {'':14}{'voskarin':>31}{'find':>31}")
    for key, (dirs, files) in trees.items():
        line = f"  {key:14}"
        for tool in ("voskarin", "find"):
            whole = total(calls[tool][key])
            line += f"{whole:>10,} = {whole / dirs:5.2f}/dir {whole / files:5.2f}/file"
        print(line)
    for tool in ("voskarin", "find"):
        print(f"  {tool} scan only, per directory: {breakdown(calls[tool]['scan only'], MAIN_DIRS)}")

    v = calls["voskarin"]
    per_dir = difference(v["skeleton"], v["empty"])
    env_per_dir = difference(v["env-skeleton"], v["env-empty"])
    per_file = difference(v["scan only"], v["skeleton"])
    per_deleted = difference(v["delete heavy"], v["scan only"])
    env_per_deleted = difference(v["-envdel"], v["env-skeleton"])
    below, env_below = MAIN_DIRS - 1, ENVDEL_DIRS - 1
    not_matching = total(per_file, excluding=DIRECTORY_READ_CALLS) / MAIN_FILES
    print("\n  voskarin, call by call")
    print(f"    each directory, drive sweep: {total(per_dir) / below:5.2f}  ({breakdown(per_dir, below)})")
    print(f"    each directory, -envdel:     {total(env_per_dir) / env_below:5.2f}  ({breakdown(env_per_dir, env_below)})")
    print(f"    each file not matching:      {not_matching:5.3f}  (directory reads aside; all: "
          f"{breakdown(per_file, MAIN_FILES)})")
    print(f"    each file deleted, drive:    {total(per_deleted) / n_match:5.2f}  ({breakdown(per_deleted, n_match)})")
    print(f"    each file deleted, -envdel:  {total(env_per_deleted) / ENVDEL_FILES:5.2f}  "
          f"({breakdown(env_per_deleted, ENVDEL_FILES)})")
    print(f"    output: {per_deleted.get('write', 0) / n_match:.4f} write calls per deleted file's line")
    workers = difference(v["scan only, all CPUs"], v["empty"])
    workers_per_dir = total(workers) / below
    print(f"    workers on all CPUs, scan only, each directory: {workers_per_dir:5.2f}  ({breakdown(workers, below)})")

    print("\nPeak memory (max RSS, GNU time)")
    for tool in ("voskarin", "find"):
        print(f"  {tool:9}" + ", ".join(f"{key} {kib:,} KiB" for key, kib in peaks[tool].items()))

    per_directory = max(total(per_dir) / below, total(env_per_dir) / env_below, workers_per_dir)
    deleted = [(total(d, STATUS_CALLS) / n, total(d, UNLINK_CALLS) / n,
                total(d, excluding=STATUS_CALLS | UNLINK_CALLS | DIRECTORY_READ_CALLS) / n)
               for d, n in ((per_deleted, n_match), (env_per_deleted, ENVDEL_FILES))]
    one_each = all(abs(s - 1) <= 0.01 and abs(u - 1) <= 0.01 and o <= 0.01 for s, u, o in deleted)
    peak = max(peaks["voskarin"].values())
    goals = [
        (f"scan-only ratio {ratios['scan only']:.3f} <= {GOAL_SCAN_RATIO}", ratios["scan only"] <= GOAL_SCAN_RATIO),
        (f"delete-heavy ratio {ratios['delete heavy']:.3f} <= {GOAL_DELETE_RATIO}",
         ratios["delete heavy"] <= GOAL_DELETE_RATIO),
        (f"-envdel ratio {ratios['-envdel']:.3f} <= {GOAL_DELETE_RATIO}", ratios["-envdel"] <= GOAL_DELETE_RATIO),
        (f"system calls per directory {per_directory:.2f} <= {GOAL_CALLS_PER_DIRECTORY}",
         per_directory <= GOAL_CALLS_PER_DIRECTORY),
        (f"system calls per file not matching {not_matching:.3f}, none wanted", not_matching < 0.001),
        ("per deleted file one status read and one unlink: "
         + "; ".join(f"{where} {s:.2f} + {u:.2f}, {o:.3f} other" for where, (s, u, o) in zip(("drive", "-envdel"), deleted)),
         one_each),
        (f"peak memory {peak:,} KiB < {GOAL_PEAK_KIB:,} KiB", peak < GOAL_PEAK_KIB),
        (f"peak memory on one directory of 300,000 entries {max(wide.values()):,} KiB < {GOAL_WIDE_PEAK_KIB:,} KiB",
         max(wide.values()) < GOAL_WIDE_PEAK_KIB),
    ]
    goals += summarize_spread(spread, cores)
    goals += summarize_chain(chain)
    summarize_wide(wide)
    goals += summarize_cold(cold)
    print("\nGoals")
    for text, ok in goals:
        print(f"  {verdict(ok)}  {text}")
    return 0 if all(ok for _, ok in goals) else 1


if __name__ == "__main__":
    sys.exit(main())
