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

This file is the entry: the command line and the temporary directories.
The parts beside it: trees.py generates the trees, runners.py runs and
measures the tools (hyperfine, strace, GNU time; VOSKARIN and the peers
find, bfs and fd), workloads.py holds what is measured and in what order,
summary.py prints the figures and judges the goals.
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile

# The parts sit beside this file; their compiled copies are not wanted.
sys.dont_write_bytecode = True

from runners import HOST_PATH, SHARED_MEMORY, Bench, build_program, filesystem_of, install_missing, phase  # noqa: E402
from summary import summarize_wide  # noqa: E402
from trees import remove_tree  # noqa: E402
from workloads import measure, wide_directory_peaks  # noqa: E402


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
    parser.add_argument("--tmpfs", action="store_true", help="with --quick, measure on tmpfs too")
    args = parser.parse_args()

    install_missing(need_build=args.binary is None)
    binary = os.path.abspath(args.binary) if args.binary else build_program()
    find = shutil.which("find", path=HOST_PATH)
    rounds = args.rounds or (1 if args.quick else 3)
    scan_runs, delete_runs = (5, 2) if args.quick else (8, 3)
    # Each deleting run follows a fresh copy of its files, which brings
    # them into the caches: a quick round warms up no deleting run but
    # those of equal work (workloads.equal_work).
    delete_warmups = [0] if args.quick else [1, 0]
    with_tmpfs = not args.no_tmpfs and (args.tmpfs or not args.quick)

    top = tempfile.mkdtemp(prefix="voskarin-bench-")
    tmpfs_top = None
    if with_tmpfs and filesystem_of(top) != "tmpfs" and filesystem_of(SHARED_MEMORY) == "tmpfs":
        tmpfs_top = tempfile.mkdtemp(prefix="voskarin-bench-", dir=SHARED_MEMORY)

    def stop(signum, _frame):
        raise SystemExit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    try:
        if args.wide_only:
            return summarize_wide(wide_directory_peaks(Bench(top, binary, find)))
        return measure(Bench(top, binary, find), args.seed, rounds, (scan_runs, delete_runs, delete_warmups),
                       tmpfs_top)
    finally:
        phase(f"Removing {top}")
        # The chain is deeper than Python's recursion.
        remove_tree(top)
        if tmpfs_top is not None:
            remove_tree(tmpfs_top)
        phase("Done")


if __name__ == "__main__":
    sys.exit(main())
