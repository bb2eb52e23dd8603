#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What each build saves of damaged captures, next to ffmpeg's stream copy: for every capture
# salvage_cases writes (one size, index or sound block damaged, rates that are not whole
# numbers, every size wrong), the frames and sound bytes in the output as ffprobe counts them,
# the exit code, and the report's drift. --callgrind adds the instructions each build spends
# on the captures where every size is wrong, in two lengths and beside the same capture
# undamaged, to show the cost grows with the file.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: bench/salvage.sh --cases PROGRAM --after VORLIN [--before VORLIN] [--dir DIR] [--callgrind]
  --cases PROGRAM  salvage_cases (build/bench/bin/salvage_cases)
  --after VORLIN   the build to measure
  --before VORLIN  the build to compare with
  --dir DIR        work directory (default a new dir in /tmp, removed at the end)
  --callgrind      instruction counts (valgrind) on the every-size-wrong captures
EOF
}

cases="" after="" before="" work="" callgrind=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --cases) cases=${2:?}; shift 2 ;;
        --after) after=${2:?}; shift 2 ;;
        --before) before=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --callgrind) callgrind=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "salvage.sh: unknown option $1" >&2; usage; exit 2 ;;
    esac
done
[[ -x $cases && -x $after ]] || { usage; exit 2; }
[[ -z $before || -x $before ]] || { echo "salvage.sh: $before is not a program" >&2; exit 2; }
for tool in ffprobe jq; do
    command -v "$tool" >/dev/null || { echo "salvage.sh: $tool is needed" >&2; exit 2; }
done
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1
if [[ $callgrind -eq 1 ]] && ! command -v valgrind >/dev/null; then
    echo "salvage.sh: --callgrind needs valgrind" >&2
    exit 2
fi

if [[ -z $work ]]; then
    work=$(mktemp -d /tmp/vorlin-salvage.XXXXXX)
    trap 'rm -rf "$work"' EXIT
else
    mkdir -p "$work"
fi
"$cases" "$work" >"$work/cases.txt"

# saved FILE: "FRAMES SOUNDBYTES" in the file, as ffprobe reads its packets; "- -" without one.
saved() {
    local file=$1 frames sound
    [[ -s $file ]] || { echo "- -"; return; }
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$file")
    sound=$(ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "$file" |
        awk '{ s += $1 } END { print s + 0 }')
    echo "${frames:-0} $sound"
}

# repair VORLIN NAME TAG: runs the build on the capture; prints "FRAMES SOUND EXIT DRIFT".
repair() {
    local vorlin=$1 name=$2 tag=$3 status=0 drift
    local out="$work/$name.$tag.avi" report="$work/$name.$tag.json"
    "$vorlin" "$work/$name.avi" "$out" --report="$report" >/dev/null 2>&1 || status=$?
    drift=$(jq -r '.audio.driftSeconds | if . == null then "null" else (. * 1000 | round / 1000) end' \
        "$report" 2>/dev/null || echo "?")
    echo "$(saved "$out") $status $drift"
    rm -f "$out"
}

printf '%-30s | %-16s | %-32s | %-32s | %-16s\n' capture "planted" \
    "before: frames sound (exit) drift" "after: frames sound (exit) drift" "ffmpeg -c copy"
while read -r name frames sound _; do
    line_before="-"
    if [[ -n $before ]]; then
        read -r bf bs be bd <<<"$(repair "$before" "$name" before)"
        line_before="$bf $bs ($be) $bd"
    fi
    read -r af as ae ad <<<"$(repair "$after" "$name" after)"
    line_ffmpeg="-"
    if [[ $have_ffmpeg -eq 1 ]]; then
        ffmpeg -nostdin -v error -y -i "$work/$name.avi" -map 0 -c copy "$work/$name.ffmpeg.mkv" \
            >/dev/null 2>&1 || true
        line_ffmpeg=$(saved "$work/$name.ffmpeg.mkv")
        rm -f "$work/$name.ffmpeg.mkv"
    fi
    printf '%-30s | %-16s | %-32s | %-32s | %-16s\n' "$name" "$frames $sound" "$line_before" \
        "$af $as ($ae) $ad" "$line_ffmpeg"
done <"$work/cases.txt"

if [[ $callgrind -eq 1 ]]; then
    echo "== instructions (callgrind Ir) where every size is wrong"
    for name in every-size-right-2000 every-size-wrong-2000 every-size-wrong-4000; do
        for tag in before after; do
            vorlin=$after
            [[ $tag == before ]] && vorlin=$before
            [[ -n $vorlin ]] || continue
            valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
                "$vorlin" "$work/$name.avi" "$work/$name.cg.avi" -f29.97 >/dev/null 2>&1 || true
            printf '%-24s %-7s %s bytes %s Ir\n' "$name" "$tag" "$(stat -c %s "$work/$name.avi")" \
                "$(awk '/^summary:/ { print $2 }' "$work/cg.out")"
            rm -f "$work/cg.out" "$work/$name.cg.avi"
        done
    done
fi
