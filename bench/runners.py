"""The runners and the peers: how each tool is run and measured.

Installing the tools and building the program; the progress lines; the
`Bench` of one filesystem's temporary directory, which makes the runs of
VOSKARIN, GNU find and the peers (bfs, fd) with a clean environment, and
measures them with hyperfine (alternating rounds, pinned or on each
processor set), strace -c (system calls) and GNU time (peak memory);
reading strace's counts; the filesystem of a path.
"""

import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import time

from trees import TMP_DIRECTORY

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST_PATH = "/usr/bin:/bin"
GNU_TIME = "/usr/bin/time"
# Where the trees are laid again on tmpfs, beside those under TMPDIR.
SHARED_MEMORY = "/dev/shm"
# Written to drop the caches before each run of the cold-cache scan.
DROP_CACHES = "/proc/sys/vm/drop_caches"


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

    def voskarin_rules(self, rules_file):
        """The rules mode, its rule file naming a tree below the top."""
        return ["PATH=" + HOST_PATH], [self.binary, "--rules=" + self.inside(rules_file)]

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

    def plain_reader(self):
        """The floor's reader (plain_reader.cpp), built once into the
        benchmark's folder."""
        reader = os.path.join(self.out, "plain_reader")
        if not os.path.exists(reader):
            source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_reader.cpp")
            subprocess.run(["g++", "-O2", "-std=c++20", "-pthread", source, "-o", reader], check=True)
        return reader

    def equal_work_peers(self, workload, root):
        """The peers on the same work as VOSKARIN's: those that also write
        each file's size, as its report needs the status read that gives
        it ("find sizes", "bfs sizes"), and those that do not ("find",
        "bfs", "fd"), by name."""
        bfs, fd = shutil.which("bfs", path=HOST_PATH), shutil.which("fdfind", path=HOST_PATH)
        environment = self.environment(self.inside(root))
        tmp = ["-type", "f", "-iname", "*.tmp"] if workload == "delete heavy" else ["-type", "f"]
        fd_match = r"(?i)\.tmp$" if workload == "delete heavy" else "."
        return {
            "find sizes": (environment, [self.find, root, "-xdev", *tmp, "-printf", "%s\\n", "-delete"]),
            "bfs sizes": (environment, [bfs, root, "-xdev", *tmp, "-printf", "%s\\n", "-delete"]),
            "find": (environment, [self.find, root, "-xdev", *tmp, "-delete"]),
            "bfs": (environment, [bfs, root, "-xdev", *tmp, "-delete"]),
            "fd": (environment, [fd, "-HI", "--one-file-system", "-t", "f", "-c", "never", fd_match, root, "-X", "rm",
                                 "--"]),
        }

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


def parse_strace(path):
    counts = {}
    with open(path) as report:
        for line in report:
            parts = line.split()
            if len(parts) < 5 or not re.fullmatch(r"[\d.]+", parts[0]) or parts[-1] == "total":
                continue
            counts[parts[-1]] = counts.get(parts[-1], 0) + int(parts[3])
    return counts


def filesystem_of(path):
    probe = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", path], capture_output=True, text=True)
    if not probe.stdout.strip():
        probe = subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True)
    lines = probe.stdout.split()
    return lines[0] if lines else "unknown"
