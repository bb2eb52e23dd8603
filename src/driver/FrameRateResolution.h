// SPDX-License-Identifier: Apache-2.0
// Frame-rate resolution: the -f override, the estimate from frames against audio, and the
// mapping of a rate to the exact fraction the output uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "driver/FrameRate.h"

// The float nearest 24000/1001: the rate of a run whose estimate has nothing to go on.
constexpr float kDefaultFrameRate = 23.976024627685547f;

// Sets the pair from x: thousandths, snapped to n/1001 near the television rates, or n/1 for a
// whole number.
void MapRateToFraction(double x, FrameRate& frameRate);

// Applies the text after "-f": an unreadable number leaves rate as it was. Returns the
// characters read as the number, 0 when there is none.
std::size_t SetRateOverride(const char* text, FrameRate& frameRate);

// What an estimate went on: the frames per second it measured, if there was sound to measure
// against, and whether the rate fell back to the default.
struct EstimateOutcome {
    std::optional<double> fps;
    bool defaulted = false;
};

// Sets rate and pair from one pass's counts and prints "fps" and "estimated framerate".
EstimateOutcome EstimateFrameRate(std::int32_t frameCount, double audioSampleFrames,
                                  FrameRate& frameRate, std::FILE* out = stdout);

// True when the output can time frames at the pair: a frame lasts at least one 100-ns unit
// once rounded. Faster rates (an override of inf or 1e30, an estimate from almost no sound)
// would leave every frame without a duration.
bool OutputCanCarryRate(const FrameRate& frameRate);
