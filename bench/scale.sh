#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What a repair costs where captures get hard: larger than memory (a memory cgroup, the capture
# evicted from the page cache before every run), a gap after every chunk, garbage of '0' bytes
# and of real chunk ids, frames of megabytes, and millions of chunks. Each row beside a durable
# copy (dd conv=fsync) and ffmpeg's copy followed by sync -f, runs alternating, medians: wall
# time and its ratios, time per MiB (and against a clean capture of that size), peak RSS, and
# the bytes read as a multiple of the capture (through read calls, and from storage). --before
# DIR runs another build beside this one on the same captures, for a before-and-after table
# from one run.
set -euo pipefail

usage() {
    cat >&2 <<'USAGE'
usage: bench/scale.sh [--bin DIR] [--before DIR] [--dir DIR] [--rounds N] [--large-mib M] [--memory-mib M] [--sizes "A B"] [--chunks "N M"] [--frame-mib M] [--keep]
  --bin DIR         where vorlin and vorlin-sample are (default build/release/bin)
  --before DIR      where another build's vorlin is: run beside this one
  --dir DIR         work directory (default a new dir in /tmp)
  --rounds N        rounds, each runs every tool once (default 3)
  --large-mib M     the larger-than-memory capture (default 1024; 0 skips the row)
  --memory-mib M    the memory cgroup's limit for that row (default 256)
  --sizes "A B"     MiB of the gap, garbage and clean captures (default "16 64"; "" skips them)
  --chunks "N M"    chunk counts of the many-chunk captures (default "2400000 10000000"; "" skips)
  --frame-mib M     frame size of the large-frame capture, 30 frames (default 8; 0 skips it)
  --keep            keep the work directory
USAGE
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bin="$here/build/release/bin"
before="" work="" rounds=3 large_mib=1024 memory_mib=256 sizes="16 64" chunks="2400000 10000000"
frame_mib=8
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --bin) bin=${2:?}; shift 2 ;;
        --before) before=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --rounds) rounds=${2:?}; shift 2 ;;
        --large-mib) large_mib=${2:?}; shift 2 ;;
        --memory-mib) memory_mib=${2:?}; shift 2 ;;
        --sizes) sizes=${2?}; shift 2 ;;
        --chunks) chunks=${2?}; shift 2 ;;
        --frame-mib) frame_mib=${2:?}; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "scale.sh: unknown option $1" >&2; usage; exit 2 ;;
    esac
done
for n in "$rounds" "$memory_mib" $sizes $chunks; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "scale.sh: not a positive number: $n" >&2; usage; exit 2; }
done
[[ "$large_mib" =~ ^[0-9]+$ ]] || { echo "scale.sh: not a number: $large_mib" >&2; exit 2; }
[[ "$frame_mib" =~ ^[0-9]+$ ]] || { echo "scale.sh: not a number: $frame_mib" >&2; exit 2; }

vorlin="$bin/vorlin" sample="$bin/vorlin-sample"
for tool in "$vorlin" "$sample" ${before:+"$before/vorlin"}; do
    [[ -x "$tool" ]] || { echo "scale.sh: $tool not found; build first (cmake --preset release)" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "scale.sh: GNU time is needed: apt-get install time" >&2; exit 2; }
command -v python3 >/dev/null || { echo "scale.sh: python3 is needed" >&2; exit 2; }
have_ffmpeg=0
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=1

if [[ -z "$work" ]]; then work=$(mktemp -d /tmp/vorlin-scale.XXXXXX); else mkdir -p "$work"; fi
cgroup=""
cleanup() {
    [[ -n $cgroup ]] && rmdir "$cgroup" 2>/dev/null || true
    if [[ $keep -eq 0 ]]; then rm -rf "$work"; else rm -f "$work"/out.*; fi
}
trap cleanup EXIT


# A memory cgroup for the larger-than-memory row: v1's memory hierarchy or v2's, whichever
# this machine lets us make one in. Empty, with the reason in $cgroup_reason, where neither.
cgroup_reason=""
make_cgroup() {
    local limit=$(( memory_mib << 20 )) dir
    if [[ -d /sys/fs/cgroup/memory ]]; then
        dir=/sys/fs/cgroup/memory/vorlin-scale-$$
        if mkdir "$dir" 2>/dev/null && echo "$limit" >"$dir/memory.limit_in_bytes" 2>/dev/null; then
            cgroup=$dir; return
        fi
        rmdir "$dir" 2>/dev/null || true
    fi
    local v2=/sys/fs/cgroup
    [[ -f /sys/fs/cgroup/unified/cgroup.controllers ]] && v2=/sys/fs/cgroup/unified
    if grep -qw memory "$v2/cgroup.controllers" 2>/dev/null; then
        dir=$v2/vorlin-scale-$$
        if mkdir "$dir" 2>/dev/null && echo "$limit" >"$dir/memory.max" 2>/dev/null; then
            cgroup=$dir; return
        fi
        rmdir "$dir" 2>/dev/null || true
    fi
    cgroup_reason="no memory cgroup can be made here (needs root and cgroup v1's memory hierarchy or v2 with the memory controller)"
}

# run NAME INPUT COLD CMD...: one run; appends "wall_ms rss_kib cpu_ms read disk" to
# $work/NAME.times, or "fail" when the command fails. COLD=1 evicts INPUT first and runs the
# command inside the memory cgroup.
run() {
    local name=$1 input=$2 cold=$3; shift 3
    rm -f "$work"/out.*
    sync
    local wrap=()
    if [[ $cold -eq 1 ]]; then
        evict "$input"
        wrap=(sh -c 'echo $$ >"$0"; exec "$@"' "$cgroup/cgroup.procs")
    fi
    local start end status=0
    start=$(ms_now)
    python3 "$here/bench/measure-run.py" "$work/measured" "${wrap[@]}" "$@" >"$work/$name.log" 2>&1 || status=$?
    end=$(ms_now)
    # A capture of garbage saves nothing, which vorlin says with exit code 5.
    if [[ $status -ne 0 && ! ($status -eq 5 && $name == vorlin*) ]]; then
        echo "fail" >>"$work/$name.times"
        return
    fi
    echo "$(( end - start )) $(cat "$work/measured")" >>"$work/$name.times"
}

# measure LABEL INPUT COLD: every tool on INPUT, $rounds rounds; leaves each tool's medians in
# $work/NAME.median ("wall rss cpu read disk", or "fail").
tools=(ddsync vorlin)
[[ -n $before ]] && tools+=(vorlin_before)
[[ $have_ffmpeg -eq 1 ]] && tools+=(ffsync)
measure() {
    local input=$2 cold=$3 t r
    rm -f "$work"/*.times
    for (( r = 1; r <= rounds; ++r )); do
        for t in "${tools[@]}"; do
            case $t in
                ddsync) run ddsync "$input" "$cold" dd if="$input" of="$work/out.dd" bs=1M conv=fsync status=none ;;
                vorlin) run vorlin "$input" "$cold" "$vorlin" "$input" "$work/out.avi" ;;
                vorlin_before) run vorlin_before "$input" "$cold" "$before/vorlin" "$input" "$work/out.avi" ;;
                ffsync) run ffsync "$input" "$cold" sh -c 'ffmpeg -nostdin -loglevel error -y -i "$0" -map 0 -c copy "$1" && sync -f "$1"' "$input" "$work/out.ff.avi" ;;
            esac
        done
    done
    for t in "${tools[@]}"; do
        if grep -q fail "$work/$t.times"; then echo fail >"$work/$t.median"; continue; fi
        local fields=() k
        for k in 1 2 3 4 5; do fields+=("$(cut -d' ' -f"$k" "$work/$t.times" | median)"); done
        echo "${fields[*]}" >"$work/$t.median"
    done
}

# report LABEL BYTES [CLEAN_MS_PER_MIB_AFTER CLEAN_MS_PER_MIB_BEFORE]: the rows of the last measure.
header() {
    printf '%-34s %-16s %8s %7s %8s %8s %7s %8s %7s %7s\n' "capture" "tool" "wall ms" "x dd" \
        "x ffmpeg" "ms/MiB" "x clean" "RSS MiB" "read x" "disk x"
}
report() {
    local label=$1 bytes=$2 clean_after=${3:-} clean_before=${4:-} t dd_ms ff_ms
    dd_ms=$(cut -d' ' -f1 "$work/ddsync.median")
    ff_ms=fail
    [[ -f "$work/ffsync.median" ]] && ff_ms=$(cut -d' ' -f1 "$work/ffsync.median")
    for t in "${tools[@]}"; do
        local m clean=""
        m=$(cat "$work/$t.median")
        [[ $t == vorlin ]] && clean=$clean_after
        [[ $t == vorlin_before ]] && clean=$clean_before
        if [[ $m == fail ]]; then
            printf '%-34s %-16s %8s\n' "$label" "$t" "fails"
            continue
        fi
        awk -v label="$label" -v t="$t" -v m="$m" -v b="$bytes" -v dd="$dd_ms" -v ff="$ff_ms" \
            -v clean="$clean" 'BEGIN {
                split(m, f, " "); mib = b / 1048576; per = f[1] / mib
                xff = (ff == "fail" || ff == 0) ? "-" : sprintf("%.2f", f[1] / ff)
                xclean = (clean == "" || clean == 0) ? "-" : sprintf("%.2f", per / clean)
                printf "%-34s %-16s %8d %7.2f %8s %8.2f %7s %8.1f %7.2f %7.2f\n", label, t, f[1],
                    f[1] / (dd > 0 ? dd : 1), xff, per, xclean, f[2] / 1024, f[4] / b, f[5] / b }'
        local per
        per=$(awk -v w="${m%% *}" -v b="$bytes" 'BEGIN { print w / (b / 1048576) }')
        if [[ $t == vorlin ]]; then last_per_after=$per; fi
        if [[ $t == vorlin_before ]]; then last_per_before=$per; fi
    done
}

echo "vorlin $vorlin${before:+; before $before/vorlin}; work in $work; $(nproc) cores; $rounds rounds, medians"
header

if [[ $large_mib -gt 0 ]]; then
    make_cgroup
    if [[ -z $cgroup ]]; then
        echo "larger than memory: skipped: $cgroup_reason"
    else
        # Healthy, so that ffmpeg reads it too; the repair scans it all the same.
        large="$work/large.avi"
        "$sample" "$large" --clean --size-mib "$large_mib" >/dev/null
        measure large "$large" 1
        report "$large_mib MiB in a $memory_mib MiB cgroup, cold" "$(stat -c %s "$large")"
        rm -f "$large"
    fi
fi

for mib in $sizes; do
    clean="$work/clean-$mib.avi" small="$work/small-$mib.avi" gaps="$work/gaps-$mib.avi"
    "$sample" "$clean" --clean --size-mib "$mib" >/dev/null
    cat "$clean" >/dev/null
    measure clean "$clean" 0
    last_per_after="" last_per_before=""
    report "clean, $mib MiB" "$(stat -c %s "$clean")"
    clean_after=$last_per_after clean_before=$last_per_before
    head -c "$(stat -c %s "$clean")" /dev/zero | tr '\0' '0' >"$work/zeros-$mib.avi"
    cat "$work/zeros-$mib.avi" >/dev/null
    measure zeros "$work/zeros-$mib.avi" 0
    report "'0' bytes, $mib MiB" "$(stat -c %s "$clean")" "$clean_after" "$clean_before"
    rm -f "$work/zeros-$mib.avi"
    # A real chunk id at every fourth byte, each with a size past the end: every position is a
    # candidate the scan must judge.
    python3 -c 'import sys; n = int(sys.argv[1]); sys.stdout.buffer.write((b"00dc" * (n // 4 + 1))[:n])' \
        "$(stat -c %s "$clean")" >"$work/ids-$mib.avi"
    cat "$work/ids-$mib.avi" >/dev/null
    measure ids "$work/ids-$mib.avi" 0
    report "'00dc' repeated, $mib MiB" "$(stat -c %s "$clean")" "$clean_after" "$clean_before"
    rm -f "$work/ids-$mib.avi"

    # Chunks of 256-byte frames and their sound: about 90,000 chunks per MiB.
    "$sample" "$small" --clean --frame-bytes 256 --fps 4800/1 --size-mib "$mib" >/dev/null
    python3 "$here/bench/add-gaps.py" "$small" "$gaps"
    cat "$small" "$gaps" >/dev/null
    measure small "$small" 0
    last_per_after="" last_per_before=""
    report "small chunks, $mib MiB" "$(stat -c %s "$small")"
    small_after=$last_per_after small_before=$last_per_before
    measure gaps "$gaps" 0
    report "small chunks, 2-byte gaps, $mib MiB" "$(stat -c %s "$gaps")" "$small_after" "$small_before"
    rm -f "$clean" "$small" "$gaps"
done

if [[ $frame_mib -gt 0 ]]; then
    # Few frames, each of frame_mib MiB: what the run holds per frame shows in its peak RSS.
    bigframes="$work/frames-$frame_mib.avi"
    "$sample" "$bigframes" --clean --frames 30 --frame-bytes $(( frame_mib * 1048576 )) >/dev/null
    cat "$bigframes" >/dev/null
    measure bigframes "$bigframes" 0
    report "$frame_mib MiB frames" "$(stat -c %s "$bigframes")"
    rm -f "$bigframes"
fi

for count in $chunks; do
    # Each frame and its sound block take about 312 bytes.
    many="$work/many-$count.avi"
    "$sample" "$many" --clean --frame-bytes 256 --fps 4800/1 --size-mib $(( (count / 2 * 312 + 1048575) / 1048576 )) >/dev/null
    cat "$many" >/dev/null
    measure many "$many" 0
    report "$(awk -v c="$count" 'BEGIN { printf "%.1f M chunks", c / 1e6 }')" "$(stat -c %s "$many")"
    rm -f "$many"
done
