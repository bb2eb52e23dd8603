#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Replays every fuzz target's seed corpus, then runs a short mutation burst bounded by runs
# and by time (whole-run targets manage only tens of executions a second). The burst's seed is
# fixed, so a run that fails here fails the same way on any machine that gets as far.
# Target bin/fuzz_NAME reads fuzz/corpus/NAME/. Inputs up to 512 KiB are replayed whole: those
# kept from long sessions span several of the blocks the scanner's looks read.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/fuzz/bin}
runs=${FUZZ_RUNS:-20000}
seconds=${FUZZ_SECONDS:-30}
seed=${FUZZ_SEED:-1}
status=0
shopt -s nullglob
for target in "$bin"/fuzz_*; do
  name=$(basename "$target")
  name=${name#fuzz_}
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "== $name: corpus $(ls "$corpus" | wc -l) files, up to $runs runs or ${seconds}s"
  if ! "$target" -seed="$seed" -runs="$runs" -max_total_time="$seconds" -max_len=524288 -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
    tail -40 "$work/log"
    status=1
  else
    tail -1 "$work/log"
  fi
  rm -rf "$work"
done
exit $status
