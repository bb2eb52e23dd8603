// SPDX-License-Identifier: Apache-2.0
// The fixed-layout AVI and OpenDML headers the multiplexer writes, one named field per value
// in file order, so that what each header says can be read off its fill-in code.
#pragma once

#include <cstdint>
#include <span>

#include "platform/mux/riff/RiffBytes.h"
#include "platform/win/FourCC.h"

// avih: what the whole file holds.
struct AviMainHeader {
    std::uint32_t microSecondsPerFrame = 0;
    std::uint32_t maxBytesPerSecond = 0;
    std::uint32_t paddingGranularity = 0;
    std::uint32_t flags = 0;
    std::uint32_t totalFrames = 0;  // in the first RIFF only; the OpenDML header counts them all
    std::uint32_t initialFrames = 0;
    std::uint32_t streams = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Four reserved words follow, always zero.

    RiffBytes Bytes() const;
};

// strh: one stream's kind, rate and length.
struct AviStreamHeader {
    FourCC type = 0;     // vids or auds
    FourCC handler = 0;  // the video codec; zero for sound
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 1;  // rate / scale is samples per second
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;  // in samples: frames, or sound blocks
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0xFFFFFFFFu;  // the default
    std::uint32_t sampleSize = 0;         // bytes of one sample; 0 when samples vary
    struct {
        std::int16_t left = 0;
        std::int16_t top = 0;
        std::int16_t right = 0;
        std::int16_t bottom = 0;
    } frame;

    RiffBytes Bytes() const;
};

// One indx entry: where one of the stream's ix## chunks is and how long it plays.
struct AviSuperIndexEntry {
    std::uint64_t offset = 0;  // the ix## chunk header
    std::uint32_t size = 0;    // the ix## chunk with its header
    std::uint32_t duration = 0;
};

// indx: a stream's index of ix## chunks, written as a whole chunk with room for `capacity`
// entries (the unused ones zero) so that it fills the space reserved for it.
RiffBytes AviSuperIndexChunk(FourCC chunkId, std::span<const AviSuperIndexEntry> entries,
                             std::uint32_t capacity);

// The header of an ix## chunk: which stream's chunks it lists and from where they count.
struct AviStdIndexHeader {
    std::uint32_t entriesInUse = 0;
    FourCC chunkId = 0;
    std::uint64_t baseOffset = 0;  // entry offsets count from here

    RiffBytes Bytes() const;
};

// dmlh: the frame count of the whole file, across every RIFF.
struct AviOpenDmlHeader {
    std::uint32_t totalFrames = 0;
    // 61 reserved words follow, always zero.

    RiffBytes Bytes() const;
};
