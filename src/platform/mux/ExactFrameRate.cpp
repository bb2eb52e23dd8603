#include "platform/mux/ExactFrameRate.h"

#include <cmath>
#include <initializer_list>
#include <numeric>

namespace {

constexpr double kUnitsPerSecond = 1e7;

// The frame time a fraction num/den rounds to, as the media type would carry it.
bool RoundsTo(std::int64_t num, std::int64_t den, std::int64_t frameTime) {
    if (num <= 0 || den <= 0)
        return false;
    double t = kUnitsPerSecond * static_cast<double>(den) / static_cast<double>(num);
    return static_cast<std::int64_t>(t + 0.5) == frameTime;
}

RateFraction Reduced(std::int64_t num, std::int64_t den) {
    std::int64_t g = std::gcd(num, den);
    if (g == 0)
        g = 1;
    num /= g;
    den /= g;
    // Keep both terms in 32 bits by scaling down; precision below 1e-9 is irrelevant here.
    while (num > 0xFFFFFFFFll || den > 0xFFFFFFFFll) {
        num = (num + 1) / 2;
        den = (den + 1) / 2;
    }
    if (num == 0)
        num = 1;
    if (den == 0)
        den = 1;
    return {static_cast<std::uint32_t>(num), static_cast<std::uint32_t>(den)};
}

}  // namespace

RateFraction ExactRateFromFrameTime(std::int64_t averageFrameTime) {
    if (averageFrameTime <= 0)
        return {0, 1};
    const double fps = kUnitsPerSecond / static_cast<double>(averageFrameTime);

    // Whole rates n/1.
    for (double n : {std::floor(fps), std::ceil(fps)}) {
        auto whole = static_cast<std::int64_t>(n);
        if (RoundsTo(whole, 1, averageFrameTime))
            return Reduced(whole, 1);
    }
    // Television rates (n*1000)/1001.
    const double tv = fps * 1.001;
    for (double n : {std::floor(tv), std::ceil(tv)}) {
        auto whole = static_cast<std::int64_t>(n);
        if (whole > 0 && whole < (1ll << 31) / 1000 &&
            RoundsTo(whole * 1000, 1001, averageFrameTime))
            return {static_cast<std::uint32_t>(whole * 1000), 1001};
    }
    // Thousandths k/1000.
    const double milli = fps * 1000.0;
    if (milli < 9.0e15) {
        for (double k : {std::floor(milli), std::ceil(milli)}) {
            auto thousandths = static_cast<std::int64_t>(k);
            if (RoundsTo(thousandths, 1000, averageFrameTime))
                return Reduced(thousandths, 1000);
        }
    }
    return Reduced(static_cast<std::int64_t>(kUnitsPerSecond), averageFrameTime);
}
