"""Tree generation: the measured trees, laid out from a seed.

The sizes of the trees; the names, extensions and sizes of their files;
the plan of a tree, decided before anything is written so its variants
stay comparable; laying the plan out on disk (files without data blocks);
the 5,000-level chain and the directory of 300,000 entries; a fresh copy
of what a deleting run removes; and a plain count of what a tree holds.
"""

import json
import math
import os
import random
import shlex
import subprocess
import sys

import lay_files

TMP_DIRECTORY = "Temp"
# Below this many files a share, files are made by one process.
FILES_PER_PROCESS = 20_000
LAY_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lay_files.py")

MAIN_FILES, MAIN_DIRS = 200_000, 20_000
ENVDEL_FILES, ENVDEL_DIRS = 50_000, 5_000
MILLION_FILES, MILLION_DIRS = 1_000_000, 100_000
MATCH_FRACTION = 0.10

CHAIN_DEPTH = 5000
# One directory of 300,000 entries, whose listing is read in many pieces:
# files, a tenth of them *.TMP, and subdirectories among them, each
# holding one X.TMP; then subdirectories alone.
WIDE_LAYOUTS = ((297_000, 3_000), (0, 300_000))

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
    being measured. Many files are made by a process per processor, a
    share each."""
    indices = list(indices)
    shares = min(os.cpu_count() or 1, max(1, len(indices) // FILES_PER_PROCESS))
    in_processes([lambda share=share: make_share(root, plan, indices[share::shares], use_variant)
                  for share in range(shares)])


def make_share(root, plan, indices, use_variant):
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
    for index in indices:
        name = plan.variant[index] if use_variant and index in plan.variant else None
        fd = os.open(os.path.join(root, plan.file_path(index, name)), flags, 0o644)
        try:
            if plan.file_size[index]:
                os.ftruncate(fd, plan.file_size[index])
        finally:
            os.close(fd)


def in_processes(works):
    """Each work in a process of its own (the last in this one), all
    waited for; an error when any failed."""
    children = []
    for work in works[:-1]:
        child = os.fork()
        if child == 0:
            status = 1
            try:
                work()
                status = 0
            finally:
                os._exit(status)
        children.append(child)
    failed = False
    try:
        if works:
            works[-1]()
    finally:
        for child in children:
            failed |= os.waitstatus_to_exitcode(os.waitpid(child, 0)[1]) != 0
    if failed:
        raise RuntimeError("a process making files failed")


def remove_tree(root):
    """rm -rf, a process per processor over the entries two levels down,
    then what is left: one rm took half a minute for a million files."""
    if not os.path.isdir(root):
        return
    listing = subprocess.run(["find", root, "-mindepth", "2", "-maxdepth", "2", "-print0"], capture_output=True,
                             check=False).stdout
    subprocess.run(["xargs", "-0", "-r", "-n", "64", "-P", str(os.cpu_count() or 1), "rm", "-rf", "--"],
                   input=listing, check=False)
    subprocess.run(["rm", "-rf", "--", root], check=False)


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


def manifest_of(template):
    """The directories of `template`, and its files with their sizes, as
    lay_files.py reads them: listed once, beside the template."""
    manifest = template.rstrip("/") + ".lay.json"
    if os.path.exists(manifest):
        return manifest
    directories, files = [], []
    for directory, subdirectories, names in os.walk(template):
        relative = os.path.relpath(directory, template)
        directories += [os.path.normpath(os.path.join(relative, name)) for name in subdirectories]
        files += [(os.path.normpath(os.path.join(relative, name)), os.lstat(os.path.join(directory, name)).st_size)
                  for name in names]
    with open(manifest, "w") as listed:
        json.dump({"directories": directories, "files": files}, listed)
    return manifest


def lay_command(template, destination):
    """A fresh copy of what a deleting run removes (lay_files.py): each
    file without data blocks, as make_files makes it."""
    return shlex.join([sys.executable, LAY_FILES, manifest_of(template), destination])


def lay(template, destination):
    lay_files.lay(manifest_of(template), destination)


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

