// SPDX-License-Identifier: Apache-2.0
// The average frame time a video media type carries for a rate, in 100-ns units.
#pragma once

#include <cstdint>

// 10,000,000 x denominator / numerator, rounded to the nearest unit, from the exact fraction
// (a single-precision rate would turn 1/10 into 99,999,999). Both terms must be positive. A
// result of 0 means the rate is too fast for the output to give its frames any duration.
constexpr std::int64_t AverageFrameTime(std::int32_t numerator, std::int32_t denominator) {
    return (std::int64_t{10000000} * denominator + numerator / 2) / numerator;
}
