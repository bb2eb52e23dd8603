// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviHeaders.h"

#include "platform/mux/avi/AviFormat.h"

// Ten 4-byte fields and 16 reserved bytes make exactly kMainHeaderSize, 40 + 16 = 56.
RiffBytes AviMainHeader::Bytes() const {
    RiffBytes out(avi::kMainHeaderSize);
    out.U32(microSecondsPerFrame)
        .U32(maxBytesPerSecond)
        .U32(paddingGranularity)
        .U32(flags)
        .U32(totalFrames)
        .U32(initialFrames)
        .U32(streams)
        .U32(suggestedBufferSize)
        .U32(width)
        .U32(height)
        .Zeros(4 * 4);  // reserved
    return out;
}

// The byte counts add up to kStreamHeaderSize: three 4-byte codes (12), two 2-byte words (4),
// eight 4-byte counts (32) and the 8-byte frame, 12 + 4 + 32 + 8 = 56.
RiffBytes AviStreamHeader::Bytes() const {
    RiffBytes out(avi::kStreamHeaderSize);
    out.U32(type)
        .U32(handler)
        .U32(flags)
        .U16(priority)
        .U16(language)
        .U32(initialFrames)
        .U32(scale)
        .U32(rate)
        .U32(start)
        .U32(length)
        .U32(suggestedBufferSize)
        .U32(quality)
        .U32(sampleSize)
        .U16(static_cast<std::uint16_t>(frame.left))
        .U16(static_cast<std::uint16_t>(frame.top))
        .U16(static_cast<std::uint16_t>(frame.right))
        .U16(static_cast<std::uint16_t>(frame.bottom));
    return out;
}

RiffBytes AviSuperIndexChunk(FourCC chunkId, std::span<const AviSuperIndexEntry> entries,
                             std::uint32_t capacity) {
    // Capacity fixes the length: for 256 entries the payload is 24 + 16 * 256 = 4120 bytes, and
    // the whole chunk is 4128.
    const std::uint32_t payload = avi::kIndexHeaderSize + avi::kSuperIndexEntrySize * capacity;
    // The extra 8 bytes hold the chunk id and size, so the result is a complete chunk that can
    // cover a reserved JUNK chunk of the same length.
    RiffBytes out(8 + std::size_t{payload});
    out.U32(avi::kSuperIndex)
        .U32(payload)
        .U16(4)  // longs per entry
        .U8(0)   // index sub-type
        .U8(avi::AVI_INDEX_OF_INDEXES)
        .U32(static_cast<std::uint32_t>(entries.size()))  // entries in use
        .U32(chunkId)
        .Zeros(3 * 4);  // reserved
    for (const AviSuperIndexEntry& e : entries)
        out.U64(e.offset).U32(e.size).U32(e.duration);
    // entries.size() must not exceed capacity, or this count wraps around.
    out.Zeros(std::size_t{avi::kSuperIndexEntrySize} * (capacity - entries.size()));
    return out;
}

// Only the 24-byte header, 2 + 1 + 1 + 4 + 4 + 8 + 4 bytes; the 8-byte entries are not part of it.
RiffBytes AviStdIndexHeader::Bytes() const {
    RiffBytes out(avi::kIndexHeaderSize);
    out.U16(2)  // longs per entry
        .U8(0)  // index sub-type
        .U8(avi::AVI_INDEX_OF_CHUNKS)
        .U32(entriesInUse)
        .U32(chunkId)
        .U64(baseOffset)
        .U32(0);  // reserved
    return out;
}

RiffBytes AviOpenDmlHeader::Bytes() const {
    RiffBytes out(avi::kOpenDmlHeaderSize);
    // 4 bytes of frame count and 244 zero bytes give the full 248.
    out.U32(totalFrames).Zeros(avi::kOpenDmlHeaderSize - 4);
    return out;
}
