// SPDX-License-Identifier: Apache-2.0
// Synthetic streams for the AVI multiplexer tests and the checks every written file must pass.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace avitest {

struct AviCase {
    const char* name;
    bool video;
    bool audio;
    std::int64_t frameTime;    // 100-ns units
    const char* expectedRate;  // r_frame_rate and strh rate/scale, e.g. "30000/1001"
    int frames;                // video frames, or audio blocks for audio-only
    int keyInterval;           // 1: every frame is a key frame
    bool oddSizes;
    std::uint64_t riffThreshold;  // 0: the multiplexer's default
    bool expectMultiRiff;
    // A declared (connected) stream may get no chunk; it must then be left out of the file.
    bool videoPushed = true;
    bool audioPushed = true;
    bool audioLeads = false;  // each frame's audio comes before it
};

// Test names say enough; the default print is a byte dump.
inline void PrintTo(const AviCase& c, std::ostream* os) {
    *os << c.name;
}

struct PushedChunk {
    bool video;
    std::vector<std::uint8_t> bytes;
    bool key;
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::array<std::uint8_t, 40> MakeBitmapInfoHeader(int width, int height);
std::array<std::uint8_t, 18> MakeWaveFormat();

// Frames and audio blocks in arrival order: each frame followed by its share of audio.
std::vector<PushedChunk> MakeChunks(const AviCase& c);

// Checks the file with the strict reader, ffprobe, ffmpeg and mediainfo (gtest assertions).
void ExpectFileMatches(const std::string& path, const AviCase& c,
                       const std::vector<PushedChunk>& pushed);

}  // namespace avitest
