# SPDX-License-Identifier: Apache-2.0
# Helpers the bench scripts share; sourced, not run.

# Milliseconds since the epoch.
ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

# The median of the numbers on standard input, one per line (0 for none).
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# evict FILE: drops the file's pages from the page cache (and only its own), for a cold run.
evict() {
    dd if="$1" iflag=nocache count=0 status=none
}
