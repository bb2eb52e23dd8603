#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the tests need, then builds and runs the whole suite three ways:
# the dev build, the same tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# and the libFuzzer targets replaying their seed corpora; then the Debian package is built
# (twice, to compare the bytes), installed, tried and removed, and the archive of static
# programs for any Linux is built and tried from an empty folder; last, the Windows programs
# are cross-built, zipped and run under Wine against the dev build.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  clang-format ffmpeg mediainfo bindfs nlohmann-json3-dev dpkg-dev file lintian bash-completion git \
  strace jq util-linux \
  >/dev/null

jobs=$(nproc)

# Formatting and the direction of includes first: they take seconds.
bash scripts/check-source.sh

cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
scripts/replay-fuzz-corpora.sh build/fuzz/bin

bash scripts/package-check.sh
bash scripts/archive-check.sh

bash scripts/test-windows.sh
