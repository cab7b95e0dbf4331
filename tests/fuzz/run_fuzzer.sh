#!/usr/bin/env bash
# Builds one fuzzer with the sanitizers and runs it for a bounded time
# (FUZZ_SECONDS, 10 by default) from its seed corpus.
#   run_fuzzer.sh NAME SOURCE_DIR GENERATED_DIR SOURCES...
set -euo pipefail
name=$1
source_dir=$2
generated_dir=$3
shift 3
seconds=${FUZZ_SECONDS:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=()
for source in "$@"; do sources+=("$source_dir/$source"); done
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$source_dir" -I "$generated_dir" "$source_dir/tests/fuzz/$name.cpp" "${sources[@]}" -o "$work/$name"
mkdir "$work/corpus"
cp "$source_dir/tests/fuzz/corpus/$name/"* "$work/corpus/"
if ! "$work/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/corpus" > "$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi
tail -n 12 "$work/log"
