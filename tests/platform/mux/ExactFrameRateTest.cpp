// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/ExactFrameRate.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One row: a frame time in units of 10^-7 s, as FrameTimeOf below computes it, and the reduced
// fraction ExactRateFromFrameTime must return for it.
struct RateCase {
    const char* name;
    std::int64_t frameTime;
    std::uint32_t numerator;
    std::uint32_t denominator;
};

class ExactFrameRateTest : public testing::TestWithParam<RateCase> {};

// For the ntsc row: 10^7 × 1001 / 30000 = 333666.67, rounded to 333667, so 333667 must give back
// 30000/1001 rather than the plain ratio 10^7/333667.
TEST_P(ExactFrameRateTest, RecoversTheFractionTheRunProduced) {
    const RateCase& c = GetParam();
    RateFraction rate = ExactRateFromFrameTime(c.frameTime);
    EXPECT_EQ(rate.numerator, c.numerator);
    EXPECT_EQ(rate.denominator, c.denominator);
}

// Zero and negative frame times are expected to give 0/1; for thirds, 10^7 / 300000 reduces to
// 100/3, and that plain ratio is what comes back.
INSTANTIATE_TEST_SUITE_P(
    Rates, ExactFrameRateTest,
    testing::Values(
        RateCase{.name = "ntsc", .frameTime = 333667, .numerator = 30000, .denominator = 1001},
        RateCase{
            .name = "ntsc_double", .frameTime = 166833, .numerator = 60000, .denominator = 1001},
        RateCase{.name = "film_ntsc", .frameTime = 417083, .numerator = 24000, .denominator = 1001},
        RateCase{.name = "pal", .frameTime = 400000, .numerator = 25, .denominator = 1},
        RateCase{.name = "half_pal", .frameTime = 800000, .numerator = 25, .denominator = 2},
        // Not 2997/100 or 29999/1001, which round to the same frame time.
        RateCase{
            .name = "thousandths", .frameTime = 333678, .numerator = 29969, .denominator = 1000},
        RateCase{.name = "sixty", .frameTime = 166667, .numerator = 60, .denominator = 1},
        RateCase{.name = "one_fps", .frameTime = 10000000, .numerator = 1, .denominator = 1},
        RateCase{.name = "tenth_fps", .frameTime = 100000000, .numerator = 1, .denominator = 10},
        // No simple fraction: the plain ratio, reduced.
        RateCase{.name = "thirds", .frameTime = 300000, .numerator = 100, .denominator = 3},
        RateCase{.name = "zero", .frameTime = 0, .numerator = 0, .denominator = 1},
        RateCase{.name = "negative", .frameTime = -5, .numerator = 0, .denominator = 1},
        // 24975/1000 shares its frame time with 25000/1001, a rate the run never produces.
        RateCase{.name = "thousandths_beside_25000_over_1001",
                 .frameTime = 400400,
                 .numerator = 999,
                 .denominator = 40}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The frame time a source gives a fraction: 10^7 x denominator / numerator, rounded.
std::int64_t FrameTimeOf(std::uint32_t numerator, std::uint32_t denominator) {
    // Adding numerator / 2 before the integer division rounds half up; the 10000000LL literal
    // keeps the product in 64 bits, where 10^7 times a 32-bit denominator fits. numerator must not
    // be zero. Example: 30000/1001 gives (10010000000 + 15000) / 30000 = 333667.
    return (10000000LL * denominator + numerator / 2) / numerator;
}

// A rate the run puts into a media type, as its frame time, and the fraction that must come
// back: written out by hand, reduced, so that a wrong fraction fails.
struct PutInCase {
    const char* name;
    // The rate fed in through FrameTimeOf; it need not be reduced.
    RateFraction putIn;
    // The reduced fraction expected back, which differs from putIn when two rates round to one
    // frame time.
    RateFraction expected;
};

// Prints only the row's name in failure messages.
void PrintTo(const PutInCase& c, std::ostream* os) {
    *os << c.name;
}

class RatePutInTest : public testing::TestWithParam<PutInCase> {};

TEST_P(RatePutInTest, FrameTimeGivesBackTheFraction) {
    const PutInCase& c = GetParam();
    // Round trip: the fraction becomes a frame time and is turned back into a fraction, so only
    // what the frame time keeps can come back.
    const RateFraction rate =
        ExactRateFromFrameTime(FrameTimeOf(c.putIn.numerator, c.putIn.denominator));
    EXPECT_EQ(rate.numerator, c.expected.numerator);
    EXPECT_EQ(rate.denominator, c.expected.denominator);
}

// TypedFilmNtsc shows why the fraction must be exact: 23976/1000 rounds to 417084 while 24000/1001
// rounds to 417083, so, one unit apart, they come back as 2997/125 and 24000/1001.
INSTANTIATE_TEST_SUITE_P(
    Rates, RatePutInTest,
    testing::Values(
        PutInCase{.name = "Pal", .putIn = {25, 1}, .expected = {25, 1}},
        PutInCase{.name = "Film", .putIn = {24, 1}, .expected = {24, 1}},
        PutInCase{.name = "HighestWhole", .putIn = {3161, 1}, .expected = {3161, 1}},
        PutInCase{.name = "FilmNtsc", .putIn = {24000, 1001}, .expected = {24000, 1001}},
        PutInCase{.name = "Ntsc", .putIn = {30000, 1001}, .expected = {30000, 1001}},
        PutInCase{.name = "NtscDouble", .putIn = {60000, 1001}, .expected = {60000, 1001}},
        PutInCase{.name = "TwelvePointFive", .putIn = {12500, 1000}, .expected = {25, 2}},
        PutInCase{.name = "TypedFilmNtsc", .putIn = {23976, 1000}, .expected = {2997, 125}},
        PutInCase{.name = "TypedNtscDouble", .putIn = {59940, 1000}, .expected = {2997, 50}},
        PutInCase{.name = "Thousandths", .putIn = {29969, 1000}, .expected = {29969, 1000}},
        PutInCase{.name = "Tenth", .putIn = {100, 1000}, .expected = {1, 10}},
        PutInCase{.name = "WholeAsThousandths", .putIn = {50000, 1000}, .expected = {50, 1}},
        // 29.97 typed shares its frame time with 30000/1001, which the run also produces.
        PutInCase{.name = "TypedNtsc", .putIn = {29970, 1000}, .expected = {30000, 1001}},
        // 24.975 typed shares its frame time with 25000/1001, which the run never produces.
        PutInCase{
            .name = "BesideTwentyFiveOver1001", .putIn = {24975, 1000}, .expected = {999, 40}}),
    [](const testing::TestParamInfo<PutInCase>& info) { return std::string(info.param.name); });

// True when the fraction is exactly numerator / denominator and in lowest terms.
bool IsExactly(RateFraction rate, std::uint64_t numerator, std::uint64_t denominator) {
    // Compares by cross-multiplying in 64 bits, so 2997/125 matches 23976/1000 (2997 × 1000 =
    // 23976 × 125 = 2997000), then requires gcd 1, so an unreduced 23976/1000 would fail.
    return std::uint64_t{rate.numerator} * denominator ==
               numerator * std::uint64_t{rate.denominator} &&
           std::gcd(rate.numerator, rate.denominator) == 1u;
}

std::string Listed(const std::vector<std::uint32_t>& values) {
    std::string text;
    // Only the first ten values go into the message, each followed by a space, to keep a failure
    // readable.
    for (std::size_t i = 0; i < values.size() && i < 10; ++i)
        text += std::to_string(values[i]) + " ";
    return text;
}

// Below 100 fps every two thousandths lie more than one 100-ns unit apart, so each k/1000 the
// run produces comes back as that very fraction; the one exception shares its frame time with
// a television rate the run also produces.
TEST(ExactFrameRateRoundTrip, ThousandthsBelowAHundredFps) {
    std::vector<std::uint32_t> wrong;
    // k runs from 0.1 to 99.999 fps in steps of a thousandth.
    for (std::uint32_t k = 100; k < 100000; ++k) {
        // 29970/1000 rounds to 333667, the frame time of 30000/1001, so it is checked on its own
        // below against that fraction.
        if (k == 29970)
            continue;
        if (!IsExactly(ExactRateFromFrameTime(FrameTimeOf(k, 1000)), k, 1000))
            wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " thousandths wrong: " << Listed(wrong);
    EXPECT_TRUE(IsExactly(ExactRateFromFrameTime(FrameTimeOf(29970, 1000)), 30000, 1001));
}

TEST(ExactFrameRateRoundTrip, WholeAndTelevisionRates) {
    std::vector<std::uint32_t> wrong;
    // Every whole rate from 1 up to 3161, the HighestWhole row's rate, must come back as n/1.
    for (std::uint32_t n = 1; n <= 3161; ++n) {
        if (!IsExactly(ExactRateFromFrameTime(FrameTimeOf(n, 1)), n, 1))
            wrong.push_back(n);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " whole rates wrong: " << Listed(wrong);
    // The three rates over 1001 must survive the round trip in exactly that form.
    for (std::uint32_t television : {24000u, 30000u, 60000u}) {
        EXPECT_TRUE(
            IsExactly(ExactRateFromFrameTime(FrameTimeOf(television, 1001)), television, 1001))
            << television;
    }
}

// The pair an upstream pin offers is what the stream gets, reduced, wherever the frame time
// alone would mislead; a pair that does not name the media type's frame time is not trusted.
struct OfferedCase {
    const char* name;
    std::int64_t frameTime;
    // False passes std::nullopt, so the frame time alone decides.
    bool offered;
    // The pair offered; it need not be reduced.
    RateFraction offer;
    RateFraction expected;
};

void PrintTo(const OfferedCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamFrameRateTest : public testing::TestWithParam<OfferedCase> {};

TEST_P(StreamFrameRateTest, TakesTheOfferedPairWhenItNamesTheFrameTime) {
    const OfferedCase& c = GetParam();
    const std::optional<RateFraction> offer =
        c.offered ? std::optional<RateFraction>(c.offer) : std::nullopt;
    // The offer is taken only when it names the same frame time: in DisagreeingOfferIsIgnored,
    // 25/1 gives 400000, not 333667, so 30000/1001 comes from the frame time instead.
    const RateFraction rate = StreamFrameRate(c.frameTime, offer);
    EXPECT_EQ(rate.numerator, c.expected.numerator);
    EXPECT_EQ(rate.denominator, c.expected.denominator);
}

// BesideATelevisionRate shows what the offer adds: frame time 333667 alone gives 30000/1001, but
// 29970/1000 names it too and comes back as 2997/100. In LargestEstimateWithAFrameTime the frame
// time is (10^7 + 9999999) / 19999999 = 1, and NoFrameTime gives 0/1 despite its offer.
INSTANTIATE_TEST_SUITE_P(Offers, StreamFrameRateTest,
                         testing::Values(OfferedCase{.name = "AboveAHundredFps",
                                                     .frameTime = FrameTimeOf(150002, 1000),
                                                     .offered = true,
                                                     .offer = {150002, 1000},
                                                     .expected = {75001, 500}},
                                         OfferedCase{.name = "NeighbourAboveAHundredFps",
                                                     .frameTime = FrameTimeOf(150001, 1000),
                                                     .offered = true,
                                                     .offer = {150001, 1000},
                                                     .expected = {150001, 1000}},
                                         OfferedCase{.name = "BesideATelevisionRate",
                                                     .frameTime = FrameTimeOf(29970, 1000),
                                                     .offered = true,
                                                     .offer = {29970, 1000},
                                                     .expected = {2997, 100}},
                                         OfferedCase{.name = "TelevisionRate",
                                                     .frameTime = FrameTimeOf(30000, 1001),
                                                     .offered = true,
                                                     .offer = {30000, 1001},
                                                     .expected = {30000, 1001}},
                                         OfferedCase{.name = "Tenth",
                                                     .frameTime = FrameTimeOf(100, 1000),
                                                     .offered = true,
                                                     .offer = {100, 1000},
                                                     .expected = {1, 10}},
                                         OfferedCase{.name = "LargestEstimateWithAFrameTime",
                                                     .frameTime = FrameTimeOf(19999999, 1),
                                                     .offered = true,
                                                     .offer = {19999999, 1},
                                                     .expected = {19999999, 1}},
                                         OfferedCase{.name = "DisagreeingOfferIsIgnored",
                                                     .frameTime = FrameTimeOf(30000, 1001),
                                                     .offered = true,
                                                     .offer = {25, 1},
                                                     .expected = {30000, 1001}},
                                         OfferedCase{.name = "ZeroOfferIsIgnored",
                                                     .frameTime = FrameTimeOf(25, 1),
                                                     .offered = true,
                                                     .offer = {0, 1},
                                                     .expected = {25, 1}},
                                         OfferedCase{.name = "NoOffer",
                                                     .frameTime = FrameTimeOf(25, 1),
                                                     .offered = false,
                                                     .offer = {},
                                                     .expected = {25, 1}},
                                         OfferedCase{.name = "NoFrameTime",
                                                     .frameTime = 0,
                                                     .offered = true,
                                                     .offer = {25, 1},
                                                     .expected = {0, 1}}),
                         [](const testing::TestParamInfo<OfferedCase>& info) {
                             // The row's name is the test name's suffix, so each must be unique.
                             return std::string(info.param.name);
                         });

}  // namespace
