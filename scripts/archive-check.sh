#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the archive for any Linux (release-static preset), checks that its programs are static
# and need nothing but the kernel, unpacks it in an empty folder and repairs a vorlin-sample
# capture with its own programs (inside the unpacked folder as the whole file system when run
# as root, so no library of this system can be reached), reading the outputs back with ffprobe.
# Needs: file, ffmpeg (ffprobe); root for the chroot (skipped otherwise).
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

# run PROGRAM ARGS...: one of the archive's programs in its unpacked folder; paths are relative
# to that folder. As root the folder is the whole file system: no /lib, /usr, /proc or /dev.
run() {
    if [ "$(id -u)" -eq 0 ]; then
        chroot "$root" "/bin/$1" "${@:2}"  # chroot starts in the new /
    else
        (cd "$root" && "./bin/$1" "${@:2}")
    fi
}
if [ "$(id -u)" -ne 0 ]; then echo "archive-check: not root, so no chroot: running in place"; fi
frames=40
run vorlin-sample demo.avi --frames "$frames"
for output in fixed.avi fixed.mov; do
    status=0
    run vorlin demo.avi "$output" || status=$?
    [ "$status" -eq 0 ] || fail "vorlin demo.avi $output exited with $status"
    packets=$(ffprobe -v quiet -select_streams v:0 -count_packets \
        -show_entries stream=nb_read_packets -of csv=p=0 "$root/$output")
    [ "$packets" = "$frames" ] || fail "$output holds $packets frames, not $frames"
    echo "repaired with the archive's vorlin: $output, $packets frames"
done
echo "archive-check: $archive passed"
