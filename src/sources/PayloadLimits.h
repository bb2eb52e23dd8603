// SPDX-License-Identifier: Apache-2.0
// How large a payload the run hands to the push sources can be. The scanner takes no media
// chunk above the limit, and the video source sizes its buffers so that every frame it can
// be handed fits: a frame larger than its sample would otherwise be lost.
#pragma once

#include <cstdint>

// One frame or sound block as declared by its chunk. No real one comes near it (one second of
// the audio is 192,000 bytes), so a larger size field is damage.
constexpr std::int32_t kMaxPayloadBytes = std::int32_t{256} << 20;

// Room a key frame may gain before delivery: the metadata block the GUID stamp inserts.
constexpr std::int32_t kMaxStampGrowth = 40;

constexpr std::int32_t kMaxVideoSampleBytes = kMaxPayloadBytes + kMaxStampGrowth;
