// SPDX-License-Identifier: Apache-2.0
// Recovers the exact frame-rate fraction behind a media type's average frame time.
#pragma once

#include <cstdint>
#include <optional>

struct IPin;

struct RateFraction {
    std::uint32_t numerator = 0;    // frames ...
    std::uint32_t denominator = 1;  // ... per this many seconds
};

// averageFrameTime is in 100-ns units. The run only produces n/1, 24000/1001, 30000/1001,
// 60000/1001 and k/1000 rates, all of which lose precision when rounded to 100 ns; the first
// of those forms (with n, k near 10^7 / averageFrameTime) that rounds back to the same frame
// time is taken. That is the rate asked for whenever no other such rate shares its frame
// time: every n/1 up to 3161, every k/1000 below 100 fps except 29970/1000 (which shares
// 30000/1001's), and the three television rates. Anything else falls back to
// 10^7 / averageFrameTime, reduced. A non-positive frame time gives {0, 1}.
RateFraction ExactRateFromFrameTime(std::int64_t averageFrameTime);

// The pair an upstream video pin offers through IExactFrameRate, when it offers one.
std::optional<RateFraction> OfferedFrameRate(IPin* upstream);

// The rate a video stream is written with: the offered pair, reduced, when it rounds to the
// media type's frame time (a pair that disagrees with the type is not trusted), otherwise
// the pair recovered from the frame time.
RateFraction StreamFrameRate(std::int64_t averageFrameTime,
                             const std::optional<RateFraction>& offered);
