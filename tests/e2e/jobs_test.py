"""Sweeps by several workers: generated trees, swept at every count of
workers the harness compares, write the same and leave the same trees."""

import os
import random
import resource
import shutil
import unittest

from harness import DriveTestCase


def grow_tree(rng, root, directories, files):
    """Directories of every depth and width, some named like the files
    swept, hidden or empty; files matching or not, read-only, empty or
    not, and links."""
    made = [root]
    for index in range(directories):
        parent = made[-1] if rng.random() < 0.3 else rng.choice(made)
        name = rng.choice(["d", "sub", ".hid", "D"]) + str(index) + rng.choice(["", "", ".TMP", ".tmp"])
        path = os.path.join(parent, name)
        os.mkdir(path)
        made.append(path)
    for index in range(files):
        directory = rng.choice(made)
        name = f"f{index}." + rng.choice(["tmp", "TMP", "Tmp", "txt", "tmp1", "dat"])
        path = os.path.join(directory, name)
        with open(path, "wb") as file:
            file.write(b"x" * rng.choice([0, 1, 511, 512, 513, 4096, 9000]))
        if rng.random() < 0.05:
            os.chmod(path, 0o444)
        if rng.random() < 0.02:
            os.symlink(path, os.path.join(directory, f"l{index}.tmp"))


class SeveralWorkers(DriveTestCase):
    compare_job_counts = True

    def test_generated_trees_are_swept_alike_by_any_number_of_workers(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                rng = random.Random(seed)
                for letter in "CD":
                    shutil.rmtree(self.drive(letter))
                c = self.drive("C")
                d = self.drive("D")
                grow_tree(rng, c, 300, 1500)
                grow_tree(rng, d, 60, 200)
                os.makedirs(os.path.join(d, "temp"), exist_ok=True)
                grow_tree(rng, os.path.join(d, "temp"), 40, 200)
                status, output = self.run_program("-dp", "C:", "-envdel", "D:", env={"TMP": "D:\\temp"})
                self.assertEqual(status, 0)
                self.assertIn(b"Number of dirs searched on drive C: 301\n", output)
                self.assertNotIn(b"WARNING", output)

    def test_few_descriptors_make_the_workers_give_back_and_reopen_alike(self):
        # 32 descriptors leave the walk a handful: the directories waiting
        # for their subdirectories to be taken give theirs back and are
        # reopened by name from the nearest open one above, deep chains
        # and wide directories alike.
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (32, 32))

        rng = random.Random(11)
        c = self.drive("C")
        grow_tree(rng, c, 400, 800)
        deep = c
        for level in range(120):
            deep = os.path.join(deep, f"level{level}")
            os.mkdir(deep)
            if level % 7 == 0:
                with open(os.path.join(deep, f"x{level}.tmp"), "wb") as file:
                    file.write(b"x")
                os.mkdir(os.path.join(deep, f"side{level}"))
        status, output = self.run_program("-dp", "C:", preexec_fn=few_descriptors)
        self.assertEqual(status, 0)
        self.assertIn(b"Number of dirs searched on drive C: 539\n", output)
        self.assertNotIn(b"WARNING", output)

    def test_the_descriptors_of_many_leaves_are_closed_once_each(self):
        # Thousands of directories without subdirectories, under a limit
        # that holds a few hundred descriptors: one left open, or one
        # closed twice (under a directory being searched), would show as
        # a directory not searched.
        def some_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))

        c = self.drive("C")
        for branch in range(30):
            for leaf in range(100):
                os.makedirs(os.path.join(c, f"b{branch}", f"l{leaf}"))
            with open(os.path.join(c, f"b{branch}", "x.tmp"), "wb") as file:
                file.write(b"x")
        status, output = self.run_program("-dp", "C:", preexec_fn=some_descriptors)
        self.assertEqual(status, 0)
        self.assertIn(b"Number of dirs searched on drive C: 3031\n", output)
        self.assertNotIn(b"WARNING", output)
        self.assertEqual(os.listdir(os.path.join(c, "b7")).count("x.tmp"), 0)


if __name__ == "__main__":
    unittest.main()
