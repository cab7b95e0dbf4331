#!/usr/bin/env bash
# Installs what the tests need on a Debian machine, builds everything and
# runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/install_missing.sh

install_missing cmake make g++ g++-multilib binutils googletest libgtest-dev libgmock-dev python3 clang strace e2fsprogs \
  libsystemd-dev pkg-config \
  util-linux clang-format dosbox dosfstools mtools faketime tmux lintian devscripts dpkg-dev systemd prometheus

# The DOS tests' real kernel, FreeDOS from ../shared/freedos, boots in qemu
# from a floppy made with syslinux; without these, or without that folder,
# those tests say so and are skipped.
install_missing qemu-system-x86 syslinux syslinux-common

# The fuzzers' runtime comes with the clang of the same version.
clang_major=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"

# The DOS tests' second emulator, DOSBox-X, comes from npm (pinned in
# tests/dos/package-lock.json) and runs under Node 20 or later; with an
# older Node those tests say so and are skipped.
command -v node >/dev/null || install_missing nodejs npm
(cd tests/dos && npm ci --no-audit --no-fund)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
