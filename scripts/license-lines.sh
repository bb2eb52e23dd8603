#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every source, script and CMake file of the repository names its licence in its first line
# (after the "#!" line of a script), so that a file copied out on its own still says it:
#   // SPDX-License-Identifier: Apache-2.0    C, C++, Windows resource scripts
#   # SPDX-License-Identifier: Apache-2.0     CMake, shell, Python, PowerShell, bash completion
#   @REM SPDX-License-Identifier: Apache-2.0  Windows batch files
# With no argument, lists the tracked files of this script's repository that lack the line and
# fails when there is one. With --add, puts the line into those files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly identifier="SPDX-License-Identifier: Apache-2.0"

# The comment that starts the line in FILE, or nothing when the file is not one that needs it.
comment_of() {
    local file=$1
    case ${file##*/} in
        *.cpp | *.h | *.cc | *.hpp | *.c | *.rc) echo "//" ;;
        CMakeLists.txt | *.cmake | *.sh | *.py | *.ps1 | *.bash-completion) echo "#" ;;
        *.bat | *.cmd) echo "@REM" ;;
        *)
            # A script without an extension (.ci/run): a text file that starts with "#!".
            if [[ $(head -c 2 -- "$file" | tr -d "\0") == "#!" ]] && grep -Iq . -- "$file"; then echo "#"; fi
            ;;
    esac
}

# Where the line belongs: 2 behind a "#!" line, else 1.
line_of() {
    if [[ $(head -c 2 -- "$1" | tr -d "\0") == "#!" ]]; then echo 2; else echo 1; fi
}

mode=check
case ${1:-} in
    "") ;;
    --add) mode=add ;;
    *)
        echo "usage: $0 [--add]" >&2
        exit 2
        ;;
esac

# Writes the line into FILE at LINE; the file keeps its mode.
insert_line() {
    local file=$1 line=$2 text=$3 head
    head=$(head -n "$((line - 1))" -- "$file")
    { [ -z "$head" ] || printf '%s\n' "$head"; printf '%s\n' "$text"; tail -n "+$line" -- "$file"; } \
        >"$file.license-lines"
    cat "$file.license-lines" >"$file"
    rm -f "$file.license-lines"
}

missing=()
unsure=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue
    comment=$(comment_of "$file")
    [ -n "$comment" ] || continue
    line=$(line_of "$file")
    [[ $(sed -n "${line}p" -- "$file") != "$comment $identifier" ]] || continue
    missing+=("$file")
    [ "$mode" = add ] || continue
    # A licence line elsewhere, or another licence, is for a person to sort out.
    if head -n 10 -- "$file" | grep -q "SPDX-License-Identifier"; then
        unsure+=("$file")
    else
        insert_line "$file" "$line" "$comment $identifier"
    fi
done < <(git ls-files -z)

if [ "$mode" = add ]; then
    printf 'license-lines: added "%s" to %d files\n' "$identifier" \
        "$((${#missing[@]} - ${#unsure[@]}))"
    if [ "${#unsure[@]}" -eq 0 ]; then exit 0; fi
    echo "license-lines: these already name a licence elsewhere near the top; left for you:" >&2
    printf '  %s\n' "${unsure[@]}" >&2
    exit 1
fi
if [ "${#missing[@]}" -eq 0 ]; then exit 0; fi
{
    printf 'license-lines: these files lack "// %s" (C, C++), "# %s"\n' "$identifier" "$identifier"
    printf '(CMake, scripts) or "@REM %s" (batch files) as their first line\n' "$identifier"
    printf '(their second, after a "#!" line); scripts/license-lines.sh --add puts it there:\n'
    printf '  %s\n' "${missing[@]}"
} >&2
exit 1
