// SPDX-License-Identifier: Apache-2.0
// Damage to chunk headers that a capture's own index, or the chunks around them, still vouch
// for: one bit of an id or a size flipped, a header zeroed; and indexes a repair must not
// believe: their offsets shifted, or taken from another capture. Shared by the tests and the
// salvage benchmark.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "platform/win/ByteOrder.h"

namespace capture {

inline void FlipIdBit(CaptureBuilder& b, const PlannedChunk& chunk, int byte, int bit) {
    const auto flipped =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(chunk.id.at(byte)) ^ (1u << bit));
    b.Patch(chunk.offset + static_cast<std::uint64_t>(byte), {flipped});
}

inline void FlipSizeBit(CaptureBuilder& b, const PlannedChunk& chunk, int bit) {
    b.CorruptChunkSize(chunk, chunk.size ^ (1u << bit));
}

inline void ZeroHeader(CaptureBuilder& b, const PlannedChunk& chunk) {
    b.ZeroRange(chunk.offset, 8);
}

// Every idx1 entry's offset moved by shift bytes: an index written before the headers grew, or
// copied onto another file.
inline void ShiftIndexOffsets(CaptureBuilder& b, std::int64_t shift) {
    const PlannedChunk& idx1 = b.Planted("idx1");
    std::vector<std::uint8_t> entries = b.ReadBytes(idx1.DataOffset(), idx1.size);
    for (std::size_t at = 0; at + 16 <= entries.size(); at += 16)
        WriteLE32(entries.data() + at + 8,
                  static_cast<std::uint32_t>(ReadLE32(entries.data() + at + 8) + shift));
    b.Patch(idx1.DataOffset(), std::move(entries));
}

// The same capture settings with other content: another take, whose frames have other sizes.
inline CaptureOptions AnotherTake(CaptureOptions options) {
    ++options.seed;
    return options;
}

// The idx1 entries replaced by those of another capture with as many chunks: an index that
// belongs to another take.
inline void IndexFromAnotherCapture(CaptureBuilder& b, CaptureBuilder& other) {
    const PlannedChunk& idx1 = b.Planted("idx1");
    const PlannedChunk& theirs = other.Planted("idx1");
    if (theirs.size != idx1.size)
        throw std::invalid_argument("the other capture's index has another length");
    b.Patch(idx1.DataOffset(), other.ReadBytes(theirs.DataOffset(), theirs.size));
}

// The rows' damage: frame 20 and sound block 30 of a capture, and frame 40 besides.

// "00dc" to "00dk", which the chain vouches for too; "01wb" to "03wb", the id of a further
// sound stream, which only the index vouches for.
inline void FrameAndSoundIdBitsFlipped(CaptureBuilder& b) {
    FlipIdBit(b, b.Frame(20), 3, 3);
    FlipIdBit(b, b.AudioBlock(30), 1, 1);
}

// "00dc" to "00fc" and "01wb" to "017b": one damaged byte, no other stream's id.
inline void FrameAndSoundIdBitsFlippedInTheirTypes(CaptureBuilder& b) {
    FlipIdBit(b, b.Frame(20), 2, 1);
    FlipIdBit(b, b.AudioBlock(30), 2, 6);
}

// The lowest set bit of the first odd size from frame 20 on cleared (one byte shorter: only an
// index tells it from a pad byte), and sound block 30's size grown by 2, into the next header.
inline void FrameAndSoundSizeBitsFlipped(CaptureBuilder& b) {
    int frame = 20;
    while (frame + 1 < b.FrameCount() && (b.Frame(frame).size & 1u) == 0)
        ++frame;
    FlipSizeBit(b, b.Frame(frame), 0);
    FlipSizeBit(b, b.AudioBlock(30), 1);
}

// The frame's size with its highest set bit cleared: far shorter.
inline void FrameSizeTopBitCleared(CaptureBuilder& b, int frame) {
    const std::uint32_t size = b.Frame(frame).size;
    int top = 31;
    while (top > 0 && (size >> top) == 0)
        --top;
    FlipSizeBit(b, b.Frame(frame), top);
}

// What the chain alone vouches for: frame 20's and sound block 30's ids one byte off, frame
// 40's size one bit short.
inline void OneByteAndOneBitDamaged(CaptureBuilder& b) {
    FrameAndSoundIdBitsFlippedInTheirTypes(b);
    FrameSizeTopBitCleared(b, 40);
}

inline void FrameAndSoundHeadersZeroed(CaptureBuilder& b) {
    ZeroHeader(b, b.Frame(20));
    ZeroHeader(b, b.AudioBlock(30));
}

}  // namespace capture
