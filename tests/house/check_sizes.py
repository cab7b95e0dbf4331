#!/usr/bin/env python3
"""The house's sizes: no folder of the product holds more than 12 C++
sources, and no product source is longer than 350 lines, so that a
newcomer finds a part by its folder and reads a file in one sitting. The
tests, the benchmark and the generated files are not the product."""
import os
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
PRODUCT = ("app", "core", "sweep", "platform")
MOST_SOURCES = 12
MOST_LINES = 350


def main():
    faults = []
    for top in PRODUCT:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            sources = sorted(name for name in files if name.endswith((".h", ".cpp")))
            relative = os.path.relpath(folder, ROOT)
            if len(sources) > MOST_SOURCES:
                faults.append(f"{relative}: {len(sources)} sources, more than {MOST_SOURCES}")
            for name in sources:
                with open(os.path.join(folder, name), errors="replace") as source:
                    lines = sum(1 for _ in source)
                if lines > MOST_LINES:
                    faults.append(f"{os.path.join(relative, name)}: {lines} lines, more than {MOST_LINES}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} folders or files past the house's sizes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
