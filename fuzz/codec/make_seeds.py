#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the small seed frames of the codec fuzz targets into fuzz/corpus/<name>/."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def word(tag, value):
    return struct.pack(">hH", tag, value)


def item(fourcc, type_char, value):
    body = fourcc + struct.pack("<I", len(value))[:3] + type_char + value
    return body + b"\0" * (-len(body) % 4)


def metadata(items, negated=False):
    body = b"".join(items)
    return word(-0x4002 if negated else 0x4002, len(body) // 4) + body


GUID = bytes(range(0x10, 0x20))
HEAD = word(1, 2) + word(2, 0)
FRAMES = {
    "size-20-21-format-102": HEAD + word(20, 960) + word(21, 544) + word(71, 102) + word(0x30, 1),
    "size-20-85": HEAD + word(20, 1920) + word(85, 1088) + word(21, 544),
    "units-sample-kind-4": word(1, 9) + word(2, 4) + word(0x30, 0) * 4 + word(27, 120) + word(28, 68),
    "metadata-guid": HEAD + word(20, 1920) + word(21, 1080)
    + metadata([item(b"GUID", b"G", GUID), item(b"UFRM", b"L", struct.pack("<I", 7))])
    + word(69, 0) + word(0x31, 5),
    "metadata-negated-size-5": HEAD + metadata([item(b"ABCD", b"x", b"12345"),
                                                item(b"GUID", b"G", GUID)], True),
    "tag-69-insert": HEAD + word(20, 1920) + word(21, 1080) + word(69, 0) + word(0x31, 1)
    + word(0x32, 2) + b"\x01\x02",
    "chunk-classes": HEAD + word(0x2200, 1) + word(0x2101, 0) + word(0x4001, 1) + word(20, 1)
    + word(0x2300, 1) + word(24, 0) + word(18, 0) + word(69, 0) + word(0x0C0C, 0),
    "tag-8000-and-end": HEAD + struct.pack(">I", 0x80000007) + word(20, 640) + word(21, 480)
    + struct.pack(">I", 0x0C0C0C0C),
}


def write(name, prefix):
    folder = os.path.join(ROOT, name)
    os.makedirs(folder, exist_ok=True)
    for label, frame in FRAMES.items():
        with open(os.path.join(folder, label), "wb") as f:
            f.write(prefix(label) + frame)


write("find_tag", lambda label: struct.pack(">H", 0x4002 if "metadata" in label else 20))
write("probe_frame_format", lambda label: bytes([4 if "kind-4" in label else 0]) + b"\0" * 6)
write("stamp_metadata_guid", lambda label: bytes([1 if "negated" in label else 0])
      + struct.pack("<I", 258))
