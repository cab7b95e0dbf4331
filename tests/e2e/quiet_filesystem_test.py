"""A directory moved elsewhere on the drive's filesystem, while the sweep
watches the kernel's reports of moves: it concerns no directory below the
drive, so none climbs ".." to prove it still lies there. Run alone: every
other test's moves on the same filesystem are reported too, and one whose
directory is gone by the time it is read counts, as it must, and makes
the sweep climb."""

import os
import re
import shutil
import subprocess
import unittest

from hostile_test import IS_ROOT, OutsideTreeTestCase, make_chain
from voskarin import BINARY


class MovesElsewhere(OutsideTreeTestCase):
    @unittest.skipUnless(shutil.which("strace") and IS_ROOT, "needs strace and root")
    def test_a_directory_moved_elsewhere_on_the_filesystem_makes_no_directory_climb(self):
        # The kernel reports every directory moved on the filesystem: one
        # moved outside the drive concerns no directory below its root, so
        # none climbs ".." to prove it still lies there.
        kind = subprocess.run(["stat", "-f", "-c", "%T", self.top], capture_output=True, text=True).stdout.strip()
        if kind not in ("ext2/ext3", "xfs", "btrfs"):
            self.skipTest(f"the moves on {kind} are not reported by handle")
        # The 100th directory opened is "held", the one the run is held at.
        make_chain(self.c, 99, lambda level: ["x.tmp"] if level % 50 == 0 else [])
        held_directory = os.path.join(self.c, *["d"] * 99, "held")
        os.mkdir(held_directory)
        make_chain(held_directory, 200, lambda level: ["x.tmp"] if level % 50 == 0 else [])
        trace = os.path.join(self.top, "trace")
        process = subprocess.Popen(["strace", "-f", "-o", trace, "-e", "trace=openat,openat2", "-e",
                                    "inject=openat2:delay_enter=1500000:when=100", BINARY, "--jobs=1", "C:"],
                                   env=self.environment(), cwd=self.top, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        held = self.wait_until_held(process, "openat2", naming="held")
        os.rename(os.path.join(self.out, "inner"), os.path.join(self.out, "moved"))
        self.assert_still_held(held, "openat2", naming="held")
        output, _ = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0)
        self.assertEqual(output.count(b" was deleted...\n"), 5)
        # A directory a move left (this one, or another test's on the same
        # filesystem) is climbed from once, to the top of the filesystem, a
        # few levels; a directory of the chain, 100 levels or more below
        # the drive, never climbs.
        with open(trace) as calls:
            climbs = [re.search(r'openat\((\d+), "\.\.",.*= (\d+)', line) for line in calls if '"..",' in line]
        longest = run = 0
        for before, climb in zip([None, *climbs], climbs):
            run = run + 1 if before is not None and climb is not None and climb.group(1) == before.group(2) else 1
            longest = max(longest, run)
        self.assertLess(longest, 50)

    @unittest.skipUnless(shutil.which("strace") and IS_ROOT, "needs strace and root")
    def test_no_subdirectory_of_a_quiet_drive_root_climbs(self):
        # The watch is made just before the first subdirectory is opened:
        # what is opened from the root after it is known at its count, with
        # every sweep, so none of the root's subdirectories climbs "..".
        for name in range(40):
            os.makedirs(os.path.join(self.c, f"s{name:02}", "t"))
        for jobs in ("--jobs=1", "--jobs=4"):
            with self.subTest(jobs=jobs):
                trace = os.path.join(self.top, "trace")
                subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat", BINARY, jobs, "C:"],
                               env=self.environment(), cwd=self.top, stdin=subprocess.DEVNULL,
                               capture_output=True, check=True)
                with open(trace) as calls:
                    climbs = sum(1 for line in calls if '"..",' in line)
                # Another process's move on the filesystem may make a few.
                self.assertLess(climbs, 10)


if __name__ == "__main__":
    unittest.main()
