// SPDX-License-Identifier: Apache-2.0
// Checks one written movie against the streams that were pushed into it, with our strict
// reader, ffprobe/ffmpeg and mediainfo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MovieFixture.h"

struct ExpectedMovie {
    bool hasVideo = false;
    std::vector<moviefixture::Frame> frames;
    int width = 0, height = 0;
    std::uint32_t timescale = 0;    // video media time units per second ...
    std::uint32_t sampleDelta = 0;  // ... and per frame
    std::string rFrameRate;         // as ffprobe prints it, e.g. "30000/1001"

    bool hasAudio = false;
    std::vector<std::vector<std::uint8_t>> audioBlocks;

    bool wideLayout = false;  // 64-bit mdat header and co64
};

// Uses gtest assertions; call under ASSERT_NO_FATAL_FAILURE.
void CheckMovie(const std::string& path, const ExpectedMovie& expected);
