#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails on a source, script or CMake file without its licence line (scripts/license-lines.sh),
# on a source file that clang-format would change, and on an include that points up the
# layers: driver -> codec, driver -> graph -> sources -> platform, and inside platform
# mux -> dshow -> com -> win and mux -> file -> win (the file services: the output file, text
# targets, path identity, stop signals), where the containers sit on what they share:
# mux/avi -> mux/riff, mux/avi -> mux/file (File Writer), mux/quicktime -> mux/file, both on
# the exact rates at mux/.
# A folder may include its own files and any folder below it, but the driver reaches the
# sources and the multiplexers only through the graph: it must not include platform/mux or
# sources, and of the platform uses the file and system services alone.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

bash scripts/license-lines.sh || status=1

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/check-source.$$; then
    echo "check-source: files clang-format would change (run clang-format -i on them):" >&2
    grep -oE '^[^: ]+\.(cpp|h):[0-9]+' /tmp/check-source.$$ | cut -d: -f1 | sort -u >&2
    status=1
fi
rm -f /tmp/check-source.$$

# What each layer of src/ may include besides itself.
declare -A below=(
    # Driver must not include platform/mux or sources.
    [driver]="codec graph platform/file platform/win"
    [graph]="sources platform"
    [sources]="platform"
    [codec]="platform"
    [platform/mux/avi]="platform/mux/riff platform/mux/file platform/mux platform/file platform/dshow platform/com platform/win"
    [platform/mux/quicktime]="platform/mux/file platform/mux platform/file platform/dshow platform/com platform/win"
    [platform/mux/riff]="platform/file platform/dshow platform/com platform/win"
    [platform/mux/file]="platform/file platform/dshow platform/com platform/win"
    [platform/mux]="platform/dshow platform/com platform/win"
    [platform/file]="platform/win"
    [platform/dshow]="platform/com platform/win"
    [platform/com]="platform/win"
    [platform/win]=""
)

layer_of() {  # the layer a path under src/ (or an include path) belongs to
    local path=$1
    for layer in platform/mux/avi platform/mux/quicktime platform/mux/riff platform/mux/file \
        platform/mux platform/file platform/dshow platform/com platform/win driver graph sources \
        codec; do
        if [[ $path == "$layer"/* ]]; then
            echo "$layer"
            return
        fi
    done
}

while IFS= read -r file; do
    from=$(layer_of "${file#src/}")
    [[ -n $from ]] || continue
    while IFS= read -r included; do
        to=$(layer_of "$included")
        [[ -n $to && $to != "$from" ]] || continue
        if [[ " ${below[$from]} " != *" $to "* && " ${below[$from]} " != *" ${to%%/*} "* ]]; then
            echo "check-source: $file includes \"$included\": $from must not depend on $to" >&2
            status=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files 'src/*.cpp' 'src/*.h')

# The capture tool, vorlin-sample, the benchmarks and the fuzz targets ship or run without the
# tests: none of them may include the test-support libraries (tests/support/*).
while IFS= read -r file; do
    if grep -qE '^#include "support/' "$file"; then
        echo "check-source: $file includes test support; use tools/capture instead" >&2
        status=1
    fi
done < <(git ls-files 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

exit $status
