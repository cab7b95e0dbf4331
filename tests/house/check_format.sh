#!/usr/bin/env bash
# Every C++ source of the project is formatted as .clang-format says, so
# a change that is not formatted cannot land.
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed: the formatting is not checked"
  exit 77
fi
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "$(git ls-files -- '*.cpp' '*.h' | wc -l) sources formatted"
