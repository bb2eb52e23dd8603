// Frame-rate resolution: overrides and estimates to exact fractions.
#include "driver/FrameRateResolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DriverTestSupport.h"

namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

struct OverrideCase {
    const char* name;
    const char* text;
    float rate;
    std::int32_t numerator;
    std::int32_t denominator;
};

class OverrideTest : public testing::TestWithParam<OverrideCase> {};

TEST_P(OverrideTest, MapsTheTypedRate) {
    const OverrideCase& c = GetParam();
    FrameRate frameRate;
    SetRateOverride(c.text, frameRate);
    EXPECT_EQ(frameRate.rate, c.rate);
    EXPECT_EQ(frameRate.numerator, c.numerator);
    EXPECT_EQ(frameRate.denominator, c.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OverrideTest,
    testing::Values(
        OverrideCase{"Whole25", "25", 25.0f, 25, 1},
        OverrideCase{"Whole24NotSnapped", "24", 24.0f, 24, 1},
        OverrideCase{"Ntsc23976", "23.976", 23.976f, 24000, 1001},
        OverrideCase{"Upper2398", "23.98", 23.98f, 24000, 1001},
        OverrideCase{"Lower23975", "23.975", 23.975f, 24000, 1001},
        OverrideCase{"Below23975", "23.974", 23.974f, 23974, 1000},
        OverrideCase{"Ntsc29971", "29.971", 29.971f, 30000, 1001},
        OverrideCase{"Exactly2997", "29.97", 29.97f, 30000, 1001},
        OverrideCase{"Below2997Rounded", "29.969", 29.969f, 29969, 1000},
        OverrideCase{"Ntsc5995", "59.95", 59.95f, 60000, 1001},
        OverrideCase{"Exactly5994", "59.94", 59.94f, 60000, 1001},
        OverrideCase{"Upper5998", "59.98", 59.98f, 60000, 1001},
        OverrideCase{"Above5998", "59.99", 59.99f, 59990, 1000},
        OverrideCase{"Thousandths", "12.5", 12.5f, 12500, 1000},
        OverrideCase{"BelowOutputThreshold", "0.05", 0.05f, 50, 1000},
        OverrideCase{"Zero", "0", 0.0f, 0, 1}, OverrideCase{"Negative", "-5", -5.0f, -5, 1},
        OverrideCase{"LeadingBlanks", "  30", 30.0f, 30, 1},
        OverrideCase{"TrailingText", "25fps", 25.0f, 25, 1},
        OverrideCase{"Unreadable", "fast", 0.0f, 0, 1}, OverrideCase{"Empty", "", 0.0f, 0, 1},
        OverrideCase{"ThousandthsOverflow", "3000000", 3000000.0f, 3000000, 1},
        OverrideCase{"ThousandthsOverflowFraction", "2500000.5", 2500000.5f, 2500000, 1},
        OverrideCase{"WholeOverflow", "1e10", 1e10f, kInt32Max, 1},
        OverrideCase{"Infinite", "inf", std::numeric_limits<float>::infinity(), kInt32Max, 1},
        // Typed thousandths whose nearest float lies just below them.
        OverrideCase{"TenthBelowOneRounded", "0.7", 0.7f, 700, 1000},
        OverrideCase{"JustBelow2997Rounded", "29.9699", 29.9699f, 29970, 1000},
        OverrideCase{"OneTenth", "0.1", 0.1f, 100, 1000},
        OverrideCase{"HighThousandthsRounded", "150.002", 150.002f, 150002, 1000}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

TEST(Override, AnUnreadableLaterSwitchKeepsTheEarlierRate) {
    FrameRate frameRate;
    SetRateOverride("30", frameRate);
    SetRateOverride("x", frameRate);
    EXPECT_EQ(frameRate.rate, 30.0f);
    EXPECT_EQ(frameRate.numerator, 30);
    EXPECT_EQ(frameRate.denominator, 1);
    SetRateOverride("29.97", frameRate);
    EXPECT_EQ(frameRate.numerator, 30000);
    EXPECT_EQ(frameRate.denominator, 1001);
}

TEST(Override, ANotANumberIsKeptButNeverOverflows) {
    FrameRate frameRate;
    SetRateOverride("nan", frameRate);
    EXPECT_TRUE(std::isnan(frameRate.rate));
    EXPECT_NE(frameRate.denominator, 0);
}

struct EstimateCase {
    const char* name;
    std::int32_t frames;
    double audioSampleFrames;
    const char* console;
    float rate;
    std::int32_t numerator;
    std::int32_t denominator;
};

class EstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, EstimatesFromFramesAgainstAudio) {
    const EstimateCase& c = GetParam();
    drivertest::CapturedStream console;
    FrameRate frameRate;
    EstimateFrameRate(c.frames, c.audioSampleFrames, frameRate, console.get());
    EXPECT_EQ(console.Text(), c.console);
    EXPECT_EQ(frameRate.rate, c.rate);
    EXPECT_EQ(frameRate.numerator, c.numerator);
    EXPECT_EQ(frameRate.denominator, c.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, EstimateTest,
    testing::Values(
        EstimateCase{"Ntsc30", 1000, 1601600.0, "fps 29.970\nestimated framerate 29.970\n",
                     29.97002997002997f, 30000, 1001},
        EstimateCase{"Pal25", 250, 480000.0, "fps 25.000\nestimated framerate 25.000\n", 25.0f, 25,
                     1},
        EstimateCase{"RoundsDownTo24", 244, 480000.0, "fps 24.400\nestimated framerate 23.976\n",
                     23.976023976023978f, 24000, 1001},
        EstimateCase{"HalfRoundsUp", 245, 480000.0, "fps 24.500\nestimated framerate 25.000\n",
                     25.0f, 25, 1},
        EstimateCase{"Ntsc60", 600, 480000.0, "fps 60.000\nestimated framerate 59.940\n",
                     59.94005994005994f, 60000, 1001},
        EstimateCase{"OtherWholeRate", 13, 48000.0, "fps 13.000\nestimated framerate 13.000\n",
                     13.0f, 13, 1},
        EstimateCase{"NoAudioDefaults", 500, 0.0, "", kDefaultFrameRate, 24000, 1001},
        EstimateCase{"RoundsToZeroDefaults", 2, 480000.0, "fps 0.200\nestimated framerate 23.976\n",
                     kDefaultFrameRate, 24000, 1001},
        EstimateCase{"NoFramesDefaults", 0, 480000.0, "fps 0.000\nestimated framerate 23.976\n",
                     kDefaultFrameRate, 24000, 1001},
        EstimateCase{"OverflowStaysUsable", 1000000, 1.0,
                     "fps 48000000000.000\nestimated framerate 48000000000.000\n", 48e9f, kInt32Max,
                     1}),
    [](const testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

}  // namespace
