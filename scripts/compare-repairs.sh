#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Repairs one corpus of captures with two builds of vorlin and says where they differ: a change
# meant to leave behaviour alone (a restructuring) must leave every output byte, console line,
# exit code and report as it was. The corpus: vorlin-sample captures (clean, damaged, no sound,
# units tags, metadata kinds, all key frames, frames larger than a picture, rates that are not
# whole, a large one past the OpenDML size), salvage_cases captures (damaged sizes, indexes
# without their header, more rates), a capture cut off, garbage, zeros, tiny, empty, missing and
# MOV inputs; each to AVI and MOV with every switch set below.
#
# What may differ between two runs of one build is masked before comparing, and nothing else:
# a GUID a run draws fresh (a GUID item in the output whose value the input does not hold, each
# distinct one numbered in order of appearance, so a run that stamps two fresh GUIDs where the
# other stamps one still differs), the QuickTime creation and modification times, and the
# milliseconds of each pass and the fresh GUIDs in the report. With --merged-passes, a count
# followed by a delivery also reads the same as one delivery that counted as it went.
set -euo pipefail

usage() {
    cat >&2 <<'EOF'
usage: scripts/compare-repairs.sh --before VORLIN --after VORLIN --sample VORLIN-SAMPLE [--cases SALVAGE_CASES] [--dir DIR] [--large-mib M] [--keep]
  --before VORLIN         the build to compare against (e.g. a release build of main)
  --after VORLIN          the build under test
  --sample VORLIN-SAMPLE  makes the vorlin-sample captures (either build's)
  --cases SALVAGE_CASES   also the captures of bench/salvage.sh (build/bench/bin/salvage_cases)
  --dir DIR               work directory (default a new dir in /tmp, removed at the end)
  --large-mib M           size of the large capture (default 1100: past 1 GiB, so AVI goes OpenDML)
  --keep                  keep the work directory
  --merged-passes         a count then a delivery in the report's passes compares equal to one
                          delivery that also counted (the other fields of those passes as well)
Prints a line per case that differs and a summary; exits 1 when any case differs.
EOF
}

before="" after="" sample="" cases="" work="" large_mib=1100 keep=0 merged_passes=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --before) before=${2:?}; shift 2 ;;
        --after) after=${2:?}; shift 2 ;;
        --sample) sample=${2:?}; shift 2 ;;
        --cases) cases=${2:?}; shift 2 ;;
        --dir) work=${2:?}; shift 2 ;;
        --large-mib) large_mib=${2:?}; shift 2 ;;
        --keep) keep=1; shift ;;
        --merged-passes) merged_passes=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "compare-repairs.sh: unknown option $1" >&2; usage; exit 2 ;;
    esac
done
for program in "$before" "$after" "$sample" ${cases:+"$cases"}; do
    [[ -n $program && -x $program ]] || { usage; exit 2; }
done
[[ $large_mib =~ ^[1-9][0-9]*$ ]] || { echo "compare-repairs.sh: not a size: $large_mib" >&2; exit 2; }
command -v python3 >/dev/null || { echo "compare-repairs.sh: python3 is needed" >&2; exit 2; }
before=$(realpath "$before") after=$(realpath "$after")

if [[ -z $work ]]; then
    work=$(mktemp -d /tmp/vorlin-compare.XXXXXX)
    [[ $keep -eq 1 ]] || trap 'rm -rf "$work"' EXIT
else
    mkdir -p "$work"
fi
in="$work/in"
mkdir -p "$in"

# --- The corpus -------------------------------------------------------------------------------
sample_capture() {  # NAME [vorlin-sample options]
    local name=$1
    shift
    "$sample" "$in/$name.avi" "$@" >/dev/null
}
sample_capture sample-damaged
sample_capture sample-clean --clean
sample_capture sample-no-sound --no-audio
sample_capture sample-clean-no-sound --clean --no-audio
sample_capture sample-units --units
sample_capture sample-tag69 --metadata tag69
sample_capture sample-no-metadata --metadata none
sample_capture sample-clean-tag69 --clean --metadata tag69
sample_capture sample-all-key-frames --key-interval 1
sample_capture sample-64x64 --width 64 --height 64
sample_capture sample-frames-larger-than-picture --width 64 --height 64 --frame-bytes 100000 --frames 20
sample_capture sample-rate-12.5 --fps 25/2
sample_capture sample-rate-59.94 --clean --fps 60000/1001 --frames 300
sample_capture sample-large --clean --size-mib "$large_mib"
[[ -z $cases ]] || "$cases" "$in" >/dev/null

# Cut off half-way through, in the middle of the data.
head -c "$(($(stat -c %s "$in/sample-clean.avi") / 2 + 777))" "$in/sample-clean.avi" >"$in/cut-off-half-way.avi"
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(1 << 20))' \
    >"$in/garbage.avi"
head -c 1048576 /dev/zero >"$in/zeros.avi"
head -c 1000 "$in/sample-clean.avi" >"$in/tiny.avi"
: >"$in/empty.avi"
cp "$in/sample-clean.avi" "$in/capture-named-mov.mov"

mapfile -t inputs < <(cd "$in" && ls)
inputs+=("missing.avi")  # never made: the input cannot be opened

switch_sets=(
    ""
    "-f25"
    "-n"
    "-s1"
    "--report=report.json"
    "--dry-run"
    "-f29.97 -n -s2 --report=report.json"
    "--dry-run --report=report.json"
)

# --- Masking ----------------------------------------------------------------------------------
# mask_output FILE INPUT: fresh GUIDs and QuickTime times, in place.
mask_output() {
    python3 - "$1" "$2" <<'EOF'
import mmap, os, struct, sys

path, input_path = sys.argv[1], sys.argv[2]
if os.path.getsize(path) == 0:
    sys.exit(0)
with open(path, "r+b") as f, mmap.mmap(f.fileno(), 0) as out:
    source = b""
    if os.path.exists(input_path) and os.path.getsize(input_path) > 0:
        with open(input_path, "rb") as i:
            source = mmap.mmap(i.fileno(), 0, access=mmap.ACCESS_READ)
    # A GUID item: "GUID", 16 as a 24-bit size, type "G", then the value.
    head = b"GUID\x10\x00\x00G"
    fresh = {}
    at = out.find(head)
    while at != -1 and at + len(head) + 16 <= len(out):
        value_at = at + len(head)
        value = bytes(out[value_at:value_at + 16])
        if value not in fresh and source.find(value) == -1:
            fresh[value] = ("FRESH-GUID-%05d" % len(fresh)).encode()
        if value in fresh:
            out[value_at:value_at + 16] = fresh[value]
        at = out.find(head, value_at + 16)

    # QuickTime: the creation and modification times of mvhd, tkhd and mdhd.
    def walk(start, end):
        while start + 8 <= end:
            size, kind = struct.unpack(">I4s", out[start:start + 8])
            body = start + 8
            if size == 1:
                size = struct.unpack(">Q", out[start + 8:start + 16])[0]
                body = start + 16
            elif size == 0:
                size = end - start
            if size < body - start or start + size > end:
                return
            if kind in (b"moov", b"trak", b"mdia"):
                walk(body, start + size)
            elif kind in (b"mvhd", b"tkhd", b"mdhd"):
                width = 8 if out[body] == 1 else 4
                out[body + 4:body + 4 + 2 * width] = bytes(2 * width)
            start += size
    if out[4:8] in (b"ftyp", b"moov", b"mdat", b"wide", b"free"):
        walk(0, len(out))
EOF
}

# mask_report FILE: pass milliseconds and fresh GUIDs, in place; the text otherwise as written.
mask_report() {
    python3 - "$1" "$merged_passes" <<'EOF'
import json, re, sys

path = sys.argv[1]
merged = sys.argv[2] == "1"
text = open(path, encoding="utf-8", errors="surrogateescape").read()
try:
    report = json.loads(text)
except ValueError:
    sys.exit(0)  # compared as written
guid = report.get("guid") if isinstance(report, dict) else None
if isinstance(guid, dict):
    fresh = []
    if guid.get("adopted") is False and isinstance(guid.get("value"), str):
        fresh.append(guid["value"])
    if isinstance(guid.get("blockValue"), str):
        fresh.append(guid["blockValue"])
    for value in fresh:
        text = text.replace('"%s"' % value, '"FRESH-GUID"')
text = re.sub(r'("milliseconds"\s*:\s*)[0-9.eE+-]+', r'\1N', text)
passes = report.get("passes") if isinstance(report, dict) else None
if merged and isinstance(passes, list):
    kinds = []
    for taken in passes:
        kind = taken.get("kind")
        if kind == "delivery" and taken.get("alsoCounted"):
            kind = "count+delivery"
        elif kind == "delivery" and kinds and kinds[-1] == "count":
            kinds.pop()
            kind = "count+delivery"
        kinds.append(kind)
    text = re.sub(r'"passes"\s*:\s*\[.*\]', '"passes": ' + json.dumps(kinds), text, flags=re.S)
open(path, "w", encoding="utf-8", errors="surrogateescape").write(text)
EOF
}

# --- Runs -------------------------------------------------------------------------------------
# run SIDE VORLIN INPUT OUTPUT SWITCHES: in $work/SIDE, from a clean folder; leaves there
# stdout, stderr, status and what the run wrote, masked.
run() {
    local side=$1 vorlin=$2 input=$3 output=$4 switches=$5 status=0
    local dir="$work/$side"
    rm -rf "$dir"
    mkdir -p "$dir"
    # shellcheck disable=SC2086  # the switch set is split into its words on purpose
    (cd "$dir" && "$vorlin" "../in/$input" "$output" $switches >stdout 2>stderr) || status=$?
    echo "$status" >"$dir/status"
    [[ ! -f $dir/$output ]] || mask_output "$dir/$output" "$in/$input"
    [[ ! -f $dir/report.json ]] || mask_report "$dir/report.json"
}

# differences: what differs between the two sides' folders, by file; empty when nothing does.
differences() {
    local name what=""
    for name in $( (cd "$work/before" && ls; cd "$work/after" && ls) | sort -u); do
        if [[ ! -e $work/before/$name ]]; then
            what+=" $name(only after)"
        elif [[ ! -e $work/after/$name ]]; then
            what+=" $name(only before)"
        elif ! cmp -s "$work/before/$name" "$work/after/$name"; then
            what+=" $name"
        fi
    done
    echo "$what"
}

total=0 differing=0
compare_case() {  # INPUT OUTPUT SWITCHES
    local input=$1 output=$2 switches=$3 what
    run before "$before" "$input" "$output" "$switches"
    run after "$after" "$input" "$output" "$switches"
    total=$((total + 1))
    what=$(differences)
    if [[ -n $what ]]; then
        differing=$((differing + 1))
        echo "DIFFERS: $input -> $output ${switches:-(no switches)}:$what"
        if [[ $keep -eq 1 ]]; then
            mkdir -p "$work/differences/$total"
            cp -r "$work/before" "$work/after" "$work/differences/$total/"
        fi
    fi
}

for input in "${inputs[@]}"; do
    for container in avi mov; do
        for switches in "${switch_sets[@]}"; do
            compare_case "$input" "out.$container" "$switches"
        done
    done
done
# Outputs and reports whose folder cannot take them.
compare_case sample-clean.avi missing-folder/out.avi ""
compare_case sample-clean.avi out.mov "--report=missing-folder/report.json"

echo "compare-repairs: $total cases (${#inputs[@]} inputs x avi/mov x ${#switch_sets[@]} switch sets," \
    "and 2 unusable output folders), $((total - differing)) identical, $differing differ"
echo "switch sets: (none)$(printf ' | %s' "${switch_sets[@]:1}")"
[[ $differing -eq 0 ]]
