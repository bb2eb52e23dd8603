// SPDX-License-Identifier: Apache-2.0
// Reads an AVI (OpenDML) file back and checks every size, pad byte, header field and index
// entry against the chunks it points at. Far stricter than players: any departure is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace riffcheck {

struct AviPacket {
    std::uint64_t payloadPosition = 0;
    std::uint32_t size = 0;
    bool key = false;
    std::uint32_t riff = 0;  // 0 for the first RIFF
};

struct AviStream {
    std::uint32_t type = 0;  // 'vids' / 'auds'
    std::uint32_t handler = 0;
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t length = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t sampleSize = 0;
    std::int16_t frame[4] = {0, 0, 0, 0};
    std::vector<std::uint8_t> format;  // strf payload
    std::uint32_t chunkId = 0;         // "00dc", "01wb", ...
    std::uint32_t superIndexInUse = 0;
    std::uint32_t superIndexCapacity = 0;
    std::vector<AviPacket> packets;  // in file order
};

struct AviMainHeader {
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t maxBytesPerSec = 0;
    std::uint32_t flags = 0;
    std::uint32_t totalFrames = 0;
    std::uint32_t streams = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AviReport {
    std::vector<std::string> errors;
    AviMainHeader main;
    std::vector<AviStream> streams;
    std::vector<std::uint64_t> riffSizes;  // declared sizes, one per RIFF
    std::uint32_t openDmlTotalFrames = 0;
    std::uint64_t fileSize = 0;

    bool Ok() const { return errors.empty(); }
    std::string ErrorText() const;
};

// Files above this size are refused: the reader holds the whole file in memory.
constexpr std::uint64_t kStrictReaderMaxFile = 512ull << 20;

AviReport ReadAviStrict(const std::string& path);
AviReport ReadAviStrict(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> ReadWholeFile(const std::string& path);

}  // namespace riffcheck
