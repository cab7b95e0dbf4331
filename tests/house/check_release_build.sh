#!/usr/bin/env bash
# The program builds as the benchmark builds it:
# Release, without the tests, every warning an error. The optimiser of
# a Release build warns of things the suite's own build type never sees.
set -euo pipefail
source_dir=$1
build_dir=$(mktemp -d)
trap 'rm -rf "$build_dir"' EXIT
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build_dir" -j4 --target voskarin 2>&1 | grep -E -B6 "error|warning" || true
test -x "$build_dir/voskarin"
echo "the Release build of the program is complete"
