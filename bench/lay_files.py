"""Lays a fresh copy of what a deleting run removes: the directories and
files a template's manifest lists (trees.manifest_of), each file made
again without data blocks at its size, then syncs. Usage: lay_files.py
MANIFEST DESTINATION.

cp -a copied each file's data, owner, mode and times, four times as
long, and the sweeps read none of it but the size. A file left behind
is made again the same way; a directory removed is made again."""

import json
import os
import sys


def lay(manifest, destination):
    with open(manifest) as listed:
        plan = json.load(listed)
    for directory in plan["directories"]:
        os.makedirs(os.path.join(destination, directory), exist_ok=True)
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW | os.O_CLOEXEC
    for path, size in plan["files"]:
        descriptor = os.open(os.path.join(destination, path), flags, 0o644)
        try:
            if size:
                os.ftruncate(descriptor, size)
        finally:
            os.close(descriptor)
    # No journal commit or writeback is left due in the middle of the
    # timed run.
    os.sync()


if __name__ == "__main__":
    lay(sys.argv[1], sys.argv[2])
