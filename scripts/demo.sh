#!/usr/bin/env bash
# Builds the program and runs it on a demonstration drive: a temporary
# directory mapped as drive C, holding a few .TMP files among others.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j "$(nproc)" > /dev/null

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/WORK/OLD"
printf 'scratch\n' > "$drive/SCRATCH.TMP"
head -c 5000 /dev/zero > "$drive/WORK/BUILD.TMP"
head -c 100 /dev/zero > "$drive/WORK/OLD/~EDIT.TMP"
chmod a-w "$drive/WORK/OLD/~EDIT.TMP"
printf 'keep me\n' > "$drive/WORK/REPORT.TXT"

VOSKARIN_DRIVE_C="$drive" build/voskarin -dp C:
echo "(exit status $?; left on the drive:)"
(cd "$drive" && find . -type f | sort)
