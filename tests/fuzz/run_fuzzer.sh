#!/usr/bin/env bash
# Runs one built fuzzer for a bounded time (FUZZ_SECONDS, 10 by default)
# from its seed corpus; what it finds on the way goes to a directory of
# its own, so the seeds stay as they are.
#   run_fuzzer.sh FUZZER SEED_CORPUS
set -euo pipefail
fuzzer=$1
seeds=$2
seconds=${FUZZ_SECONDS:-10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work/corpus" "$seeds" > "$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi
tail -n 12 "$work/log"
