#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# repair-demo.sh FOLDER BIN [--chroot]
# Makes a demo capture in FOLDER with BIN/vorlin-sample, repairs it to AVI and to MOV with
# BIN/vorlin, and reads each output back with ffprobe: every frame must be there. With --chroot
# (root only) FOLDER is the whole file system the programs see and BIN a folder inside it.
set -euo pipefail
folder=$1
bin=$2
mode=${3:-}

fail() {
    echo "repair-demo: $*" >&2
    exit 1
}

# run PROGRAM ARGS...: paths are relative to FOLDER (chroot starts in the new /).
run() {
    if [ "$mode" = --chroot ]; then
        chroot "$folder" "$bin/$1" "${@:2}"
    else
        (cd "$folder" && "$bin/$1" "${@:2}")
    fi
}

frames=40
run vorlin-sample demo.avi --frames "$frames"
for output in fixed.avi fixed.mov; do
    status=0
    run vorlin demo.avi "$output" || status=$?
    [ "$status" -eq 0 ] || fail "$bin/vorlin demo.avi $output exited with $status"
    [ -s "$folder/$output" ] || fail "$bin/vorlin wrote no $output"
    packets=$(ffprobe -v quiet -select_streams v:0 -count_packets \
        -show_entries stream=nb_read_packets -of csv=p=0 "$folder/$output")
    [ "$packets" = "$frames" ] || fail "$output holds $packets frames, not $frames"
    echo "repaired with $bin/vorlin${mode:+ ($mode $folder)}: $output, $packets frames"
done
