#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times a full repair against its floor, a plain copy of the same file, and against ffmpeg's
# stream copy, side by side on one capture, warm cache, runs alternating; prints medians,
# ratios to the copy, peak memory and the bytes each run read (x the capture; "disk" counts
# those read from storage rather than from the page cache). --big adds a capture above 4 GiB
# to show that time grows linearly, that memory stays flat, and to write OpenDML and 64-bit
# MOV offsets.
# --before times another build beside this one on the same captures; --cold evicts the
# capture from the page cache before each run; --callgrind counts instructions instead
# (valgrind: exact and repeatable on a busy machine).
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: bench/compare.sh [--bin DIR] [--before DIR] [--dir DIR] [--rounds N] [--size-mib M] [--big] [--big-mib M] [--cold] [--callgrind] [--keep]
  --bin DIR      where vorlin and vorlin-sample are (default build/release/bin, else build/bench/bin)
  --before DIR   where another build's vorlin is: timed (or counted) beside this one
  --cold         evict the capture from the page cache before every run (cold cache)
  --callgrind    count each repair's instructions with valgrind instead of timing it
  --dir DIR      work directory for the capture and every output (default a new dir in /tmp)
  --rounds N     timed rounds, each runs every tool once (default 3)
  --size-mib M   size of the capture (default 1024)
  --big          also run a second capture of --big-mib MiB (needs about twice that on disk)
  --big-mib M    size of the second capture (default 4608, past the 4 GiB offset limit)
  --keep         keep the captures and the work directory
EOF
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/common.sh
source "$here/bench/common.sh"
bin="$here/build/release/bin"
[[ -x "$bin/vorlin" || ! -x "$here/build/bench/bin/vorlin" ]] || bin="$here/build/bench/bin"
work=""
before=""
cold=0
callgrind=0
rounds=3
size_mib=1024
big=0
big_mib=4608
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --bin) bin=${2:?}; shift 2 ;;
        --before) before=${2:?}; shift 2 ;;
        --cold) cold=1; shift ;;
        --callgrind) callgrind=1; shift ;;
        --dir) work=${2:?}; shift 2 ;;
        --rounds) rounds=${2:?}; shift 2 ;;
        --size-mib) size_mib=${2:?}; shift 2 ;;
        --big) big=1; shift ;;
        --big-mib) big_mib=${2:?}; shift 2 ;;
        --keep) keep=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "compare.sh: unknown option $1" >&2; usage; exit 2 ;;
    esac
done
for n in "$rounds" "$size_mib" "$big_mib"; do
    [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: not a positive number: $n" >&2; usage; exit 2; }
done

vorlin="$bin/vorlin"
sample="$bin/vorlin-sample"
vorlin_before=""
[[ -n $before ]] && vorlin_before="$before/vorlin"
for tool in "$vorlin" "$sample" $vorlin_before; do
    if [[ ! -x "$tool" ]]; then
        echo "compare.sh: $tool not found; build first: cmake --preset release && cmake --build --preset release" >&2
        exit 2
    fi
done
if [[ $callgrind -eq 1 ]] && ! command -v valgrind >/dev/null 2>&1; then
    echo "compare.sh: --callgrind needs valgrind: apt-get install valgrind" >&2
    exit 2
fi
if [[ ! -x /usr/bin/time ]] || ! /usr/bin/time -v true 2>/dev/null; then
    echo "compare.sh: GNU time is needed for peak memory: apt-get install time" >&2
    exit 2
fi
if ! command -v python3 >/dev/null 2>&1; then
    echo "compare.sh: python3 is needed to count the bytes each run reads: apt-get install python3" >&2
    exit 2
fi
have_ffmpeg=0
command -v ffmpeg >/dev/null 2>&1 && have_ffmpeg=1

if [[ -z "$work" ]]; then
    work=$(mktemp -d /tmp/vorlin-compare.XXXXXX)
else
    mkdir -p "$work"
fi
cleanup() {
    if [[ $keep -eq 0 ]]; then
        rm -rf "$work"
    else
        rm -f "$work"/out.*
    fi
}
trap cleanup EXIT

# Room for the capture, a zero-filled file, the last output of each tool and some slack.
need_mib=$(( size_mib * 7 + 512 ))
[[ $big -eq 1 ]] && need_mib=$(( big_mib * 7 + 512 ))
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if (( free_mib < need_mib )); then
    echo "compare.sh: $work has $free_mib MiB free, needs about $need_mib MiB" >&2
    exit 2
fi

# ffmpeg's demuxer may refuse a capture whose headers are zeroed: then every tool gets a
# healthy (--clean) capture, so that all four copy the same bytes.
capture_kind=damaged
if [[ $have_ffmpeg -eq 1 ]]; then
    "$sample" "$work/probe.avi" --frames 30 --width 1920 --height 1080 --frame-bytes 573440 >/dev/null
    if ! ffmpeg -nostdin -loglevel error -y -i "$work/probe.avi" -map 0 -c copy "$work/out.probe.avi" \
        >/dev/null 2>&1; then
        capture_kind=clean
    fi
    rm -f "$work/probe.avi" "$work/out.probe.avi"
fi
sample_flags=(--width 1920 --height 1080 --frame-bytes 573440 --key-interval 15)
[[ $capture_kind == clean ]] && sample_flags+=(--clean)

# Medians of the last measure, set through printf -v.
ms_avi=0 ms_mov=0 ms_ffmpeg=0 ms_ddsync=0 rss_avi=0 rss_mov=0 cpu_avi=0 cpu_mov=0 cpu_ffmpeg=0

# run NAME CMD...: one timed run; appends "wall_ms rss_kib cpu_ms read_bytes storage_bytes"
# to $work/NAME.times: the bytes it had read through read calls, and those from storage.
# A scan of zeros saves nothing, which vorlin reports with exit code 5: success for that row.
# With --cold, the run's input ($current_input) is evicted first.
current_input=""
run() {
    local name=$1; shift
    rm -f "$work/out.$name"*
    sync  # no run pays for the write-back of the run before
    if [[ $cold -eq 1 ]]; then evict "$current_input"; fi
    local measured="$work/$name.measured" start end status=0 expected=0
    [[ $name == zeros ]] && expected=5
    start=$(ms_now)
    python3 "$here/bench/measure-run.py" "$measured" "$@" >"$work/$name.log" 2>&1 || status=$?
    if [[ $status -ne $expected ]] && ! [[ $name == zeros && $status -eq 0 ]]; then
        echo "compare.sh: $name failed:" >&2
        tail -5 "$work/$name.log" >&2
        exit 1
    fi
    end=$(ms_now)
    # User plus system time: on a busy machine it varies far less than the wall clock.
    echo "$(( end - start )) $(cat "$measured")" >>"$work/$name.times"
}

# check_outputs: the last round's repairs hold every frame and audio block the copy found,
# and show the large-file structures once the size calls for them.
check_outputs() {
    command -v ffprobe >/dev/null 2>&1 || return 0
    local out v a extra
    for out in "$work/out.avi.avi" "$work/out.mov.mov"; do
        v=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$out")
        a=$(ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=nb_read_packets -of csv=p=0 "$out")
        if [[ $out == *.avi ]]; then
            # A further RIFF part starts "RIFF" size "AVIXLIST".
            extra="$( (grep -a -o -F 'AVIXLIST' "$out" || true) | wc -l) AVIX parts"
        else
            # The movie atom sits at one end; frame data cannot be mistaken for it there.
            extra="chunk offsets: $( { head -c 16M "$out"; tail -c 16M "$out"; } | (grep -a -o -E 'co64|stco' || true) | sort -u | tr '\n' ' ')"
        fi
        echo "check $(basename "$out"): $(stat -c %s "$out") bytes, $v video and $a audio packets; $extra"
    done
}

# measure SIZE_MIB: generates the capture, times every tool; prints the table; leaves the
# medians in ms_<tool> and rss_<tool>.
measure() {
    local mib=$1
    local in="$work/capture-$mib.avi"
    echo "== capture of $mib MiB ($capture_kind): $("$sample" "$in" --size-mib "$mib" "${sample_flags[@]}")"
    local bytes
    bytes=$(stat -c %s "$in")
    cat "$in" >/dev/null  # warm cache
    current_input=$in
    # dd makes no sync, the repair syncs its output before the rename: dd with conv=fsync is
    # the like-for-like floor, shown next to the plain copy.
    local tools=(dd ddsync avi mov)
    [[ -n $vorlin_before ]] && tools+=(avi_before mov_before)
    [[ $have_ffmpeg -eq 1 ]] && tools+=(ffmpeg)
    rm -f "$work"/*.times
    for (( r = 1; r <= rounds; ++r )); do
        for t in "${tools[@]}"; do
            case $t in
                dd) run dd dd if="$in" of="$work/out.dd" bs=1M ;;
                ddsync) run ddsync dd if="$in" of="$work/out.ddsync" bs=1M conv=fsync ;;
                avi) run avi "$vorlin" "$in" "$work/out.avi.avi" ;;
                mov) run mov "$vorlin" "$in" "$work/out.mov.mov" ;;
                avi_before) run avi_before "$vorlin_before" "$in" "$work/out.avi_before.avi" ;;
                mov_before) run mov_before "$vorlin_before" "$in" "$work/out.mov_before.mov" ;;
                ffmpeg) run ffmpeg ffmpeg -nostdin -loglevel error -y -i "$in" -map 0 -c copy "$work/out.ffmpeg.avi" ;;
            esac
        done
    done
    # The scan over zeros: a zero-filled file of the same size, one probe pass to its end.
    local zeros="$work/zeros-$mib.avi"
    head -c "$bytes" /dev/zero >"$zeros"
    cat "$zeros" >/dev/null
    current_input=$zeros
    for (( r = 1; r <= rounds; ++r )); do
        run zeros "$vorlin" "$zeros" "$work/out.zeros.avi"
    done
    rm -f "$zeros"

    local dd_ms dd_cpu
    dd_ms=$(cut -d' ' -f1 "$work/dd.times" | median)
    dd_cpu=$(cut -d' ' -f3 "$work/dd.times" | median)
    printf '%-28s %9s %6s %8s %9s %6s %9s %7s %7s\n' "run ($rounds rounds, medians)" "wall ms" \
        "x dd" "MB/s" "cpu ms" "x dd" "RSS MiB" "read x" "disk x"
    for t in "${tools[@]}" zeros; do
        local ms rss cpu read disk label
        ms=$(cut -d' ' -f1 "$work/$t.times" | median)
        rss=$(cut -d' ' -f2 "$work/$t.times" | sort -n | tail -1)
        cpu=$(cut -d' ' -f3 "$work/$t.times" | median)
        read=$(cut -d' ' -f4 "$work/$t.times" | median)
        disk=$(cut -d' ' -f5 "$work/$t.times" | median)
        case $t in
            dd) label="(a) dd bs=1M" ;;
            ddsync) label="    dd bs=1M conv=fsync" ;;
            avi) label="(b) vorlin -> AVI" ;;
            mov) label="(c) vorlin -> MOV" ;;
            avi_before) label="(b') before -> AVI" ;;
            mov_before) label="(c') before -> MOV" ;;
            ffmpeg) label="(d) ffmpeg -c copy -> AVI" ;;
            zeros) label="(e) vorlin scan of zeros" ;;
        esac
        printf '%-28s %9d %6.2f %8.0f %9d %6.2f %9.1f %7.2f %7.2f\n' "$label" "$ms" \
            "$(awk -v a="$ms" -v b="$dd_ms" 'BEGIN { print a / (b > 0 ? b : 1) }')" \
            "$(awk -v s="$bytes" -v m="$ms" 'BEGIN { print s / 1e3 / (m > 0 ? m : 1) }')" "$cpu" \
            "$(awk -v a="$cpu" -v b="$dd_cpu" 'BEGIN { print a / (b > 0 ? b : 1) }')" \
            "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
            "$(awk -v r="$read" -v s="$bytes" 'BEGIN { print r / s }')" \
            "$(awk -v r="$disk" -v s="$bytes" 'BEGIN { print r / s }')"
        printf -v "ms_$t" '%s' "$ms"
        printf -v "rss_$t" '%s' "$rss"
        printf -v "cpu_$t" '%s' "$cpu"
    done
    awk -v s="$ms_ddsync" -v a="$ms_avi" -v m="$ms_mov" \
        'BEGIN { printf "vorlin / dd conv=fsync: wall %.2fx (AVI) %.2fx (MOV)\n", a / s, m / s }'
    if [[ $have_ffmpeg -eq 1 ]]; then
        awk -v f="$ms_ffmpeg" -v a="$ms_avi" -v m="$ms_mov" -v fc="$cpu_ffmpeg" -v ac="$cpu_avi" \
            -v mc="$cpu_mov" 'BEGIN { printf "ffmpeg / vorlin: wall %.2fx (AVI) %.2fx (MOV); cpu %.2fx (AVI) %.2fx (MOV)\n",
                f / a, f / m, fc / ac, fc / mc }'
    fi
    check_outputs
    rm -f "$work"/out.*
    printf -v "bytes_$mib" '%s' "$bytes"
    [[ $keep -eq 1 ]] || rm -f "$in"
}

# count_instructions: each repair of one capture, and the scan of zeros, once under callgrind;
# prints the instructions each executed (the program's own, not the kernel's copying).
count_instructions() {
    local mib=$1
    local in="$work/capture-$mib.avi" zeros="$work/zeros-$mib.avi"
    echo "== capture of $mib MiB ($capture_kind): $("$sample" "$in" --size-mib "$mib" "${sample_flags[@]}")"
    head -c "$(stat -c %s "$in")" /dev/zero >"$zeros"
    printf '%-28s %16s\n' "run (callgrind)" "instructions"
    local build container file out ir label
    for build in after before; do
        local program=$vorlin
        if [[ $build == before ]]; then
            [[ -n $vorlin_before ]] || continue
            program=$vorlin_before
        fi
        for container in avi mov zeros; do
            file=$in out="$work/out.cg.$container"
            [[ $container == zeros ]] && file=$zeros out="$work/out.cg.avi"
            valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$program" "$file" "$out" \
                >/dev/null 2>&1 || true
            ir=$(awk '/^summary:/ { print $2 }' "$work/cg.out")
            label="vorlin -> ${container^^}"
            [[ $container == zeros ]] && label="vorlin scan of zeros"
            [[ $build == before ]] && label="before: $label"
            printf '%-28s %16s\n' "$label" "$ir"
            rm -f "$work/cg.out" "$out"
        done
    done
    [[ $keep -eq 1 ]] || rm -f "$in"
    rm -f "$zeros"
}

echo "vorlin $vorlin; work in $work ($(df -Ph "$work" | awk 'NR == 2 { print $1 }')); $(nproc) cores"
[[ -n $vorlin_before ]] && echo "before: $vorlin_before"
[[ $cold -eq 1 ]] && echo "cold cache: each run's input is evicted from the page cache first"
[[ $capture_kind == clean ]] && echo "ffmpeg refuses the damaged capture: every tool runs on a --clean capture"
if [[ $callgrind -eq 1 ]]; then
    count_instructions "$size_mib"
    exit 0
fi
measure "$size_mib"
# shellcheck disable=SC2034  # read through ${!name} below
small_ms_avi=$ms_avi small_ms_mov=$ms_mov small_rss_avi=$rss_avi small_rss_mov=$rss_mov
small_bytes=$(eval echo "\$bytes_$size_mib")
if [[ $big -eq 1 ]]; then
    measure "$big_mib"
    big_bytes=$(eval echo "\$bytes_$big_mib")
    echo "== scale $size_mib MiB -> $big_mib MiB"
    for t in avi mov; do
        sm=small_ms_$t sr=small_rss_$t bm=ms_$t br=rss_$t
        awk -v t="$t" -v sb="$small_bytes" -v bb="$big_bytes" -v sm="${!sm}" -v bm="${!bm}" \
            -v sr="${!sr}" -v br="${!br}" 'BEGIN {
                printf "%s: ms per GiB %.0f -> %.0f (time x%.2f for size x%.2f); peak RSS %.1f -> %.1f MiB (%+.1f%%)\n",
                    t, sm / (sb / 2^30), bm / (bb / 2^30), bm / sm, bb / sb, sr / 1024, br / 1024, (br - sr) * 100 / sr }'
    done
fi
