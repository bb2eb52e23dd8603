// SPDX-License-Identifier: Apache-2.0
// What the capture builder's files share: the planted sound's format and the seed mixer.
#pragma once

#include <cstdint>

#include "capture/TagFrame.h"

namespace capture {

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint32_t kBytesPerSampleFrame = 4;  // 16-bit stereo

// A value drawn for one item (salt names what it is for, index which one) of a seeded capture.
inline std::uint64_t Mix(std::uint64_t seed, std::uint64_t salt, std::uint64_t index) {
    SplitMix64 rng(seed * 0x9E3779B97F4A7C15ull ^ salt ^ (index * 0xD1B54A32D192ED03ull));
    return rng.Next();
}

}  // namespace capture
