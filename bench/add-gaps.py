#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Copies a healthy AVI capture with two stray bytes after every chunk of its movie list, as a
# recorder that pads its writes leaves them; nothing else changes (the index keeps its old
# offsets). Usage: add-gaps.py IN.avi OUT.avi
import struct
import sys


def main():
    if len(sys.argv) != 3:
        print("usage: add-gaps.py IN.avi OUT.avi", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    movi = data.find(b"movi")
    if movi < 0:
        print("add-gaps.py: no movie list in " + sys.argv[1], file=sys.stderr)
        return 1
    out = bytearray(data[: movi + 4])
    at = movi + 4
    while at + 8 <= len(data):
        chunk_id = data[at : at + 4]
        size = struct.unpack("<I", data[at + 4 : at + 8])[0]
        if chunk_id == b"idx1":
            break
        end = min(at + 8 + size + (size & 1), len(data))
        out += data[at:end]
        out += b"\xa7\x3c"
        at = end
    out += data[at:]
    with open(sys.argv[2], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
