"""The rules mode: rule files an administrator writes, each rule's tree
swept by its settings, the report with host paths. Every tree and rule
file is made in the test's own temporary directory."""

import fcntl
import fnmatch
import json
import os
import random
import stat
import subprocess
import time
import unittest

from harness import JOB_COUNTS, DriveTestCase, without_elapsed
from voskarin import BINARY

DAY = 86400
NEVER_DELETED = {"aquota.user", "aquota.group"}


class Rule:
    def __init__(self, tree, match=("*.TMP",), exclude=(), exact=False, age=None, age_by="mtime", empty=False):
        self.tree, self.match, self.exclude, self.exact = tree, match, exclude, exact
        self.age, self.age_by, self.empty = age, age_by, empty

    def line(self):
        words = [self.tree, "match=" + ",".join(self.match)]
        if self.exclude:
            words.append("exclude=" + ",".join(self.exclude))
        if self.exact:
            words.append("case=exact")
        if self.age is not None:
            words += [f"age={self.age // DAY}d", "age-by=" + self.age_by]
        if self.empty:
            words.append("empty-dirs=remove")
        return "  ".join(words)

    def takes(self, glob, text, path=False):
        if path:
            # A glob with "/" takes a path, its "*" never crossing a "/".
            parts, globs = text.split("/"), glob.split("/")
            return len(parts) == len(globs) and all(self.takes(g, p) for g, p in zip(globs, parts))
        if self.exact:
            return fnmatch.fnmatchcase(text, glob)
        return fnmatch.fnmatchcase(text.lower(), glob.lower())

    def excluded(self, name, below):
        return any(self.takes(g, below if "/" in g else name, "/" in g) for g in self.exclude)

    def old(self, status, now):
        if self.age is None:
            return True
        times = {"mtime": status.st_mtime, "atime": status.st_atime, "ctime": status.st_ctime}
        times["newest"] = max(times.values())
        return times[self.age_by] <= now - self.age


def model_sweep(rule, inner, now):
    """What a sweep by `rule` deletes and removes: the lines it writes
    (as a set), its directories searched, and each removed directory
    with the files deleted below it."""
    lines, removed_below = [], {}
    searched = 0

    def walk(path, below, own):
        nonlocal searched
        searched += 1
        left, deleted_here = 0, []
        subdirectories = []
        for entry in sorted(os.scandir(path), key=lambda e: e.name):
            name, sub = entry.name, (below + "/" + entry.name).lstrip("/")
            if entry.is_dir(follow_symlinks=False):
                if name == "lost+found" or rule.excluded(name, sub) or sub in inner:
                    left += 1
                else:
                    subdirectories.append((entry.path, sub, os.lstat(entry.path)))
                continue
            status = os.lstat(entry.path)
            if (not any(rule.takes(g, name) for g in rule.match) or rule.excluded(name, sub) or name in NEVER_DELETED
                    or not (stat.S_ISREG(status.st_mode) or stat.S_ISLNK(status.st_mode)) or not rule.old(status, now)):
                left += 1
                continue
            lines.append(f"{entry.path} was deleted...")
            deleted_here.append(entry.path)
        for sub_path, sub, sub_status in subdirectories:
            emptied, below_it = walk(sub_path, sub, sub_status)
            deleted_here += below_it
            if emptied and rule.empty and rule.old(sub_status, now):
                lines.append(f"{sub_path}/ was removed...")
                removed_below[sub_path] = below_it
            else:
                left += 1
        return left == 0, deleted_here

    walk(rule.tree, "", None)
    return searched, lines, removed_below


def grow(rng, root, now, directories=40, files=160):
    made = [root]
    for index in range(directories):
        parent = rng.choice(made)
        name = rng.choice(["d", "Cache", ".hid", "keep", "lost+found"]) + ("" if rng.random() < 0.3 else str(index))
        path = os.path.join(parent, name)
        if not os.path.exists(path):
            os.mkdir(path)
            made.append(path)
    for index in range(files):
        directory = rng.choice(made)
        name = rng.choice(["f", "F", ".x", "lock", "aquota.user"]) + rng.choice(
            [str(index) + ".tmp", str(index) + ".TMP", str(index) + ".temp", str(index) + ".keep", ""])
        path = os.path.join(directory, name)
        if os.path.exists(path):
            continue
        kind = rng.random()
        if kind < 0.04:
            os.mkfifo(path)
        elif kind < 0.08:
            os.symlink(rng.choice(made), path)
        else:
            with open(path, "wb") as file:
                file.write(b"x" * rng.choice([0, 1, 700, 5000]))
    # Ages, deepest first so that making a child leaves its parent's alone.
    for directory in reversed(made):
        for entry in os.scandir(directory):
            moment = now - rng.choice([3600, 3 * DAY, 10 * DAY, 40 * DAY])
            os.utime(entry.path, (moment - rng.choice([0, 20 * DAY]), moment), follow_symlinks=False)
        moment = now - rng.choice([3600, 10 * DAY, 40 * DAY])
        os.utime(directory, (moment, moment))


def times_of(root):
    """Every entry's times, each directory's read before it is listed, as
    listing it may change its access time."""
    kept = []

    def visit(path):
        status = os.lstat(path)
        kept.append((path, status.st_atime_ns, status.st_mtime_ns))
        if stat.S_ISDIR(status.st_mode):
            for entry in os.scandir(path):
                visit(entry.path)

    visit(root)
    return kept


def put_back(times):
    """The times as they were before a listing changed a directory's access
    time, deepest first."""
    for path, atime, mtime in reversed(times):
        os.utime(path, ns=(atime, mtime), follow_symlinks=False)


class RulesTestCase(DriveTestCase):
    def rules_file(self, text, name="test.rules"):
        folder = os.path.join(self.top, "rules.d")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        with open(path, "w") as file:
            file.write(text)
        return path

    def run_rules(self, *arguments, **options):
        return self.run_program_with_errors(f"--rules={os.path.join(self.top, 'rules.d')}", *arguments, **options)


class DifferentialSweep(RulesTestCase):
    def random_rules(self, rng, root):
        outer = Rule(root, match=rng.choice([("*.tmp",), ("*.tmp", "*.temp"), ("*",)]),
                     exclude=rng.choice([(), ("keep*",), ("*.keep", "d1*/lock*")]), exact=rng.random() < 0.3,
                     age=rng.choice([None, 7 * DAY]), age_by=rng.choice(["mtime", "atime"]), empty=rng.random() < 0.7)
        inner_tree = None
        for directory, subdirectories, _ in os.walk(root):
            if directory != root and not os.path.islink(directory) and rng.random() < 0.2:
                inner_tree = directory
                break
        rules = [outer]
        if inner_tree is not None and "lost+found" not in inner_tree:
            rules.append(Rule(inner_tree, match=("*",), age=7 * DAY, age_by="mtime", empty=True))
        return rules

    def test_random_trees_are_swept_as_the_model_says_at_every_count_of_workers(self):
        for seed in range(6):
            for jobs in JOB_COUNTS:
                with self.subTest(seed=seed, jobs=jobs):
                    self.sweep_one(seed, jobs)

    def sweep_one(self, seed, jobs):
        rng = random.Random(seed)
        root = os.path.join(self.top, f"tree{seed}_{jobs}")
        os.mkdir(root)
        now = time.time()
        grow(rng, root, now)
        rules = self.random_rules(rng, root)
        self.rules_file("".join(rule.line() + "\n" for rule in rules))
        times = times_of(root)
        expected = []
        for rule in rules:
            put_back(times)
            inner = [os.path.relpath(other.tree, rule.tree) for other in rules
                     if other.tree.startswith(rule.tree + "/")]
            expected.append(model_sweep(rule, inner, now))
        put_back(times)
        status, output, errors = self.run_rules(f"--jobs={jobs}")
        self.assertEqual(status, 0, errors)
        self.assertEqual(errors, b"")
        blocks = without_elapsed(output).decode().split("Looking for files to delete in ")[1:]
        self.assertEqual(len(blocks), len(rules))
        for rule, block, (searched, lines, removed_below) in zip(rules, blocks, expected):
            head, *body = block.split("\n")
            self.assertEqual(head, f"{rule.tree}...")
            counts = [line for line in body if line.startswith("Number of")]
            written = [line for line in body if line.endswith("...")]
            self.assertEqual(sorted(written), sorted(lines))
            deleted = sum(line.endswith(" was deleted...") for line in lines)
            self.assertEqual(counts, [f"Number of dirs searched in {rule.tree}: {searched}",
                                      f"Number of files deleted: {deleted}",
                                      f"Number of emptied dirs removed: {len(removed_below)}"])
            # Deepest first: a directory is removed after every file below it.
            for directory, files in removed_below.items():
                after = written.index(f"{directory}/ was removed...")
                for path in files:
                    self.assertLess(written.index(f"{path} was deleted..."), after)
        for rule, (_, lines, _) in zip(rules, expected):
            for line in lines:
                self.assertFalse(os.path.lexists(line.split(" ")[0].rstrip("/")), line)


class RuleFiles(RulesTestCase):
    BAD_RULES = [
        ("relative/path  match=*.tmp\n", 1, 'the tree "relative/path" is not an absolute path'),
        ("/t/../etc  match=*\n", 1, 'the tree "/t/../etc" is not an absolute path'),
        ("# a comment\n\n/t  colour=red\n", 3, 'unknown setting "colour=red"'),
        ("/t  match\n", 1, 'unknown setting "match"'),
        ("/t  age=7days\n", 1, 'bad value in "age=7days"'),
        ("/t  age-by=birth\n", 1, 'bad value in "age-by=birth"'),
        ("/t  case=upper\n", 1, 'bad value in "case=upper"'),
        ("/t  empty-dirs=yes\n", 1, 'bad value in "empty-dirs=yes"'),
        ("/t  in-use=wait\n", 1, 'bad value in "in-use=wait"'),
        ("/t  match=a/*.tmp\n", 1, 'bad value in "match=a/*.tmp"'),
        ("/t  match=*.tmp,,*.temp\n", 1, 'bad value in "match=*.tmp,,*.temp"'),
        ("/t  exclude=/t/locks\n", 1, 'bad value in "exclude=/t/locks"'),
        ("/t  age=1d age=2d\n", 1, 'the setting "age" is given twice'),
        ("/t  match=*.tmp\n/t/  age=1d\n", 2, "the tree /t is already governed by "),
    ]

    def test_each_bad_rule_names_its_file_and_line_and_nothing_is_swept(self):
        tree = os.path.join(self.top, "t")
        self.make(os.path.join(tree, "old.tmp"))
        for text, line, error in self.BAD_RULES:
            with self.subTest(text=text):
                path = self.rules_file(text.replace("/t", tree))
                status, output, errors = self.run_rules()
                self.assertEqual(status, 78)
                self.assertEqual(output, b"")
                first = errors.decode().split("\n")[0]
                self.assertTrue(first.startswith(f"voskarin: {path}:{line}: " + error.replace("/t", tree)), first)
                self.assertTrue(os.path.exists(os.path.join(tree, "old.tmp")))

    def test_files_are_read_in_name_order_and_shown_with_their_lines(self):
        first, second = os.path.join(self.top, "a"), os.path.join(self.top, "b")
        self.rules_file(f"# later\n{second}  match=*.log  age=2w  empty-dirs=remove\n", "20-b.rules")
        self.rules_file(f"{first}  exclude=*.keep,x/y  case=exact  in-use=ignore\n", "10-a.rules")
        self.rules_file(f"{self.top}/ignored  match=*\n", "not-a-rules-file.conf")
        status, output, errors = self.run_rules("--cat-rules")
        self.assertEqual((status, errors), (0, b""))
        folder = os.path.join(self.top, "rules.d")
        self.assertEqual(output.decode(), (
            f"{first} match=*.TMP exclude=*.keep,x/y case=exact age-by=mtime empty-dirs=keep in-use=ignore"
            f"  # {folder}/10-a.rules:1\n"
            f"{second} match=*.log case=ignore age=2w age-by=mtime empty-dirs=remove in-use=skip"
            f"  # {folder}/20-b.rules:2\n"))

    def test_drives_are_refused_beside_the_rules(self):
        status, output, errors = self.run_rules("C:")
        self.assertEqual(status, 5)
        self.assertIn(b"takes no drives", errors)


class RuleTrees(RulesTestCase):
    def old_file(self, path):
        self.make(path, b"12345")
        moment = time.time() - 30 * DAY
        os.utime(path, (moment, moment))
        return path

    def test_a_missing_tree_is_told_and_the_other_rules_still_run(self):
        missing = os.path.join(self.top, "missing")
        present = os.path.join(self.top, "present")
        self.old_file(os.path.join(present, "a.tmp"))
        self.rules_file(f"{missing}\n{present}\n")
        for strict, expected in ((False, 0), (True, 3)):
            with self.subTest(strict=strict):
                self.old_file(os.path.join(present, "a.tmp"))
                status, output, errors = self.run_rules(*(["--strict"] if strict else []))
                self.assertEqual(status, expected)
                text = without_elapsed(output).decode()
                self.assertIn(f"Looking for files to delete in {missing}...\n\n"
                              f"WARNING... {missing} Could *NOT* Be Searched...\n"
                              f"Number of dirs searched in {missing}: 0\n", text)
                self.assertIn(f"{present}/a.tmp was deleted...\n", text)
                self.assertEqual(errors.decode(), f"voskarin: warning: {missing}: No such file or directory\n")

    def test_a_link_on_the_way_to_a_tree_is_never_followed(self):
        real = os.path.join(self.top, "real")
        self.old_file(os.path.join(real, "t", "a.tmp"))
        os.symlink(real, os.path.join(self.top, "link"))
        self.rules_file(f"{self.top}/link/t\n")
        status, output, errors = self.run_rules()
        self.assertEqual(status, 0)
        self.assertIn(b"Could *NOT* Be Searched...", output)
        self.assertIn(b"a symbolic link on the way to it", errors)
        self.assertTrue(os.path.exists(os.path.join(real, "t", "a.tmp")))

    @unittest.skipUnless(os.geteuid() == 0, "needs a directory owned by another user")
    def test_an_unsafe_path_transition_is_refused(self):
        # A directory of nobody's holding one of root's: nobody could have
        # put it there, or swap it for another, to send the sweep elsewhere.
        users = os.path.join(self.top, "users")
        self.old_file(os.path.join(users, "roots", "a.tmp"))
        self.old_file(os.path.join(users, "own", "b.tmp"))
        os.chmod(self.top, 0o755)
        for path in (users, os.path.join(users, "own")):
            os.chown(path, 65534, 65534)
        self.rules_file(f"{users}/roots\n{users}/own\n")
        status, output, errors = self.run_rules()
        self.assertEqual(status, 0)
        self.assertIn(f"WARNING... {users}/roots Could *NOT* Be Searched...\n".encode(), output)
        self.assertIn(b"an unsafe path transition", errors)
        self.assertTrue(os.path.exists(os.path.join(users, "roots", "a.tmp")))
        self.assertFalse(os.path.exists(os.path.join(users, "own", "b.tmp")))

    def test_files_under_a_lock_are_kept_as_in_use(self):
        tree = os.path.join(self.top, "locks")
        flocked = self.old_file(os.path.join(tree, "flocked.tmp"))
        posix_locked = self.old_file(os.path.join(tree, "posix.tmp"))
        free = self.old_file(os.path.join(tree, "free.tmp"))
        self.rules_file(f"{tree}\n")
        holder = subprocess.Popen(["flock", flocked, "sh", "-c", "echo locked; exec cat"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"locked\n")
        with open(posix_locked, "r+b") as file:
            fcntl.lockf(file, fcntl.LOCK_EX)
            # The lock belongs to this process; the program is another.
            status, output, errors = self.run_rules("--strict")
        self.assertEqual(status, 0)
        self.assertIn(f"WARNING... {flocked} Could *NOT* Be Deleted...\n".encode(), output)
        self.assertIn(f"WARNING... {posix_locked} Could *NOT* Be Deleted...\n".encode(), output)
        self.assertIn(f"{free} was deleted...\n".encode(), output)
        self.assertEqual(sorted(errors.decode().splitlines()), [f"voskarin: warning: {flocked}: in use",
                                                                  f"voskarin: warning: {posix_locked}: in use"])
        self.assertTrue(os.path.exists(flocked) and os.path.exists(posix_locked))
        holder.stdin.close()
        holder.wait()
        status, output, errors = self.run_rules()
        self.assertFalse(os.path.exists(flocked) or os.path.exists(posix_locked))

    def test_explain_says_what_a_run_would_do_and_why_and_changes_nothing(self):
        tree = os.path.join(self.top, "x")
        old, young = self.old_file(os.path.join(tree, "old.tmp")), self.make(os.path.join(tree, "young.tmp"))
        locked = self.old_file(os.path.join(tree, "locked.tmp"))
        for path in ("keep/a.tmp", "lost+found/b.tmp", "aquota.user", "notes.txt"):
            self.old_file(os.path.join(tree, path))
        rule = self.rules_file(f"{tree}  match=*.tmp,aquota.*  age=7d  exclude=keep\n") + ":1"
        cases = [
            ("old.tmp", "would be deleted: its name matches, and nothing keeps it"),
            ("young.tmp", "would be kept: younger than the rule's age"),
            ("locked.tmp", "would be kept: in use: another process holds a lock on it"),
            ("keep/a.tmp", "would be kept: keep is excluded"),
            ("lost+found/b.tmp", "would be kept: lost+found is never entered"),
            ("aquota.user", "would be kept: a quota file, never deleted"),
            ("notes.txt", "would be kept: its name matches none of match=*.tmp,aquota.*"),
            ("keep", "would be kept: keep is excluded"),
        ]
        with open(locked, "r+b") as file:
            fcntl.lockf(file, fcntl.LOCK_EX)
            status, output, errors = self.run_rules("--explain", *(os.path.join(tree, path) for path, _ in cases),
                                                    tree, "/elsewhere", "relative")
        self.assertEqual((status, errors), (1, b""))
        blocks = output.decode().split("\n")
        for path, verdict in cases:
            with self.subTest(path=path):
                at = blocks.index(f"{tree}/{path}: governed by {rule} ({tree})")
                told = next(line for line in blocks[at + 1:] if line.startswith("  would"))
                self.assertEqual(told, "  " + verdict)
        self.assertIn(f"{tree}: governed by {rule} ({tree})\n  would be searched: the rule's tree itself, "
                      "never removed\n/elsewhere: no rule governs it\n"
                      "relative: not an absolute path without . or ..\n", output.decode())
        self.assertTrue(all(os.path.exists(path) for path in (old, young, locked)))

    def test_every_deletion_is_told_when_standard_output_fails(self):
        tree = os.path.join(self.top, "full")
        for index in range(3000):
            self.make(os.path.join(tree, f"f{index}.tmp"))
        self.rules_file(f"{tree}\n")
        with open("/dev/full", "wb") as full:
            result = subprocess.run([BINARY, f"--rules={os.path.join(self.top, 'rules.d')}"], stdout=full,
                                    stderr=subprocess.PIPE, env=self.environment(), cwd=self.top)
        self.assertEqual(result.returncode, 74)
        first, *told = result.stderr.decode().splitlines()
        gone = {f"{tree}/f{index}.tmp" for index in range(3000)} - {os.path.join(tree, name) for name in os.listdir(tree)}
        self.assertTrue(gone)
        self.assertIn(f"nothing more was deleted; the {len(gone)} deletions not reported there follow", first)
        self.assertEqual(sorted(line.removesuffix(" was deleted...") for line in told), sorted(gone))

    def test_json_records_name_their_rule(self):
        tree = os.path.join(self.top, "j")
        self.old_file(os.path.join(tree, "a.tmp"))
        path = self.rules_file(f"{tree}\n")
        status, output, errors = self.run_rules("--json")
        self.assertEqual((status, errors), (0, b""))
        records = [json.loads(line) for line in output.decode().splitlines()]
        self.assertEqual([r["type"] for r in records], ["file", "rule", "summary"])
        self.assertEqual(records[0]["path"], f"{tree}/a.tmp")
        self.assertEqual(records[0]["rule"], f"{path}:1")
        self.assertEqual(records[1]["files_deleted"], 1)


if __name__ == "__main__":
    unittest.main()
