"""The summary and its goals: the figures printed, and each goal's pass or fail.

The goals' thresholds; the system calls taken apart by what they do; the
tables of times, ratios, calls and peak memory; and the list of goals,
each PASS or FAIL, whose result is the benchmark's exit status.
"""

import statistics

from runners import DROP_CACHES
from trees import CHAIN_DEPTH, ENVDEL_DIRS, ENVDEL_FILES, MAIN_DIRS, MAIN_FILES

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
# Delete heavy and -envdel on 1 CPU against the fastest peer that also
# writes each file's size, and the fastest that does not.
GOAL_EQUAL_WITH_SIZES = 0.9
# From a cold cache: against the plainest reader of the tree.
GOAL_COLD_AGAINST_FLOOR = 1.1
GOAL_EQUAL_WITHOUT_SIZES = 1.1
# One cleaning rule over a tree against the drive sweep of the same tree.
GOAL_RULES_AGAINST_DRIVE = 1.05
# The chain against bfs, sequentially and with the workers, and the
# sequential sweep's peak memory there.
GOAL_CHAIN_AGAINST_BFS = 2.0
GOAL_CHAIN_SEQUENTIAL_PEAK_KIB = 8 * 1024
# The scan from a cold cache on all CPUs, against the fastest peer, where
# the benchmark may drop the caches (as root, not on tmpfs).
GOAL_COLD_ALL_CPUS = 0.6

# Calls by what they do, to tell a file's own cost from its directory's.
STATUS_CALLS = {"newfstatat", "fstatat64", "statx", "stat", "lstat", "fstat", "stat64", "lstat64", "fstat64"}
UNLINK_CALLS = {"unlinkat", "unlink"}
# A directory with more entries takes more reads of its entries; that cost
# belongs to the directory, not to any one file.
DIRECTORY_READ_CALLS = {"getdents64", "getdents"}


def difference(a, b):
    return {name: a.get(name, 0) - b.get(name, 0) for name in set(a) | set(b)}


def total(counts, names=None, excluding=()):
    return sum(n for name, n in counts.items() if (names is None or name in names) and name not in excluding)


def breakdown(counts, divisor):
    parts = [(name, n / divisor) for name, n in counts.items() if abs(n / divisor) >= 0.005]
    return ", ".join(f"{name} {value:.2f}" for name, value in sorted(parts, key=lambda p: (-abs(p[1]), p[0]))) or "none"


def verdict(ok):
    return "PASS" if ok else "FAIL"


def summarize_wide(peaks):
    print("\nOne directory of 300,000 entries: peak memory (max RSS, GNU time)")
    for layout, kib in peaks.items():
        print(f"  voskarin {layout}: {kib:,} KiB")
    peak = max(peaks.values())
    ok = peak < GOAL_WIDE_PEAK_KIB
    print(f"  {verdict(ok)}  peak memory {peak:,} KiB < {GOAL_WIDE_PEAK_KIB:,} KiB")
    return 0 if ok else 1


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
    peers = {tool: mean for tool, mean in cold.items() if tool != "voskarin" and not tool.startswith("floor")}
    floors = {tool: mean for tool, mean in cold.items() if tool.startswith("floor")}
    fastest = min(peers, key=peers.get)
    ratio = cold["voskarin"] / peers[fastest]
    shown = "  ".join(f"{tool} {mean * 1000:.1f} ms" for tool, mean in cold.items())
    print(f"\nCold cache, scan only, all CPUs: ratio {ratio:.3f} against {fastest}   ({shown})")
    goals = []
    floor = min(floors.values()) if floors else None
    if floor is not None:
        to_floor = cold["voskarin"] / floor
        goals.append((f"cold cache, scan only: {to_floor:.3f} of the plain reader's floor <= {GOAL_COLD_AGAINST_FLOOR}",
                      to_floor <= GOAL_COLD_AGAINST_FLOOR))
    # Against the peers only where the disk lets any reader get there.
    if floor is None or floor <= GOAL_COLD_ALL_CPUS * peers[fastest]:
        goals.append((f"cold cache, scan only, all CPUs: ratio {ratio:.3f} <= {GOAL_COLD_ALL_CPUS}",
                      ratio <= GOAL_COLD_ALL_CPUS))
    else:
        print(f"  the floor is {floor / peers[fastest]:.3f} of {fastest}: {GOAL_COLD_ALL_CPUS} cannot be reached there")
    return goals


def summarize_rules(rules):
    """One rule over the scan tree against the drive sweep of it."""
    print("\nOne rule (match=*.TMP) over the scan tree, against the drive sweep of it:")
    goals = []
    for set_name, (rules_mean, drive_mean) in rules.items():
        ratio = rules_mean / drive_mean
        print(f"  {set_name}: {rules_mean * 1000:.1f} ms against {drive_mean * 1000:.1f} ms, {ratio:.3f}")
        goals.append((f"rules scan, {set_name}: {ratio:.3f} of the drive sweep <= {GOAL_RULES_AGAINST_DRIVE}",
                      ratio <= GOAL_RULES_AGAINST_DRIVE))
    return goals


def summarize_equal_work(equal):
    """On 1 CPU, against the fastest peer that also writes each size and
    the fastest that does not."""
    print("\nEqual work on 1 CPU: VOSKARIN against the peers that also write each file's size, and those that do not:")
    goals = []
    for workload, means in equal.items():
        sizes = min(means["find sizes"], means["bfs sizes"])
        plain = min(means["find"], means["bfs"], means["fd"])
        print(f"  {workload}: {means['voskarin'] * 1000:.1f} ms; peers with sizes {sizes * 1000:.1f} ms, "
              f"without {plain * 1000:.1f} ms")
        goals.append((f"{workload}, 1 CPU: {means['voskarin'] / sizes:.3f} of the fastest peer writing sizes <= "
                      f"{GOAL_EQUAL_WITH_SIZES}", means["voskarin"] / sizes <= GOAL_EQUAL_WITH_SIZES))
        goals.append((f"{workload}, 1 CPU: {means['voskarin'] / plain:.3f} of the fastest peer not writing them <= "
                      f"{GOAL_EQUAL_WITHOUT_SIZES}", means["voskarin"] / plain <= GOAL_EQUAL_WITHOUT_SIZES))
    return goals


def summarize(timings, calls, peaks, cores, cpu, filesystem, n_match, spread, chain, wide, cold, rules, equal):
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
    goals += summarize_rules(rules)
    goals += summarize_equal_work(equal)
    print("\nGoals")
    for text, ok in goals:
        print(f"  {verdict(ok)}  {text}")
    return 0 if all(ok for _, ok in goals) else 1
