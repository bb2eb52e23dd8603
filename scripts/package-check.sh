#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package from the release build, checks its licence, changelog and documents
# and checks it with lintian; builds it again in another build folder, at another time, zone and
# locale, and compares the bytes; shows that the maintainer is the project's unless the builder
# sets another; installs it with dpkg, repairs demo captures with the installed programs, tries
# the installed bash completion, and removes the package again. Any failure fails the script.
# Needs: git, dpkg-dev, file, lintian, bash-completion, ffmpeg (ffprobe); root or sudo for dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
# As dpkg-buildpackage --sanitize-env does: cpack gives the members of the .deb (not the files
# inside it) the modes the umask leaves.
umask 022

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

work=$(mktemp -d)
installed=false
cleanup() {
    if $installed; then $SUDO dpkg -r vorlin >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# packaged FILE [DEB]: a file of the package's /usr/share/doc/vorlin, as the package holds it.
packaged() {
    dpkg-deb --fsys-tarfile "${2:-$deb}" | tar -xO "./usr/share/doc/vorlin/$1"
}

echo "== licence, documents and changelog in $deb"
cmp LICENSE /usr/share/common-licenses/Apache-2.0 || fail "LICENSE is not the Apache-2.0 text"
copyright=$(packaged copyright)
[[ $copyright == *$'\nLicense: Apache-2.0\n'* ]] || fail "copyright names no Apache-2.0 licence"
[[ $copyright == *'"/usr/share/common-licenses/Apache-2.0"'* ]] ||
    fail "copyright does not point at /usr/share/common-licenses/Apache-2.0"
packaged README.md.gz | zcat | cmp - README.md || fail "the packaged README.md is not README.md"
packaged NOTICE | cmp - NOTICE || fail "the packaged NOTICE is not NOTICE"
# changelog_of DEB FIELD: one field of the changelog's entry, as dpkg reads it.
changelog_of() {
    packaged changelog.gz "$1" | zcat >"$work/changelog"
    dpkg-parsechangelog -l "$work/changelog" -S "$2"
}
[ "$(changelog_of "$deb" Version)" = "$version" ] || fail "the changelog's entry is not $version"
maintainer=$(sed -n 's/^VORLIN_PACKAGE_MAINTAINER:STRING=//p' build/release/CMakeCache.txt)
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "Maintainer is not $maintainer"
[ "$(changelog_of "$deb" Maintainer)" = "$maintainer" ] || fail "the changelog is not by $maintainer"
# Dated by the commit, never by the build.
commit_time=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
[ "$(changelog_of "$deb" Timestamp)" = "$commit_time" ] ||
    fail "the changelog is dated $(changelog_of "$deb" Date), not at the commit, $(date -u -R -d "@$commit_time")"

echo "== lintian $deb"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian found errors or warnings"

echo "== the same commit built again elsewhere, later, in another zone and locale"
twin=build/release-twin
rm -rf "$twin"
(
    umask 077  # the folders the install makes must not follow it
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    cmake --preset release -B "$twin" "-DVORLIN_PACKAGE_MAINTAINER=$maintainer" >/dev/null
    cmake --build "$twin" -j "$(nproc)"
)
(cd "$twin" && TZ=America/Adak cpack -G DEB >/dev/null)
cmp "$deb" "$twin/${deb##*/}" || fail "two builds of one commit differ: $deb and $twin/${deb##*/}"
echo "$deb and $twin/${deb##*/} are the same bytes"

echo "== the maintainer: the project's, unless the builder sets another"
for who in "" "A Distributor <packages@distributor.example>"; do
    if [ -z "$who" ]; then
        cmake -S . -B "$twin" -UVORLIN_PACKAGE_MAINTAINER >/dev/null
        expected="Vorlin developers <vorlin-devel@vorlin.example>"
    else
        cmake -S . -B "$twin" "-DVORLIN_PACKAGE_MAINTAINER=$who" >/dev/null
        expected=$who
    fi
    cmake --build "$twin"
    (cd "$twin" && cpack -G DEB >/dev/null)
    [ "$(dpkg-deb -f "$twin/${deb##*/}" Maintainer)" = "$expected" ] ||
        fail "with VORLIN_PACKAGE_MAINTAINER=${who:-(unset)} the Maintainer is not $expected"
    [ "$(changelog_of "$twin/${deb##*/}" Maintainer)" = "$expected" ] ||
        fail "with VORLIN_PACKAGE_MAINTAINER=${who:-(unset)} the changelog is not by $expected"
    echo "VORLIN_PACKAGE_MAINTAINER=${who:-(unset)}: $expected"
done

echo "== dpkg -i $deb"
$SUDO dpkg -i "$deb"
installed=true
for file in /usr/bin/vorlin /usr/bin/vorlin-sample \
    /usr/share/man/man1/vorlin.1.gz /usr/share/man/man1/vorlin-sample.1.gz \
    /usr/share/bash-completion/completions/vorlin \
    /usr/share/doc/vorlin/copyright /usr/share/doc/vorlin/changelog.gz \
    /usr/share/doc/vorlin/README.md.gz /usr/share/doc/vorlin/NOTICE; do
    dpkg -S "$file" >/dev/null 2>&1 || fail "$file is not from the package"
done

# From /usr/bin, never the build tree.
[ "$(/usr/bin/vorlin --version | sed -n 1p)" = "vorlin $version" ] ||
    fail "vorlin --version is not $version"

bash scripts/repair-demo.sh "$work" /usr/bin

echo "== bash completion, as installed"
bash scripts/check-completion.sh

echo "== dpkg -r vorlin"
$SUDO dpkg -r vorlin
installed=false
if [ -e /usr/bin/vorlin ] || [ -e /usr/bin/vorlin-sample ]; then fail "dpkg -r left the programs"; fi
echo "package-check: $deb passed"
