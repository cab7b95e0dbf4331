"""--json: JSON Lines on standard output in place of the report, each line
read by Python's json module; --strict's status; figures past 4 GiB."""

import base64
import json
import os
import random
import subprocess
import unittest

from harness import DriveTestCase
from jobs_test import grow_tree
from voskarin import BINARY, DRY_RUN_NOTICE, NEED_LETTER, argument_hint

NOBODY = 65534


def read_lines(test, output):
    """Every line of standard output as a JSON object; the last one is the
    summary, and no other is."""
    test.assertTrue(output.endswith(b"\n"), output[-200:])
    objects = [json.loads(line) for line in output.decode("utf-8").split("\n")[:-1]]
    test.assertEqual([o["type"] for o in objects].count("summary"), 1)
    test.assertEqual(objects[-1]["type"], "summary")
    return objects


def exact(entry, key):
    """A name field's exact bytes: its base64 form when it has one."""
    if key + "_base64" in entry:
        return base64.b64decode(entry[key + "_base64"])
    return entry[key].encode("utf-8")


def files_below(top):
    return {os.path.join(directory, name) for directory, _, names in os.walk(os.fsencode(top)) for name in names}


class JsonTest(DriveTestCase):
    def fill(self):
        self.c = self.drive("C")
        self.d = self.drive("D")
        self.make(os.path.join(self.c, "A.TMP"), b"abc")
        self.make(os.path.join(self.c, "keep.txt"), b"stays")
        self.make(os.path.join(self.c, "sub", "B.TMP"), b"b" * 5000)
        self.make(os.path.join(self.c, "sub", "new\nline.tmp"), b"n")
        self.make(os.fsdecode(os.path.join(os.fsencode(self.c), b"sub", b"bad\xff.tmp")), b"x")
        self.make(os.path.join(self.c, "env", "any.dat"), b"every file")
        self.make(os.path.join(self.d, "x.tmp"))
        self.env = {"TMP": "C:\\env"}

    def test_every_line_is_an_object_and_the_files_told_are_the_files_gone(self):
        self.fill()
        before = files_below(self.top)
        status, output = self.run_program("--json", "-dp", "-envdel", "C:", "D:", env=self.env)
        self.assertEqual(status, 0)
        objects = read_lines(self, output)
        gone = before - files_below(self.top)

        files = [o for o in objects if o["type"] == "file"]
        self.assertEqual({exact(o, "path") for o in files}, gone)
        self.assertTrue(all(o["dry_run"] is False for o in files))
        first = next(o for o in files if o["dos_path"] == "C:\\A.TMP")
        cluster = self.cluster("C")
        self.assertEqual((first["bytes"], first["slack"]), (3, cluster - 3))
        bad = next(o for o in files if "dos_path_base64" in o)
        self.assertEqual(exact(bad, "dos_path"), b"C:\\sub\\bad\xff.tmp")
        self.assertEqual(bad["dos_path"], "C:\\sub\\bad\ufffd.tmp")
        self.assertIn("C:\\sub\\new\nline.tmp", [o["dos_path"] for o in files])

        directories = [o["dos_path"] for o in objects if o["type"] == "directory"]
        self.assertEqual(sorted(directories), ["C:\\", "C:\\env", "C:\\env", "C:\\sub", "D:\\"])
        drives = [(o["drive"], o["dirs_searched"], o["files_deleted"]) for o in objects if o["type"] == "drive"]
        self.assertEqual(drives, [("C", 3, 4), ("D", 1, 1)])
        env = [o for o in objects if o["type"] == "env_directory"]
        self.assertEqual([(o["variable"], o["value"], o["files_deleted"]) for o in env], [("TMP", "C:\\env", 1)])

        summary = objects[-1]
        self.assertEqual(summary["files_deleted"], len(files))
        self.assertEqual(summary["bytes"], sum(o["bytes"] for o in files))
        self.assertEqual(summary["slack"], sum(o["slack"] for o in files))
        self.assertEqual(summary["total"], summary["bytes"] + summary["slack"])
        self.assertEqual((summary["exit_status"], summary["troubles"], summary["dry_run"]), (0, 0, False))
        self.assertIsInstance(summary["elapsed_ms"], int)

    def test_a_dry_run_tells_the_same_files_and_keeps_them(self):
        self.fill()
        before = files_below(self.top)
        status, output, errors = self.run_program_with_errors("--json", "--dry-run", "-envdel", "C:", "D:", env=self.env)
        self.assertEqual(status, 0)
        # The program's notices, as its errors, go to standard error.
        self.assertEqual(errors, DRY_RUN_NOTICE.encode())
        dry = read_lines(self, output)
        self.assertEqual(files_below(self.top), before)
        status, output = self.run_program("--json", "-envdel", "C:", "D:", env=self.env)
        real = read_lines(self, output)
        untimed = [{k: v for k, v in o.items() if k not in ("dry_run", "elapsed_ms")} for o in real]
        self.assertEqual([{k: v for k, v in o.items() if k not in ("dry_run", "elapsed_ms")} for o in dry], untimed)
        self.assertTrue(all(o["dry_run"] for o in dry if "dry_run" in o))

    def test_an_error_goes_to_standard_error_and_the_summary_has_the_status(self):
        self.drive("C")
        status, output, errors = self.run_program_with_errors("--json", "-onceday", "C:")
        self.assertEqual(status, 5)
        objects = read_lines(self, output)
        self.assertEqual(len(objects), 1)
        self.assertEqual(objects[0]["exit_status"], 5)
        self.assertEqual(errors.decode(), NEED_LETTER.lstrip("\n") + argument_hint("-onceday", "-onceaday"))

    def test_figures_past_four_gib_are_exact_in_both_forms(self):
        c = self.drive("C")
        for name in ("S1.TMP", "S2.TMP"):
            with open(os.path.join(c, name), "wb") as file:
                file.truncate(3 << 30)
        status, output = self.run_program("--dry-run", "C:")
        self.assertIn(b"Size of file bytes that would be reclaimed =======>  6,442,450,944\n", output)
        status, output, _ = self.run_program_with_errors("--json", "--dry-run", "C:")
        self.assertEqual(read_lines(self, output)[-1]["bytes"], 6 << 30)
    def test_a_generated_tree_tells_in_json_what_the_report_tells_at_any_number_of_workers(self):
        rng = random.Random(7)
        c = self.drive("C")
        grow_tree(rng, c, 120, 600)
        for copy in ("text", "one", "many"):
            subprocess.run(["cp", "-a", c, os.path.join(self.top, copy)], check=True)
        runs = {}
        for copy, arguments in (("text", []), ("one", ["--json", "--jobs=1"]), ("many", ["--json", "--jobs=8"])):
            self.drives["C"] = os.path.join(self.top, copy)
            status, runs[copy] = self.run_program(*arguments, "-dp", "C:")
            self.assertEqual(status, 0)
        one, many = (read_lines(self, runs[copy]) for copy in ("one", "many"))
        for objects in (one, many):
            del objects[-1]["elapsed_ms"]
        self.assertEqual([json.dumps(o).replace("/one", "/many") for o in one], [json.dumps(o) for o in many])
        # The report's lines, named in the same order as the objects.
        told = [o["dos_path"] + (" was deleted..." if o["type"] == "file" else "") for o in one
                if o["type"] in ("file", "directory")]
        written = [line for line in runs["text"].decode().split("\n")
                   if line.endswith(" was deleted...") or line.startswith("C:\\") and not line.endswith("...")]
        self.assertEqual(told, written)

    def test_no_key_is_waited_for_with_no_argument(self):
        # Standard input stays open: the help pages, drawn nowhere, wait for no key.
        with subprocess.Popen([BINARY, "--json"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, env=self.environment()) as run:
            self.assertEqual(run.wait(timeout=20), 0)
            self.assertEqual(json.loads(run.stdout.read())["exit_status"], 0)
            run.stdin.close()


class StrictTest(DriveTestCase):
    """A file that stays and a directory that cannot be searched, made so
    for an unprivileged user: the run is made as one."""

    def setUp(self):
        super().setUp()
        os.chmod(self.top, 0o755)
        self.c = self.drive("C")
        os.chmod(self.c, 0o777)
        self.make(os.path.join(self.c, "gone.tmp"))
        os.chmod(os.path.join(self.c, "gone.tmp"), 0o666)
        self.make(os.path.join(self.c, "fixed", "stays.tmp"))
        os.chmod(os.path.join(self.c, "fixed"), 0o555)
        self.make(os.path.join(self.c, "closed", "hidden.tmp"))
        os.chmod(os.path.join(self.c, "closed"), 0o700 if os.geteuid() == 0 else 0o000)

    def run_unprivileged(self, *arguments):
        if os.geteuid() != 0:
            return self.run_program_with_errors(*arguments)

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        return self.run_program_with_errors(*arguments, preexec_fn=as_nobody, binary=self.binary_for_nobody())

    def test_strict_ends_with_three_after_the_full_report(self):
        for form in ([], ["--json"]):
            with self.subTest(form=form):
                status, output, errors = self.run_unprivileged(*form, "C:")
                self.assertEqual(status, 0)
                status, output, errors = self.run_unprivileged(*form, "--strict", "C:")
                self.assertEqual(status, 3)
                if not form:
                    self.assertIn(b"VOSKARIN Elapsed runtime", output)
                    self.assertEqual(sorted(errors.split(b"\n")), [b"", b"voskarin: warning: C:\\closed: Permission denied",
                                                                   b"voskarin: warning: C:\\fixed\\stays.tmp: Permission denied"])

    def test_each_warning_is_an_object_with_its_reason(self):
        status, output, errors = self.run_unprivileged("--json", "--strict", "C:")
        self.assertEqual(errors, b"")
        objects = read_lines(self, output)
        warnings = [(o["about"], o["dos_path"], o["reason"], o["errno"], o["text"]) for o in objects
                    if o["type"] == "warning"]
        self.assertEqual(sorted(warnings), [
            ("directory", "C:\\closed", "Permission denied", 13, "WARNING... C:\\closed Could *NOT* Be Searched..."),
            ("file", "C:\\fixed\\stays.tmp", "Permission denied", 13,
             "WARNING... C:\\fixed\\stays.tmp Could *NOT* Be Deleted..."),
        ])
        self.assertEqual((objects[-1]["troubles"], objects[-1]["exit_status"]), (2, 3))

    def test_host_paths_are_the_host_names_a_backslash_included(self):
        # A backslash is a character of a host name: a file deleted, a
        # directory listed and one not searched, whose DOS paths read as
        # those of others, are each told by their own host path.
        files = [os.path.join(self.c, "dir\\with", 'quote"back\\slash.tmp'),
                 os.path.join(self.c, "dir", "with", "plain.tmp")]
        for path in files:
            self.make(path)
            os.chmod(path, 0o666)
        for directory in ("dir\\with", "dir", os.path.join("dir", "with")):
            os.chmod(os.path.join(self.c, directory), 0o777)
        os.makedirs(os.path.join(self.c, "closed\\too"))
        os.chmod(os.path.join(self.c, "closed\\too"), 0o700 if os.geteuid() == 0 else 0o000)
        c = os.fsencode(self.c)
        for jobs in (1, 8):
            with self.subTest(jobs=jobs):
                before = files_below(self.top)
                status, output, errors = self.run_unprivileged("--json", f"--jobs={jobs}", "-dp", "C:")
                self.assertEqual(status, 0, errors)
                objects = read_lines(self, output)
                told = {kind: {exact(o, "path") for o in objects if o["type"] == kind}
                        for kind in ("file", "directory", "warning")}
                self.assertEqual(told["file"], before - files_below(self.top))
                self.assertEqual(told["directory"], {c, c + b"/dir\\with", c + b"/dir", c + b"/dir/with", c + b"/fixed"})
                self.assertEqual(told["warning"], {c + b"/closed", c + b"/closed\\too", c + b"/fixed/stays.tmp"})
                for path in files + [os.path.join(self.c, "gone.tmp")]:
                    self.make(path)
                    os.chmod(path, 0o666)


if __name__ == "__main__":
    unittest.main()
