"""Hostile trees in the rules mode: a rule's tree holds what other users
chose and change while the sweep runs, as a drive does. Nothing outside
the tree is touched."""

import os
import shutil
import stat
import subprocess
import threading
import unittest

from hostile_test import IS_ROOT, OWN_STATUSES, OutsideTreeTestCase
from voskarin import BINARY, OTHER_FILESYSTEM

MOVED_OUT = "it no longer lies below the drive's root: it, or a directory above it, was moved out of the drive"


class RulesOverATree(OutsideTreeTestCase):
    """Drive C's directory is the tree of one rule instead."""

    def rules(self, settings="match=*"):
        path = os.path.join(self.top, "hostile.rules")
        with open(path, "w") as file:
            file.write(f"{self.c}  {settings}\n")
        return f"--rules={path}"

    def run_rules(self, settings="match=*", *arguments):
        return self.run_program_with_errors(self.rules(settings), *arguments)

    def test_symbolic_links_are_deleted_as_links_and_never_followed(self):
        os.symlink(self.out, os.path.join(self.c, "to_outside"))
        os.symlink(os.path.join(self.out, "victim.tmp"), os.path.join(self.c, "file_link.TMP"))
        os.makedirs(os.path.join(self.c, "sub"))
        os.symlink("..", os.path.join(self.c, "sub", "loop"))
        os.symlink("nowhere", os.path.join(self.c, "sub", "dangling.tmp"))
        status, output, errors = self.run_rules()
        self.assertEqual((status, errors), (0, b""))
        self.assert_outside_intact()
        self.assertEqual(sorted(self.snapshot(self.c)), ["sub"])
        self.assertIn(f"Number of dirs searched in {self.c}: 2\n".encode(), output)

    def test_a_directory_swapped_for_a_link_while_the_sweep_runs_never_leads_outside(self):
        for index in range(40):
            os.makedirs(os.path.join(self.c, f"d{index}"))
        swapped = os.path.join(self.c, "d20", "swap")
        hidden = os.path.join(self.c, "d20", "swap.real")
        os.makedirs(swapped)
        stop = threading.Event()
        dances = []

        def rename_dance():
            while not stop.is_set():
                try:
                    os.rename(swapped, hidden)
                    os.symlink(self.out, swapped)
                    dances.append(1)
                except OSError:
                    pass
                finally:
                    try:
                        os.unlink(swapped)
                    except FileNotFoundError:
                        pass
                    os.rename(hidden, swapped)

        attacker = threading.Thread(target=rename_dance)
        attacker.start()
        try:
            for _ in range(30):
                for index in range(40):
                    self.make(os.path.join(self.c, f"d{index}", "f.tmp"), b"in the tree")
                status, _, _ = self.run_rules("match=*.tmp")
                self.assertIn(status, OWN_STATUSES)
        finally:
            stop.set()
            attacker.join()
        self.assertTrue(dances)
        self.assert_outside_intact()

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_a_subdirectory_opened_after_its_parent_left_the_tree_is_not_searched(self):
        # The tree is opened from / with openat, so openat2 counts the
        # sweep's own opens alone; one thread walks the directories in
        # the order the hold counts them (the workers' walk is a drive's,
        # held so in the drives' tests).
        second, output, errors = self.move_p_out_as_its_second_subdirectory_opens("--jobs=1", self.rules())
        self.assertIn(f"WARNING... {self.c}/p/{second} Could *NOT* Be Searched...\n"
                      f"WARNING... {self.c}/p Could *NOT* Be Searched Any Further...\n".encode(), output)
        self.assertEqual(errors.decode(), f"voskarin: warning: {self.c}/p/{second}: {MOVED_OUT}\n"
                                          f"voskarin: warning: {self.c}/p: {MOVED_OUT}\n")

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_an_emptied_directory_whose_parent_left_the_tree_is_not_removed(self):
        """p/q holds one file, and the rule removes the directories it
        empties. The run is held as it looks at q in p to remove it, and p
        is moved out of the tree meanwhile: q, now outside, stays, told as
        not removed."""
        elsewhere = os.path.join(self.top, "elsewhere")
        for jobs in ("--jobs=1", "--jobs=8"):
            with self.subTest(jobs=jobs):
                shutil.rmtree(elsewhere, ignore_errors=True)
                self.make(os.path.join(self.c, "p", "q", "X.TMP"), b"1")
                process = self.start_held(jobs, self.rules("match=*.tmp  empty-dirs=remove"), calls=["newfstatat"],
                                          naming="q")
                held = self.wait_until_held(process, "newfstatat", naming="q")
                os.rename(os.path.join(self.c, "p"), elsewhere)
                self.assert_still_held(held, "newfstatat", naming="q")
                output, errors = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 0, errors)
                self.assertTrue(os.path.isdir(os.path.join(elsewhere, "q")), output)
                self.assertIn(f"WARNING... {self.c}/p/q/ Could *NOT* Be Removed...\n".encode(), output)
                self.assertIn(f"voskarin: warning: {self.c}/p/q: {MOVED_OUT}\n".encode(), errors)
                self.assert_outside_intact()

    def test_a_hard_link_to_a_read_only_file_outside_is_deleted_without_changing_it(self):
        victim = os.path.join(self.out, "victim.tmp")
        os.chmod(victim, 0o4555)
        os.link(victim, os.path.join(self.c, "x.TMP"))
        status, output, errors = self.run_rules("match=*.tmp")
        self.assertEqual((status, errors), (0, b""))
        self.assertIn(f"{self.c}/x.TMP was deleted...\n".encode(), output)
        self.assertEqual(stat.S_IMODE(os.stat(victim).st_mode), 0o4555)
        self.assert_outside_intact()

    @unittest.skipUnless(IS_ROOT and shutil.which("unshare"), "needs root and unshare")
    def test_mounts_inside_the_tree_are_not_crossed(self):
        result = self.run_with_mounts_inside(f'"{BINARY}" --strict {self.rules("match=*.tmp")}; status=$?; ')
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("mnt", "bind"):
            self.assertIn(f"WARNING... {self.c}/{name} Could *NOT* Be Searched...\n".encode(), result.stdout)
        self.assertEqual(sorted(result.stderr.decode().splitlines()),
                         [f"voskarin: warning: {self.c}/{name}: {OTHER_FILESYSTEM}" for name in ("bind", "mnt")])
        self.assertFalse(os.path.exists(os.path.join(self.c, "mine.tmp")))
        self.assert_outside_intact()


if __name__ == "__main__":
    unittest.main()
