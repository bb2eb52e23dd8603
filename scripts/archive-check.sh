#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the archive for any Linux (release-static preset), checks its contents and that its
# programs are static and need nothing but the kernel, unpacks it in an empty folder and repairs
# a vorlin-sample capture with its own programs (inside the unpacked folder as the whole file
# system when run as root, so no library of this system can be reached), reading the outputs
# back with ffprobe. Needs: file, ffmpeg (ffprobe); root for the chroot (skipped otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022

fail() {
    echo "archive-check: $*" >&2
    exit 1
}

cmake --preset release-static
cmake --build --preset release-static -j "$(nproc)"
rm -f build/release-static/vorlin-*.tar.gz
cpack --preset release-static

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-static/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/release-static/CMakeCache.txt"
name=vorlin-$version-linux-$(uname -m)
archive=build/release-static/$name.tar.gz
[ -f "$archive" ] || fail "cpack made no $archive"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$archive" -C "$work"
[ "$(ls -A "$work")" = "$name" ] || fail "the archive does not unpack into one folder $name"
root=$work/$name

expected="LICENSE
NOTICE
README.md
THIRD-PARTY
bin/vorlin
bin/vorlin-sample
licenses/LGPL-2.1
licenses/glibc
share/bash-completion/completions/vorlin
share/man/man1/vorlin-sample.1.gz
share/man/man1/vorlin.1.gz"
files=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "the archive holds
$files
instead of
$expected"
cmp "$root/LICENSE" LICENSE || fail "LICENSE differs from the source tree's"
cmp "$root/README.md" README.md || fail "README.md differs from the source tree's"
cmp "$root/NOTICE" NOTICE || fail "NOTICE differs from the source tree's"

for program in vorlin vorlin-sample; do
    description=$(file -b "$root/bin/$program")
    echo "$program: $description"
    [[ $description == *"static-pie linked"* || $description == *"statically linked"* ]] ||
        fail "$program is not statically linked"
    [[ $description != *"interpreter"* ]] || fail "$program names a dynamic loader"
    # ldd fails on a program it cannot load dynamically; either way it must name no library.
    libraries=$(ldd "$root/bin/$program" 2>&1 || true)
    [[ $libraries == *"statically linked"* || $libraries == *"not a dynamic executable"* ]] ||
        fail "ldd $program: $libraries"
done
[ "$("$root/bin/vorlin" --version | sed -n 1p)" = "vorlin $version" ] ||
    fail "vorlin --version is not $version"
[[ $("$root/bin/vorlin" --version | sed -n 2p) == "License Apache-2.0: "* ]] ||
    fail "vorlin --version names no licence"

if [ "$(id -u)" -eq 0 ]; then
    # The unpacked folder is the whole file system: no /lib, /usr, /proc or /dev to lean on.
    bash scripts/repair-demo.sh "$root" /bin --chroot
else
    echo "archive-check: not root, so no chroot: running in place"
    bash scripts/repair-demo.sh "$root" "$root/bin"
fi
echo "archive-check: $archive passed"
