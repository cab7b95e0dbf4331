#!/usr/bin/env bash
# The core must build, unchanged, into a real-mode DOS program with no C or
# C++ runtime library: compile every core source for 16-bit x86 with no
# exceptions and no RTTI, and allow no symbol from outside the core but
# the few memory and string routines the DOS build provides itself.
#   check_freestanding.sh COMPILER SOURCE_DIR GENERATED_DIR DOS_FLAGS... -- SOURCES...
# The flags are the DOS build's own, as its CMake list holds them.
set -euo pipefail
compiler=$1
source_dir=$2
generated_dir=$3
shift 3
flags=()
while [ "$1" != "--" ]; do
  flags+=("$1")
  shift
done
shift
allowed="memcpy memmove memset memcmp strlen"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$@"; do
  object="$work/$(echo "$source" | tr / _).o"
  # Machine code, not link-time bytecode: only then does each object
  # name the helpers its code calls.
  "$compiler" "${flags[@]}" -fno-lto -I "$source_dir" -I "$generated_dir" -c "$source_dir/$source" -o "$object"
done

nm --defined-only "$work"/*.o | awk 'NF == 3 { print $3 }' | sort -u > "$work/defined"
nm --undefined-only "$work"/*.o | awk 'NF >= 2 { print $NF }' | sort -u > "$work/undefined"
missing=$(comm -23 "$work/undefined" "$work/defined")
bad=""
for symbol in $missing; do
  case " $allowed " in
    *" $symbol "*) ;;
    *) bad="$bad $symbol" ;;
  esac
done
if [ -n "$bad" ]; then
  echo "the core needs symbols a freestanding DOS build does not have:"
  for symbol in $bad; do echo "  $(echo "$symbol" | c++filt)"; done
  exit 1
fi
echo "core builds freestanding for 16-bit x86 ($# sources)"
