// Recovers the exact frame-rate fraction behind a media type's average frame time.
#pragma once

#include <cstdint>

struct RateFraction {
    std::uint32_t numerator = 0;    // frames ...
    std::uint32_t denominator = 1;  // ... per this many seconds
};

// averageFrameTime is in 100-ns units. The run only produces n/1, n*1000/1001 and k/1000
// rates, all of which lose precision when rounded to 100 ns; the first of those forms
// (with n, k near 10^7 / averageFrameTime) that rounds back to the same frame time is
// the rate the user asked for. Anything else falls back to 10^7 / averageFrameTime, reduced.
// A non-positive frame time gives {0, 1}.
RateFraction ExactRateFromFrameTime(std::int64_t averageFrameTime);
