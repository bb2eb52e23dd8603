#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What each build saves of damaged captures, next to ffmpeg's stream copy and mkvmerge (which
# reads the capture's index): for every capture salvage_cases writes (one size, index, sound
# block or chunk header damaged, indexes not to believe, rates that are not whole numbers,
# every size wrong), the frames and sound bytes in the output as ffprobe counts them, the exit
# code, and the report's drift; then, summed over --seeds contents of each capture, the frames
# each tool keeps byte for byte as planted and the video packets it writes that are no planted
# frame. --callgrind adds the instructions each build spends on the captures where every size
# is wrong, in two lengths and beside the same capture undamaged, and on captures where every
# other chunk header is damaged (a quarter of a million and a million), to show the cost grows
# with the file.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: bench/salvage.sh --cases PROGRAM --after VORLIN [--before VORLIN] [--main VORLIN] [--seeds N] [--dir DIR] [--callgrind]
  --cases PROGRAM  salvage_cases (build/bench/bin/salvage_cases)
  --after VORLIN   the build to measure
  --before VORLIN  a build to compare with
  --main VORLIN    another build to compare with, shown between the two
  --seeds N        contents of each capture for the frames kept byte for byte (default 1)
  --dir DIR        work directory (default a new dir in /tmp, removed at the end)
  --callgrind      instruction counts (valgrind) on the every-size-wrong and
                   every-other-header-damaged captures
EOF
}

cases="" after="" before="" main="" work="" callgrind=0 seeds=1
while [[ $# -gt 0 ]]; do
    case "$1" in
        --cases) cases=${2:?}; shift 2 ;;
        --after) after=${2:?}; shift 2 ;;
        --before) before=${2:?}; shift 2 ;;
        --main) main=${2:?}; shift 2 ;;
        --seeds) seeds=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --callgrind) callgrind=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "salvage.sh: unknown option $1" >&2; usage; exit 2 ;;
    esac
done
[[ -x $cases && -x $after ]] || { usage; exit 2; }
for build in "$before" "$main"; do
    [[ -z $build || -x $build ]] || { echo "salvage.sh: $build is not a program" >&2; exit 2; }
done
[[ $seeds =~ ^[1-9][0-9]*$ ]] || { echo "salvage.sh: --seeds needs a positive number" >&2; exit 2; }
for tool in ffprobe jq md5sum; do
    command -v "$tool" >/dev/null || { echo "salvage.sh: $tool is needed" >&2; exit 2; }
done
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1
have_mkvmerge=0
command -v mkvmerge >/dev/null && have_mkvmerge=1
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
for (( seed = 1; seed <= seeds; ++seed )); do
    mkdir -p "$work/seed$seed"
    "$cases" "$work/seed$seed" "$seed" >"$work/seed$seed/cases.txt"
done

# The builds to run, by tag, in the order of the columns.
tags=() builds=()
[[ -n $before ]] && { tags+=(before); builds+=("$before"); }
[[ -n $main ]] && { tags+=(main); builds+=("$main"); }
tags+=(after) builds+=("$after")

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

# packets FILE: the MD5 of each video packet the file holds, one a line, as ffmpeg reads it
# without decoding.
packets() {
    [[ -s $1 ]] || return 0
    ffmpeg -nostdin -v error -i "$1" -map 0:v:0 -c copy -f framemd5 - 2>/dev/null |
        awk -F', *' '!/^#/ { print $6 }'
}

# kept PLANTED PACKETS: "INTACT FALSE": the planted frames found byte for byte among the
# packets, and the packets that are none of them (or one a second time).
kept() {
    local planted=$1 list=$2
    (cd "$planted" && md5sum -- *) | awk '{ print $1 }' >"$list.planted"
    awk 'NR == FNR { planted[$1] = 1; next }
         { if (($1 in planted) && !seen[$1]++) intact++; else extra++ }
         END { print intact + 0, extra + 0 }' "$list.planted" "$list"
    rm -f "$list.planted"
}

# repair VORLIN DIR NAME TAG: runs the build on the capture; prints "FRAMES SOUND EXIT DRIFT"
# and leaves the MD5 of its video packets in DIR/NAME.TAG.md5.
repair() {
    local vorlin=$1 dir=$2 name=$3 tag=$4 status=0 drift
    local out="$dir/$name.$tag.avi" report="$dir/$name.$tag.json"
    "$vorlin" "$dir/$name.avi" "$out" --report="$report" >/dev/null 2>&1 || status=$?
    drift=$(jq -r '.audio.driftSeconds | if . == null then "null" else (. * 1000 | round / 1000) end' \
        "$report" 2>/dev/null || echo "?")
    echo "$(saved "$out") $status $drift"
    packets "$out" >"$dir/$name.$tag.md5"
    rm -f "$out"
}

# peers DIR NAME: ffmpeg's stream copy and mkvmerge on the capture; leave their video packets'
# MD5 in DIR/NAME.ffmpeg.md5 and DIR/NAME.mkvmerge.md5; print ffmpeg's "FRAMES SOUND".
peers() {
    local dir=$1 name=$2 line="-"
    if [[ $have_ffmpeg -eq 1 ]]; then
        ffmpeg -nostdin -v error -y -i "$dir/$name.avi" -map 0 -c copy "$dir/$name.ffmpeg.mkv" \
            >/dev/null 2>&1 || true
        line=$(saved "$dir/$name.ffmpeg.mkv")
        packets "$dir/$name.ffmpeg.mkv" >"$dir/$name.ffmpeg.md5"
        rm -f "$dir/$name.ffmpeg.mkv"
    fi
    if [[ $have_mkvmerge -eq 1 ]]; then
        mkvmerge -q -o "$dir/$name.mkvmerge.mkv" "$dir/$name.avi" >/dev/null 2>&1 || true
        packets "$dir/$name.mkvmerge.mkv" >"$dir/$name.mkvmerge.md5"
        rm -f "$dir/$name.mkvmerge.mkv"
    fi
    echo "$line"
}

header="$(printf '%-28s | %-16s' capture planted)"
for tag in "${tags[@]}"; do
    header+=" | $(printf '%-30s' "$tag: frames sound (exit) drift")"
done
echo "$header | ffmpeg -c copy"
for (( seed = 1; seed <= seeds; ++seed )); do
    dir="$work/seed$seed"
    while read -r name frames sound _; do
        line="$(printf '%-28s | %-16s' "$name" "$frames $sound")"
        for i in "${!tags[@]}"; do
            read -r f s e d <<<"$(repair "${builds[$i]}" "$dir" "$name" "${tags[$i]}")"
            line+=" | $(printf '%-30s' "$f $s ($e) $d")"
        done
        line+=" | $(peers "$dir" "$name")"
        # The first content in full; the others only for the frames kept.
        [[ $seed -eq 1 ]] && echo "$line"
    done <"$dir/cases.txt"
done

columns=("${tags[@]}")
[[ $have_ffmpeg -eq 1 ]] && columns+=(ffmpeg)
[[ $have_mkvmerge -eq 1 ]] && columns+=(mkvmerge)
echo
echo "== frames kept byte for byte as planted / video packets that are no planted frame, over $seeds seeds"
header="$(printf '%-28s | %-8s' capture planted)"
for column in "${columns[@]}"; do
    header+=" | $(printf '%-13s' "$column")"
done
echo "$header"
while read -r name _; do
    [[ -d $work/seed1/$name.planted ]] || continue
    planted=0
    declare -A intact=() extra=()
    for (( seed = 1; seed <= seeds; ++seed )); do
        dir="$work/seed$seed"
        planted=$(( planted + $(ls "$dir/$name.planted" | wc -l) ))
        for column in "${columns[@]}"; do
            read -r i x <<<"$(kept "$dir/$name.planted" "$dir/$name.$column.md5")"
            intact[$column]=$(( ${intact[$column]:-0} + i ))
            extra[$column]=$(( ${extra[$column]:-0} + x ))
        done
    done
    line="$(printf '%-28s | %-8s' "$name" "$planted")"
    for column in "${columns[@]}"; do
        line+=" | $(printf '%-13s' "${intact[$column]} / ${extra[$column]}")"
    done
    echo "$line"
    unset intact extra
done <"$work/seed1/cases.txt"

if [[ $callgrind -eq 1 ]]; then
    mkdir -p "$work/many"
    "$cases" "$work/many" many >"$work/many/cases.txt"
    echo
    echo "== instructions (callgrind Ir) where every size is wrong, and where every other header is damaged"
    for name in every-size-right-2000 every-size-wrong-2000 every-size-wrong-4000 \
        many-ids-250k many-ids-1m many-ids-250k-no-index many-ids-1m-no-index; do
        dir="$work/seed1"
        [[ $name == many-* ]] && dir="$work/many"
        for i in "${!tags[@]}"; do
            valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
                "${builds[$i]}" "$dir/$name.avi" "$work/$name.cg.avi" -f29.97 \
                --report="$work/$name.cg.json" >/dev/null 2>&1 || true
            printf '%-24s %-7s %s bytes %s Ir, %s frames\n' "$name" "${tags[$i]}" \
                "$(stat -c %s "$dir/$name.avi")" "$(awk '/^summary:/ { print $2 }' "$work/cg.out")" \
                "$(jq -r '.video.framesDelivered' "$work/$name.cg.json" 2>/dev/null || echo '?')"
            rm -f "$work/cg.out" "$work/$name.cg.avi" "$work/$name.cg.json"
        done
    done
fi
