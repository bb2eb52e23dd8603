#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows stage: cross-builds vorlin.exe and vorlin-sample.exe (preset windows), checks that
# they need no DLL beyond the system's own, packs the release zip, runs the backend's own tests
# under Wine, and runs the Windows programs under Wine against this machine's dev build
# (build/dev, made first by scripts/test-all.sh): every output must be the Linux build's byte
# for byte, every failure the same exit code and line. A fresh Wine prefix per run, removed at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  g++-mingw-w64-x86-64-posix wine64 zip unzip >/dev/null

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"

# One self-contained .exe each: only DLLs that every Windows has.
system_dlls=" advapi32.dll kernel32.dll msvcrt.dll shell32.dll rpcrt4.dll "
for exe in build/windows/bin/vorlin.exe build/windows/bin/vorlin-sample.exe; do
    while read -r dll; do
        if [[ $system_dlls != *" ${dll,,} "* ]]; then
            echo "test-windows: $exe needs $dll, which is not a system DLL" >&2
            exit 1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')
done

# The release zip holds the two programs and the documents, in one folder: the licence and the
# notices of the run-time linked into the programs among them.
(cd build/windows && cpack -G ZIP >/dev/null)
zip=$(ls build/windows/vorlin-*-win64.zip)
listing=$(unzip -Z1 "$zip")
for name in vorlin.exe vorlin-sample.exe README.md LICENSE NOTICE THIRD-PARTY licenses/mingw-w64; do
    if ! grep -qE "^vorlin-[^/]+-win64/$name\$" <<<"$listing"; then
        echo "test-windows: $zip lacks $name" >&2
        echo "$listing" >&2
        exit 1
    fi
done

WINEPREFIX=$(mktemp -d /tmp/vorlin-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all VORLIN_WINE=/usr/lib/wine/wine64
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# One server for the whole stage: left to itself it ends three seconds after the last program,
# and a program started while it is ending loses it.
/usr/lib/wine/wineserver -p
"$VORLIN_WINE" wineboot --init >/dev/null 2>&1 || true

# The backend's own tests, on Windows (Wine) itself.
cmake --build --preset windows -j "$(nproc)" --target windows_backend_tests
"$VORLIN_WINE" build/windows/bin/windows_backend_tests.exe
# The console's events need a console, which Wine gives a program started on a terminal: these
# run on one of their own. A Ctrl-C that is not held ends the tests with status 0 under Wine,
# so the report they write at their end is what says they all ran and passed (Z: is the drive
# Wine gives the root of the file system).
console_report=$WINEPREFIX/console-events.xml
script -qec "$VORLIN_WINE build/windows/bin/windows_backend_tests.exe \
    --gtest_filter='ConsoleEvents.*' --gtest_output=xml:Z:$console_report" /dev/null \
    </dev/null >"$WINEPREFIX/console-events.log" 2>&1 || true
if ! grep -q '<testcase' "$console_report" 2>/dev/null ||
    ! grep -q '<testsuites [^>]*failures="0" disabled="0" errors="0"' "$console_report" ||
    grep -q '<skipped' "$console_report"; then
    echo "test-windows: the console event tests did not all run and pass:" >&2
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' "$WINEPREFIX/console-events.log" | tr -d '\r' >&2
    exit 1
fi

cmake --build --preset dev -j "$(nproc)" --target windows_parity_tests
VORLIN_WINDOWS_BIN=$PWD/build/windows/bin build/dev/bin/windows_parity_tests
