#include "platform/mux/ExactFrameRate.h"

#include <gtest/gtest.h>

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
                    RateCase{"negative", -5, 0, 1}),
    [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

// Every fraction the run can produce from -f must come back exactly.
TEST(ExactFrameRateRoundTrip, ThousandthsAndWholeRates) {
    for (std::uint32_t k = 100; k <= 240000; k += 7) {
        double frameTime = 1e7 * 1000.0 / k;
        auto rate = ExactRateFromFrameTime(static_cast<std::int64_t>(frameTime + 0.5));
        double got = static_cast<double>(rate.numerator) / rate.denominator;
        double want = k / 1000.0;
        // A different fraction is acceptable only if it names the very same frame time.
        EXPECT_EQ(static_cast<std::int64_t>(1e7 / got + 0.5),
                  static_cast<std::int64_t>(1e7 / want + 0.5))
            << k;
    }
}

}  // namespace
