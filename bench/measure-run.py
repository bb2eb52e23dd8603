#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Runs one command under GNU time and reports what it cost: peak memory, processor time and
# the bytes it had the system read for it, both through read calls (from the page cache or
# not) and from storage. Usage: measure-run.py REPORT COMMAND [ARG...]; writes
# "rss_kib cpu_ms read_bytes storage_bytes" to REPORT and exits with the command's status.
#
# GNU time, a small program, measures the memory: a child forked from this interpreter would
# count the interpreter's own pages as its peak. The bytes are time's, read while it is not
# yet reaped: the kernel adds a reaped child's counts to its parent's, so they hold the
# command's, beside time's own few.
import os
import subprocess
import sys
import tempfile


def io_counters(pid):
    counters = {}
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            key, value = line.split(":")
            counters[key] = int(value)
    return counters


def main():
    if len(sys.argv) < 3:
        print("usage: measure-run.py REPORT COMMAND [ARG...]", file=sys.stderr)
        return 2
    report, command = sys.argv[1], sys.argv[2:]
    with tempfile.NamedTemporaryFile("r", suffix=".time") as timed:
        timer = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", timed.name] + command)
        os.waitid(os.P_PID, timer.pid, os.WEXITED | os.WNOWAIT)
        io = io_counters(timer.pid)
        status = timer.wait()
        # A command killed by a signal leaves a line that says so before the figures.
        rss, user, system = timed.read().split()[-3:]
    cpu_ms = int((float(user) + float(system)) * 1000)
    with open(report, "w") as out:
        out.write(f"{rss} {cpu_ms} {io['rchar']} {io['read_bytes']}\n")
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
