// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/ExactFrameRate.h"

#include <cmath>
#include <initializer_list>
#include <numeric>

#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaInterfaces.h"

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
    // The television rates the run produces. Other 1001-based rates are not tried: they
    // would shadow thousandths such as 24975/1000, which shares 25000/1001's frame time.
    for (std::uint32_t television : {24000u, 30000u, 60000u}) {
        if (RoundsTo(television, 1001, averageFrameTime))
            return {television, 1001};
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

std::optional<RateFraction> OfferedFrameRate(IPin* upstream) {
    if (upstream == nullptr)
        return std::nullopt;
    ComPtr<IExactFrameRate> exact;
    if (FAILED(upstream->QueryInterface(IID_PPV_ARGS(&exact))))
        return std::nullopt;
    DWORD numerator = 0;
    DWORD denominator = 0;
    if (exact->GetExactFrameRate(&numerator, &denominator) != S_OK || numerator == 0 ||
        denominator == 0)
        return std::nullopt;
    return RateFraction{numerator, denominator};
}

RateFraction StreamFrameRate(std::int64_t averageFrameTime,
                             const std::optional<RateFraction>& offered) {
    if (averageFrameTime <= 0)
        return {0, 1};
    if (offered && RoundsTo(offered->numerator, offered->denominator, averageFrameTime))
        return Reduced(offered->numerator, offered->denominator);
    return ExactRateFromFrameTime(averageFrameTime);
}
