#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from the release build, checks it with lintian, installs it with
# dpkg, repairs demo captures with the installed programs, tries the installed bash completion,
# and removes the package again. Any failure fails the script.
# Needs: dpkg-dev, file, lintian, bash-completion, ffmpeg (ffprobe); root or sudo for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi

fail() {
    echo "package-check: $*" >&2
    exit 1
}

if [[ $(dpkg-query -W -f='${Status}' vorlin 2>/dev/null || true) == *" installed" ]]; then
    fail "vorlin is installed already; remove it first (dpkg -r vorlin)"
fi

cmake --preset release
cmake --build --preset release -j "$(nproc)"
rm -f build/release/vorlin_*.deb
cpack --preset release

# The one version: the project() line, as the release build's cache holds it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/release/CMakeCache.txt"
deb=build/release/vorlin_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "no computed dependencies in $deb"

for page in vorlin vorlin-sample; do
    title=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | zcat |
        sed -n 1p)
    [[ $title == *"\"Vorlin $version\""* ]] || fail "man page $page does not name version $version"
done

echo "== lintian $deb"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

work=$(mktemp -d)
installed=false
cleanup() {
    if $installed; then $SUDO dpkg -r vorlin >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

echo "== dpkg -i $deb"
$SUDO dpkg -i "$deb"
installed=true
for file in /usr/bin/vorlin /usr/bin/vorlin-sample \
    /usr/share/man/man1/vorlin.1.gz /usr/share/man/man1/vorlin-sample.1.gz \
    /usr/share/bash-completion/completions/vorlin \
    /usr/share/doc/vorlin/copyright /usr/share/doc/vorlin/changelog.gz; do
    dpkg -S "$file" >/dev/null 2>&1 || fail "$file is not from the package"
done

# From /usr/bin, never the build tree.
[ "$(/usr/bin/vorlin --version | sed -n 1p)" = "vorlin $version" ] ||
    fail "vorlin --version is not $version"

frames=40
(
    cd "$work"
    /usr/bin/vorlin-sample demo.avi --frames "$frames"
    for output in fixed.avi fixed.mov; do
        status=0
        /usr/bin/vorlin demo.avi "$output" || status=$?
        [ "$status" -eq 0 ] || fail "vorlin demo.avi $output exited with $status"
        [ -s "$output" ] || fail "vorlin wrote no $output"
        packets=$(ffprobe -v quiet -select_streams v:0 -count_packets \
            -show_entries stream=nb_read_packets -of csv=p=0 "$output")
        [ "$packets" = "$frames" ] || fail "$output holds $packets frames, not $frames"
        echo "repaired with the installed vorlin: $output, $packets frames"
    done
)

echo "== bash completion, as installed"
bash scripts/check-completion.sh

echo "== dpkg -r vorlin"
$SUDO dpkg -r vorlin
installed=false
if [ -e /usr/bin/vorlin ] || [ -e /usr/bin/vorlin-sample ]; then fail "dpkg -r left the programs"; fi
echo "package-check: $deb passed"
