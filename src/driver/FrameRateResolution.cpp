// SPDX-License-Identifier: Apache-2.0
#include "driver/FrameRateResolution.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "graph/OutputLimits.h"

namespace {

// Capture rates that are not whole numbers, as exact fractions: the PAL-derived and half
// rates, and the 1001 rates of the NTSC family. Rounding them to whole frames per second would
// put picture and sound 4 to 7 % apart.
struct ExactRate {
    std::int32_t numerator;
    std::int32_t denominator;
};
constexpr ExactRate kNonWholeRates[] = {
    {25, 4},       {15, 2},        {12000, 1001},  {25, 2},        {15000, 1001},
    {24000, 1001}, {30000, 1001},  {48000, 1001},  {60000, 1001},  {72000, 1001},
    {96000, 1001}, {120000, 1001}, {144000, 1001}, {240000, 1001},
};

// How far a measured rate may lie from one of them, relatively, and still be taken for it.
constexpr double kSnapTolerance = 0.002;

// The rate of kNonWholeRates within the tolerance of fps that lies nearer to it than the
// nearest whole number does, if there is one.
const ExactRate* NonWholeRateNear(double fps) {
    const ExactRate* nearest = nullptr;
    double nearestDistance = std::fabs(fps - std::floor(fps + 0.5));
    for (const ExactRate& candidate : kNonWholeRates) {
        const double rate =
            static_cast<double>(candidate.numerator) / static_cast<double>(candidate.denominator);
        const double distance = std::fabs(fps - rate);
        if (distance <= rate * kSnapTolerance && distance < nearestDistance) {
            nearest = &candidate;
            nearestDistance = distance;
        }
    }
    return nearest;
}

bool FitsInt32(double value) {
    // Truncation toward zero stays in range strictly inside these bounds; NaN fails both.
    return value > -2147483649.0 && value < 2147483648.0;
}

std::int32_t SaturateToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Inclusive range test. A rate typed as 29.97 or 59.94 arrives as the float just below its
// bound; a value that rounds to the same float as a bound counts as on it, so such an override
// gets its exact television fraction.
bool InRate(double x, double low, double high) {
    if (!(x >= low - 0.01 && x <= high + 0.01))
        return false;
    const float xf = static_cast<float>(x);
    return (x >= low || xf == static_cast<float>(low)) &&
           (x <= high || xf == static_cast<float>(high));
}

}  // namespace

void MapRateToFraction(double x, FrameRate& frameRate) {
    // Rounded, not truncated: a typed rate arrives as the nearest float, which may lie just
    // below its thousandths (29.969 is 29.96899986...).
    const double scaled = std::round(x * 1000.0);
    if (FitsInt32(scaled)) {
        frameRate.numerator = static_cast<std::int32_t>(scaled);
        frameRate.denominator = 1000;
    } else if (std::isnan(x)) {
        // Never output: a NaN rate is never due for set-up.
        frameRate.numerator = 0;
        frameRate.denominator = 1000;
    } else {
        // Thousandths overflow: whole frames per second, saturated, keep the pair usable.
        frameRate.numerator = SaturateToInt32(x);
        frameRate.denominator = 1;
    }
    if (InRate(x, 23.975, 23.98)) {
        frameRate.numerator = 24000;
        frameRate.denominator = 1001;
    } else if (InRate(x, 29.97, 29.98)) {
        frameRate.numerator = 30000;
        frameRate.denominator = 1001;
    } else if (InRate(x, 59.94, 59.98)) {
        frameRate.numerator = 60000;
        frameRate.denominator = 1001;
    } else if (FitsInt32(x)) {
        const auto i = static_cast<std::int32_t>(x);
        if (static_cast<double>(static_cast<float>(i)) == x) {
            frameRate.numerator = i;
            frameRate.denominator = 1;
        }
    }
}

std::size_t SetRateOverride(const char* text, FrameRate& frameRate) {
    // strtof reads what "%f" reads: blanks, sign, digits, exponent, inf and nan.
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end != text)
        frameRate.rate = value;
    MapRateToFraction(static_cast<double>(frameRate.rate), frameRate);
    return static_cast<std::size_t>(end - text);
}

EstimateOutcome EstimateFrameRate(std::int32_t frameCount, double audioSampleFrames,
                                  FrameRate& frameRate, std::FILE* out) {
    EstimateOutcome outcome;
    if (audioSampleFrames == 0.0) {
        frameRate.rate = kDefaultFrameRate;
        frameRate.numerator = 24000;
        frameRate.denominator = 1001;
        outcome.defaulted = true;
        return outcome;
    }
    const double fps = static_cast<double>(frameCount) / (audioSampleFrames / 48000.0);
    outcome.fps = fps;
    std::fprintf(out, "fps %3.3f\n", static_cast<double>(static_cast<float>(fps)));
    if (const ExactRate* exact = NonWholeRateNear(fps)) {
        frameRate.numerator = exact->numerator;
        frameRate.denominator = exact->denominator;
        frameRate.rate = static_cast<float>(static_cast<double>(exact->numerator) /
                                            static_cast<double>(exact->denominator));
        std::fprintf(out, "estimated framerate %3.3f\n", static_cast<double>(frameRate.rate));
        return outcome;
    }
    double r = std::floor(fps + 0.5);
    if (r == 24.0)
        r = 23.976023976023978;
    else if (r == 30.0)
        r = 29.97002997002997;
    else if (r == 60.0)
        r = 59.94005994005994;
    frameRate.rate = static_cast<float>(r);
    if (frameRate.rate == 0.0f) {
        // Below half a frame per second: a rate of 0 would ask for the same estimate again
        // after every pass. The default still salvages every frame and the audio.
        frameRate.rate = kDefaultFrameRate;
        frameRate.numerator = 24000;
        frameRate.denominator = 1001;
        outcome.defaulted = true;
    } else {
        MapRateToFraction(static_cast<double>(frameRate.rate), frameRate);
    }
    std::fprintf(out, "estimated framerate %3.3f\n", static_cast<double>(frameRate.rate));
    return outcome;
}

bool OutputCanCarryRate(const FrameRate& frameRate) {
    return frameRate.numerator > 0 && frameRate.denominator > 0 &&
           AverageFrameTime(frameRate.numerator, frameRate.denominator) >= 1;
}
