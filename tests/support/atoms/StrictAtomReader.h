// SPDX-License-Identifier: Apache-2.0
// Reads a QuickTime movie back and refuses anything loose: every atom size, table length,
// chunk offset and sample size must add up exactly and land inside `mdat`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/FourCC.h"

namespace atoms {

// Atom types as the big-endian 32-bit values the file stores.
constexpr std::uint32_t Type(const char (&code)[5]) {
    return SwapFourCCOrder(FourCCOf(code));
}
std::string TypeName(std::uint32_t type);

struct Atom {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;      // of the first header byte
    std::uint64_t headerSize = 0;  // 8, or 16 with a 64-bit size
    std::uint64_t size = 0;        // header included
    std::vector<Atom> children;    // containers only
};

struct Chunk {
    std::uint64_t offset = 0;
    std::uint64_t firstSample = 0;  // 0-based
    std::uint32_t sampleCount = 0;
    std::uint64_t byteSize = 0;
};

struct Sample {  // only for tracks with one size per sample
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    bool sync = false;
};

struct Track {
    std::uint32_t trackId = 0;
    std::uint32_t trackFlags = 0;
    std::uint64_t trackDuration = 0;  // movie time units
    std::uint32_t trackWidth = 0;     // 16.16
    std::uint32_t trackHeight = 0;    // 16.16
    std::uint16_t volume = 0;         // 8.8
    std::uint32_t mediaTimescale = 0;
    std::uint64_t mediaDuration = 0;
    std::uint32_t handlerComponentType = 0;  // `mhlr`
    std::uint32_t handlerSubtype = 0;        // `vide` / `soun`
    std::uint32_t dataHandlerComponentType = 0;
    std::uint32_t dataHandlerSubtype = 0;
    bool hasVideoHeader = false;  // vmhd
    bool hasSoundHeader = false;  // smhd
    std::uint32_t dataReferenceType = 0;
    std::uint32_t dataReferenceFlags = 0;

    std::uint32_t sampleEntryType = 0;
    // Video sample description.
    std::uint16_t width = 0, height = 0;
    std::uint32_t horizontalResolution = 0, verticalResolution = 0;
    std::uint16_t framesPerSample = 0, depth = 0;
    std::int16_t colorTableId = 0;
    // Sound sample description.
    std::uint16_t soundVersion = 0, channels = 0, bitsPerSample = 0;
    std::uint32_t sampleRate = 0;  // integer part of the 16.16 rate
    bool hasChannelLayout = false;
    std::uint32_t channelLayoutTag = 0;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> timeToSample;  // (count, delta)
    bool hasSyncTable = false;
    std::vector<std::uint32_t> syncSamples;  // 1-based, as stored
    std::uint32_t fixedSampleSize = 0;
    std::uint64_t sampleCount = 0;
    bool wideOffsets = false;  // co64
    std::vector<Chunk> chunks;
    std::vector<Sample> samples;  // filled when fixedSampleSize is 0

    std::uint64_t SampleDuration() const;  // sum over the time-to-sample table
};

struct Movie {
    std::vector<Atom> atoms;  // top level, in file order
    std::uint32_t majorBrand = 0;
    std::uint32_t minorVersion = 0;
    std::vector<std::uint32_t> compatibleBrands;
    bool largeMediaData = false;  // mdat with a 64-bit size
    std::uint64_t mediaDataStart = 0;
    std::uint64_t mediaDataEnd = 0;
    std::uint32_t movieTimescale = 0;
    std::uint64_t movieDuration = 0;
    std::uint32_t nextTrackId = 0;
    std::vector<Track> tracks;
    std::uint64_t fileSize = 0;
};

struct ReadResult {
    bool ok = false;
    std::string error;  // the first violation, with the atom path
    Movie movie;
};

ReadResult ReadMovie(const std::uint8_t* data, std::size_t size);
// Reads only the headers of the top-level atoms and the bodies of the small ones, so that a
// movie past 4 GiB can be checked without holding its media data.
ReadResult ReadMovieFile(const std::string& path);

}  // namespace atoms
