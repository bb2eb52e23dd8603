// SPDX-License-Identifier: Apache-2.0
// Damage planted on a capture where a scan that believes sizes blindly loses data: sizes that
// end on the end of the file, on a later header or a byte or two into one, and indexes whose
// header is gone. Shared by the tests and the salvage benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/CaptureBuilder.h"

namespace capture {

// The JUNK chunk before movi (the first planted one) sized to end with the file.
inline void FirstJunkSizedToTheEnd(CaptureBuilder& b) {
    const PlannedChunk& junk = b.Planted("JUNK");
    b.CorruptChunkSize(junk, b.SizeToTheEnd(junk));
}

// The first JUNK chunk inside movi (the options must plant some) sized to end with the file.
inline void JunkInMoviSizedToTheEnd(CaptureBuilder& b) {
    const PlannedChunk& junk = b.Planted("JUNK", 1);
    b.CorruptChunkSize(junk, b.SizeToTheEnd(junk));
}

inline void FrameSizedToTheEnd(CaptureBuilder& b, int frame) {
    b.CorruptFrameSize(frame, b.SizeToTheEnd(b.Frame(frame)));
}

// The file cut where idx1 began, as a recorder stopped before writing it leaves it.
inline void CutBeforeTheIndex(CaptureBuilder& b) {
    b.TruncateAt(b.Planted("idx1").offset);
}

// Cut before idx1, and the sound block before the last frame grown 50,000 bytes past the end.
inline void SoundBlockGrownOverTheLastFrame(CaptureBuilder& b) {
    CutBeforeTheIndex(b);
    const int last = b.AudioBlockCount() - 1;
    b.CorruptAudioSize(last, b.AudioBlock(last).size + 50000);
}

// Cut before idx1, and the frame before the last one grown 50,000 bytes past the end.
inline void FrameGrownOverTheLastFrame(CaptureBuilder& b) {
    CutBeforeTheIndex(b);
    const int frame = b.FrameCount() - 2;
    b.CorruptFrameSize(frame, b.Frame(frame).size + 50000);
}

// Frames of 16706 bytes (0x4142): the size bytes after a frame id read "BA", so a size that
// ends one or two bytes into the next header meets "dcBA", shaped like an id.
constexpr std::int32_t kFrameBytesWithLetterSize = 0x4142;

inline void FrameSizeIntoTheNextHeader(CaptureBuilder& b, int frame, std::uint32_t bytesIn) {
    b.CorruptFrameSize(frame, b.Frame(frame).size + bytesIn);
}

inline void IdDestroyed(CaptureBuilder& b, const char* id) {
    b.Patch(b.Planted(id).offset, {'x', 'x', 'x', 'x'});
}

// Every sound block cut to 2 bytes, less than one sample frame.
inline void SoundBlocksUnderOneSampleFrame(CaptureBuilder& b) {
    for (int block = 0; block < b.AudioBlockCount(); ++block)
        b.CorruptAudioSize(block, 2);
}

}  // namespace capture
