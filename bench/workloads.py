"""The workloads: what is measured, in the order it is measured.

The check that every tool does the same work; VOSKARIN against find
pinned to one processor; the system calls; each workload on every
processor set, on the filesystem of `TMPDIR` and on tmpfs; the peak
memory of the 1,000,000-file tree and of the directory of 300,000
entries; the 5,000-level chain; the scan from a cold cache.
"""

import os
import random
import re
import shlex
import statistics

from runners import DROP_CACHES, Bench, filesystem_of, phase
from summary import summarize
from trees import (CHAIN_DEPTH, ENVDEL_DIRS, ENVDEL_FILES, MAIN_DIRS, MAIN_FILES, MATCH_FRACTION, MILLION_DIRS,
                   MILLION_FILES, WIDE_LAYOUTS, Trees, count_tree, lay, lay_command, make_chain, make_directories,
                   make_files, make_wide_directory, plan_tree, remove_tree)


def measure(bench, seed, rounds, runs, tmpfs_top):
    """Everything, in order; `runs` are the runs of a scan, of a deleting
    run and its warm-ups."""
    scan_runs, delete_runs, delete_warmups = runs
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
                                               delete_warmups, delete_runs, rounds),
        "-envdel": bench.hyperfine_rounds("-envdel", env_pair, lay_command(env_template, env_work),
                                          delete_warmups, delete_runs, rounds),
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
    spread = {filesystem: on_every_cpu_set(bench, trees, runs, rounds)}
    _, peaks["voskarin"]["delete heavy, all CPUs"] = bench.with_peak("v-heavy-all", bench.voskarin(heavy_drive),
                                                                     pinned=False)
    lay(heavy_template, heavy_drive)

    if tmpfs_top is not None:
        tmpfs_bench = Bench(tmpfs_top, bench.binary, bench.find)
        phase(f"Generating the same trees in {tmpfs_top} (tmpfs)")
        tmpfs_trees = Trees(tmpfs_top, seed)
        spread["tmpfs"] = on_every_cpu_set(tmpfs_bench, tmpfs_trees, runs, rounds)
        remove_tree(tmpfs_top)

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
    rules = rules_scan(bench, trees, scan_runs)
    equal = equal_work(bench, trees, delete_runs)
    phase("Measured")
    return summarize(timings, {"voskarin": v, "find": f}, peaks, cores, bench.cpu, filesystem, n_match, spread, chain,
                     wide, cold, rules, equal)


def equal_work(bench, trees, runs):
    """Delete heavy and -envdel on 1 CPU, against the peers that also
    write each file's size and those that do not: each tool's mean. One
    run is always warmed up: with two runs, one slow run of either tool
    (a journal commit in the middle) decided the goals."""
    cpus = bench.cpu_sets()[0][1]
    workloads = {"delete heavy": (bench.voskarin(trees.heavy_drive), trees.heavy_drive, trees.heavy_template,
                                  trees.heavy_drive),
                 "-envdel": (bench.voskarin(trees.env_drive, envdel=True), trees.env_work, trees.env_template,
                             trees.env_work)}
    means = {}
    for workload, (voskarin_run, root, template, destination) in workloads.items():
        commands = [("voskarin", bench.on_cpus(cpus, voskarin_run))]
        commands += [(name, bench.on_cpus(cpus, run)) for name, run in bench.equal_work_peers(workload, root).items()]
        times, _ = bench.hyperfine(f"equal work, {workload}", commands, lay_command(template, destination), [1], runs,
                                   1)
        means[workload] = {name: statistics.mean(values) for name, values in times.items()}
    lay(trees.heavy_template, trees.heavy_drive)
    lay(trees.env_template, trees.env_work)
    return means


def rules_scan(bench, trees, runs):
    """One rule, match=*.TMP, over the scan tree, against the drive sweep
    of the same tree, on 1 CPU and on all of them: each set's two means."""
    rules_file = os.path.join(bench.top, "scan.rules")
    with open(rules_file, "w") as rules:
        rules.write(f"{trees.scan_drive}  match=*.TMP\n")
    rule_run, drive_run = bench.voskarin_rules(rules_file), bench.voskarin(trees.scan_drive)
    sets = bench.cpu_sets()
    means = {}
    for set_name, cpus in (sets[0], sets[-1]):
        commands = [("rules", bench.on_cpus(cpus, rule_run)), ("drive", bench.on_cpus(cpus, drive_run))]
        times, _ = bench.hyperfine(f"rules scan, {set_name}", commands, "sync", [3], runs, 1)
        means[set_name] = (statistics.mean(times["rules"]), statistics.mean(times["drive"]))
    return means


# The plain reader's thread counts; the fastest is the floor.
FLOOR_THREADS = (1, 4, 16, 64)


def cold_scan(bench, trees, filesystem, runs):
    """The scan on all CPUs with the page, dentry and inode caches dropped
    before each run: every tool's mean, or None where they cannot be."""
    if os.geteuid() != 0 or filesystem == "tmpfs" or not os.access(DROP_CACHES, os.W_OK):
        return None
    commands = [("voskarin", bench.command_line(bench.voskarin(trees.scan_drive)))]
    commands += [(peer, bench.command_line(run)) for peer, run in bench.peers("scan only", trees.scan_drive).items()]
    # The floor: the plainest reader, which only opens and lists each
    # directory, with as many threads as help.
    reader = bench.plain_reader()
    commands += [(f"floor {threads}", shlex.join([reader, str(threads), trees.scan_drive])) for threads in FLOOR_THREADS]
    times, _ = bench.hyperfine("cold scan", commands, f"sh -c 'sync; echo 3 > {DROP_CACHES}'", [0],
                               max(2, runs // 2), 1)
    return {name: statistics.mean(values) for name, values in times.items()}


def on_every_cpu_set(bench, trees, runs, rounds):
    """Each workload on each processor set, on the filesystem of `trees`:
    `runs` are the runs of a scan, of a deleting run and its warm-ups."""
    scan_runs, delete_runs, delete_warmups = runs
    return {
        "scan only": bench.on_every_cpu_set("scan only", bench.voskarin(trees.scan_drive),
                                            bench.peers("scan only", trees.scan_drive), "sync", [3], scan_runs, rounds),
        "delete heavy": bench.on_every_cpu_set("delete heavy", bench.voskarin(trees.heavy_drive),
                                               bench.peers("delete heavy", trees.heavy_drive),
                                               lay_command(trees.heavy_template, trees.heavy_drive), delete_warmups,
                                               delete_runs, rounds),
        "-envdel": bench.on_every_cpu_set("-envdel", bench.voskarin(trees.env_drive, envdel=True),
                                          bench.peers("-envdel", trees.env_work),
                                          lay_command(trees.env_template, trees.env_work), delete_warmups, delete_runs,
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
    remove_tree(drive)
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
        remove_tree(drive)
    return peaks
