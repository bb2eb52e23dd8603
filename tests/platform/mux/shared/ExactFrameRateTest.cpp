#include "platform/mux/ExactFrameRate.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct RateCase {
    const char* name;
    std::int64_t frameTime;
    std::uint32_t numerator;
    std::uint32_t denominator;
};

class ExactFrameRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(ExactFrameRateTest, RecoversTheFractionTheRunProduced) {
    const RateCase& c = GetParam();
    RateFraction rate = ExactRateFromFrameTime(c.frameTime);
    EXPECT_EQ(rate.numerator, c.numerator);
    EXPECT_EQ(rate.denominator, c.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ExactFrameRateTest,
    testing::Values(RateCase{"ntsc", 333667, 30000, 1001},
                    RateCase{"ntsc_double", 166833, 60000, 1001},
                    RateCase{"film_ntsc", 417083, 24000, 1001}, RateCase{"pal", 400000, 25, 1},
                    RateCase{"half_pal", 800000, 25, 2},
                    // Not 2997/100 or 29999/1001, which round to the same frame time.
                    RateCase{"thousandths", 333678, 29969, 1000}, RateCase{"sixty", 166667, 60, 1},
                    RateCase{"one_fps", 10000000, 1, 1}, RateCase{"tenth_fps", 100000000, 1, 10},
                    // No simple fraction: the plain ratio, reduced.
                    RateCase{"thirds", 300000, 100, 3}, RateCase{"zero", 0, 0, 1},
                    RateCase{"negative", -5, 0, 1},
                    // 24975/1000 shares its frame time with 25000/1001, a rate the run never
                    // produces.
                    RateCase{"thousandths_beside_25000_over_1001", 400400, 999, 40}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// The frame time a source gives a fraction: 10^7 x denominator / numerator, rounded.
std::int64_t FrameTimeOf(std::uint32_t numerator, std::uint32_t denominator) {
    return (10000000LL * denominator + numerator / 2) / numerator;
}

// True when the fraction is exactly numerator / denominator and in lowest terms.
bool IsExactly(RateFraction rate, std::uint64_t numerator, std::uint64_t denominator) {
    return std::uint64_t{rate.numerator} * denominator ==
               numerator * std::uint64_t{rate.denominator} &&
           std::gcd(rate.numerator, rate.denominator) == 1u;
}

std::string Listed(const std::vector<std::uint32_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size() && i < 10; ++i)
        text += std::to_string(values[i]) + " ";
    return text;
}

// Below 100 fps every two thousandths lie more than one 100-ns unit apart, so each k/1000 the
// run produces comes back as that very fraction; the one exception shares its frame time with
// a television rate the run also produces.
TEST(ExactFrameRateRoundTrip, ThousandthsBelowAHundredFps) {
    std::vector<std::uint32_t> wrong;
    for (std::uint32_t k = 100; k < 100000; ++k) {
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
    for (std::uint32_t n = 1; n <= 3161; ++n) {
        if (!IsExactly(ExactRateFromFrameTime(FrameTimeOf(n, 1)), n, 1))
            wrong.push_back(n);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " whole rates wrong: " << Listed(wrong);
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
    bool offered;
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
    const RateFraction rate = StreamFrameRate(c.frameTime, offer);
    EXPECT_EQ(rate.numerator, c.expected.numerator);
    EXPECT_EQ(rate.denominator, c.expected.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Offers, StreamFrameRateTest,
    testing::Values(
        OfferedCase{
            "AboveAHundredFps", FrameTimeOf(150002, 1000), true, {150002, 1000}, {75001, 500}},
        OfferedCase{"NeighbourAboveAHundredFps",
                    FrameTimeOf(150001, 1000),
                    true,
                    {150001, 1000},
                    {150001, 1000}},
        OfferedCase{
            "BesideATelevisionRate", FrameTimeOf(29970, 1000), true, {29970, 1000}, {2997, 100}},
        OfferedCase{"TelevisionRate", FrameTimeOf(30000, 1001), true, {30000, 1001}, {30000, 1001}},
        OfferedCase{"Tenth", FrameTimeOf(100, 1000), true, {100, 1000}, {1, 10}},
        OfferedCase{"LargestEstimateWithAFrameTime",
                    FrameTimeOf(19999999, 1),
                    true,
                    {19999999, 1},
                    {19999999, 1}},
        OfferedCase{
            "DisagreeingOfferIsIgnored", FrameTimeOf(30000, 1001), true, {25, 1}, {30000, 1001}},
        OfferedCase{"ZeroOfferIsIgnored", FrameTimeOf(25, 1), true, {0, 1}, {25, 1}},
        OfferedCase{"NoOffer", FrameTimeOf(25, 1), false, {}, {25, 1}},
        OfferedCase{"NoFrameTime", 0, true, {25, 1}, {0, 1}}),
    [](const testing::TestParamInfo<OfferedCase>& info) { return std::string(info.param.name); });

}  // namespace
