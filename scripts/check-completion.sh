#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Drives vorlin's bash completion the way bash does: bash-completion loads it on demand, then
# the completion function runs on the words of a command line. Fails on any unexpected offer.
# With no argument it checks the installed completion (found where bash-completion looks);
# with a file it checks that file instead.
set -euo pipefail

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
    echo "check-completion: $bash_completion missing (apt-get install bash-completion)" >&2
    exit 1
fi
script=${1:-}
if [ -n "$script" ]; then script=$(realpath "$script"); fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch -- capture.avi CAPTURE2.AVI Camera3.Avi old.mov OLD2.MOV Clip.Mov notes.txt notes.avi.txt \
    -dash.avi
mkdir sub

# Runs in its own bash so bash-completion's settings stay out of this script.
SCRIPT=$script BASH_COMPLETION=$bash_completion bash --norc --noprofile <<'EOF'
set -u
# shellcheck disable=SC1090
source "$BASH_COMPLETION"
if [ -n "$SCRIPT" ]; then
    source "$SCRIPT"
else
    if ! __load_completion vorlin; then
        echo "FAIL: bash-completion finds no completion for vorlin"
        exit 1
    fi
fi
registered=$(complete -p vorlin 2>/dev/null) || { echo "FAIL: nothing registered for vorlin"; exit 1; }
[[ $registered == *"-F _vorlin"* ]] || { echo "FAIL: unexpected registration: $registered"; exit 1; }

# compopt only works inside a completion bash runs itself; record what is asked instead.
compopt() { local IFS=" "; options+=" $*"; }

failures=0
# check NAME 'EXPECTED OFFERS' WORD... : the words are COMP_WORDS as bash splits the line
# (it breaks at "="), the last one being completed; the offers are compared sorted.
check() {
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_LINE=${COMP_LINE% =}
    [[ ${COMP_WORDS[COMP_CWORD]} == = ]] && COMP_LINE+="="
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    options=""
    _vorlin vorlin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ $got == "$expected" ]]; then
        echo "ok   $name: $got${options:+ (compopt$options)}"
    else
        echo "FAIL $name: '$COMP_LINE' offered '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# The extension in any case, as vorlin takes it; never a name that only contains it.
avi="-dash.avi CAPTURE2.AVI Camera3.Avi capture.avi sub"
avi_mov="-dash.avi CAPTURE2.AVI Camera3.Avi Clip.Mov OLD2.MOV capture.avi old.mov sub"
any="-dash.avi CAPTURE2.AVI Camera3.Avi Clip.Mov OLD2.MOV capture.avi notes.avi.txt notes.txt"
any+=" old.mov sub"
long="--dry-run --help --report= --version"

check "long option prefix" "--report=" vorlin --re
if [[ $options != *nospace* ]]; then
    echo "FAIL --report= would be followed by a space"
    failures=$((failures + 1))
fi
check "all long options" "$long" vorlin --
check "input is an AVI capture" "$avi" vorlin ""
check "output is AVI or MOV" "$avi_mov" vorlin capture.avi ""
check "long option is not a path" "$avi_mov" vorlin --dry-run capture.avi ""
check "switches after the paths" "$long -f -n -s" vorlin capture.avi out.mov -
check "rates after -f" "-f23.976 -f24 -f25 -f29.97" vorlin capture.avi out.mov -f2
check "report file, any kind" "$any" vorlin --report =
check "report file prefix" "notes.avi.txt notes.txt" vorlin capture.avi out.avi --report = no
check "output prefix, any case" "Clip.Mov" vorlin capture.avi Cl
check "input prefix, any case" "Camera3.Avi" vorlin Ca
check "a report option is not a path" "$avi" vorlin --report = r.json ""
check "after -- a dash is a path" "-dash.avi" vorlin -- -
check "after -- no long options" "-f -n -s" vorlin -- capture.avi out.avi -

if [ "$failures" -ne 0 ]; then
    echo "$failures completion case(s) failed"
    exit 1
fi
EOF
