#!/usr/bin/env bash
# Builds the program and runs it on a demonstration drive: a temporary
# directory mapped as drive C, holding a few .TMP files among others.
set -euo pipefail
cd "$(dirname "$0")/.."
# What building the program needs, where Debian's tools can install it.
if command -v dpkg-query > /dev/null; then
  source scripts/install_missing.sh
  install_missing cmake make g++ libsystemd-dev pkg-config
fi
# Only the program: its tests have their own build (scripts/test.sh).
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF > /dev/null
cmake --build build-demo -j "$(nproc)" --target voskarin > /dev/null

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir -p "$drive/WORK/OLD"
printf 'scratch\n' > "$drive/SCRATCH.TMP"
head -c 5000 /dev/zero > "$drive/WORK/BUILD.TMP"
head -c 100 /dev/zero > "$drive/WORK/OLD/~EDIT.TMP"
chmod a-w "$drive/WORK/OLD/~EDIT.TMP"
printf 'keep me\n' > "$drive/WORK/REPORT.TXT"

status=0
VOSKARIN_DRIVE_C="$drive" build-demo/voskarin -dp C: || status=$?
echo "(exit status $status; left on the drive:)"
(cd "$drive" && find . -type f | sort)
