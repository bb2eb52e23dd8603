// SPDX-License-Identifier: Apache-2.0
// Frame-rate resolution: overrides and estimates to exact fractions.
#include "driver/FrameRateResolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DriverTestSupport.h"

namespace {

// Expected numerator when a rate is too large for any int32 fraction; the WholeOverflow, Infinite
// and OverflowStaysUsable rows expect it, always over a denominator of 1.
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// One typed override text, with the rate and exact fraction that SetRateOverride should leave in a
// fresh FrameRate; name becomes the test's suffix through the lambda at the end of the
// instantiation.
struct OverrideCase {
    const char* name;
    const char* text;
    // Compared with EXPECT_EQ, so the override keeps the typed float itself: "23.976" stays
    // 23.976f even though its fraction is 24000/1001, whose value is 23.97602...
    float rate;
    std::int32_t numerator;
    // The rows show a denominator of 1 for whole numbers and 1000 for other typed values, with the
    // fraction left unreduced (12.5 gives 12500/1000). A value inside a snap window gets 1001
    // instead.
    std::int32_t denominator;
};

class OverrideTest : public testing::TestWithParam<OverrideCase> {};

// Each row starts from a default FrameRate, so the rows that cannot be read ("fast", "") show what
// that default holds: rate 0 and fraction 0/1.
TEST_P(OverrideTest, MapsTheTypedRate) {
    const OverrideCase& c = GetParam();
    FrameRate frameRate;
    // Leading blanks are skipped and trailing text is ignored, as "  30" and "25fps" show. Zero
    // and negative values are taken as they are, "-5" giving -5/1.
    SetRateOverride(c.text, frameRate);
    EXPECT_EQ(frameRate.rate, c.rate);
    // The numerator is the nearest thousandth of the float, not a truncation: 0.7f lies just below
    // 0.7 yet gives 700. 29.9699f gives 29970/1000 rather than snapping to 30000/1001, so the
    // window is tested against the value before that rounding.
    EXPECT_EQ(frameRate.numerator, c.numerator);
    EXPECT_EQ(frameRate.denominator, c.denominator);
}

// The rows pin the snap windows. 23.975 to 23.98 gives 24000/1001, while 23.974 keeps 23974/1000.
// 29.97 and 29.971 give 30000/1001, while 29.969 does not. 59.94 to 59.98 give 60000/1001, while
// 59.99 does not. Typed 24 stays 24/1. When thousandths overflow int32, as 3000000 × 1000 = 3e9 >
// 2147483647, the value falls back to a whole numerator over 1, and 2500000.5 gives 2500000/1.
// Past int32 even as a whole number, as 1e10 and inf, the numerator is clamped to kInt32Max.
INSTANTIATE_TEST_SUITE_P(
    Texts, OverrideTest,
    testing::Values(
        OverrideCase{
            .name = "Whole25", .text = "25", .rate = 25.0f, .numerator = 25, .denominator = 1},
        OverrideCase{.name = "Whole24NotSnapped",
                     .text = "24",
                     .rate = 24.0f,
                     .numerator = 24,
                     .denominator = 1},
        OverrideCase{.name = "Ntsc23976",
                     .text = "23.976",
                     .rate = 23.976f,
                     .numerator = 24000,
                     .denominator = 1001},
        OverrideCase{.name = "Upper2398",
                     .text = "23.98",
                     .rate = 23.98f,
                     .numerator = 24000,
                     .denominator = 1001},
        OverrideCase{.name = "Lower23975",
                     .text = "23.975",
                     .rate = 23.975f,
                     .numerator = 24000,
                     .denominator = 1001},
        OverrideCase{.name = "Below23975",
                     .text = "23.974",
                     .rate = 23.974f,
                     .numerator = 23974,
                     .denominator = 1000},
        OverrideCase{.name = "Ntsc29971",
                     .text = "29.971",
                     .rate = 29.971f,
                     .numerator = 30000,
                     .denominator = 1001},
        OverrideCase{.name = "Exactly2997",
                     .text = "29.97",
                     .rate = 29.97f,
                     .numerator = 30000,
                     .denominator = 1001},
        OverrideCase{.name = "Below2997Rounded",
                     .text = "29.969",
                     .rate = 29.969f,
                     .numerator = 29969,
                     .denominator = 1000},
        OverrideCase{.name = "Ntsc5995",
                     .text = "59.95",
                     .rate = 59.95f,
                     .numerator = 60000,
                     .denominator = 1001},
        OverrideCase{.name = "Exactly5994",
                     .text = "59.94",
                     .rate = 59.94f,
                     .numerator = 60000,
                     .denominator = 1001},
        OverrideCase{.name = "Upper5998",
                     .text = "59.98",
                     .rate = 59.98f,
                     .numerator = 60000,
                     .denominator = 1001},
        OverrideCase{.name = "Above5998",
                     .text = "59.99",
                     .rate = 59.99f,
                     .numerator = 59990,
                     .denominator = 1000},
        OverrideCase{.name = "Thousandths",
                     .text = "12.5",
                     .rate = 12.5f,
                     .numerator = 12500,
                     .denominator = 1000},
        OverrideCase{.name = "BelowOutputThreshold",
                     .text = "0.05",
                     .rate = 0.05f,
                     .numerator = 50,
                     .denominator = 1000},
        OverrideCase{.name = "Zero", .text = "0", .rate = 0.0f, .numerator = 0, .denominator = 1},
        OverrideCase{
            .name = "Negative", .text = "-5", .rate = -5.0f, .numerator = -5, .denominator = 1},
        OverrideCase{.name = "LeadingBlanks",
                     .text = "  30",
                     .rate = 30.0f,
                     .numerator = 30,
                     .denominator = 1},
        OverrideCase{.name = "TrailingText",
                     .text = "25fps",
                     .rate = 25.0f,
                     .numerator = 25,
                     .denominator = 1},
        OverrideCase{
            .name = "Unreadable", .text = "fast", .rate = 0.0f, .numerator = 0, .denominator = 1},
        OverrideCase{.name = "Empty", .text = "", .rate = 0.0f, .numerator = 0, .denominator = 1},
        OverrideCase{.name = "ThousandthsOverflow",
                     .text = "3000000",
                     .rate = 3000000.0f,
                     .numerator = 3000000,
                     .denominator = 1},
        OverrideCase{.name = "ThousandthsOverflowFraction",
                     .text = "2500000.5",
                     .rate = 2500000.5f,
                     .numerator = 2500000,
                     .denominator = 1},
        OverrideCase{.name = "WholeOverflow",
                     .text = "1e10",
                     .rate = 1e10f,
                     .numerator = kInt32Max,
                     .denominator = 1},
        OverrideCase{.name = "Infinite",
                     .text = "inf",
                     .rate = std::numeric_limits<float>::infinity(),
                     .numerator = kInt32Max,
                     .denominator = 1},
        // Typed thousandths whose nearest float lies just below them.
        OverrideCase{.name = "TenthBelowOneRounded",
                     .text = "0.7",
                     .rate = 0.7f,
                     .numerator = 700,
                     .denominator = 1000},
        OverrideCase{.name = "JustBelow2997Rounded",
                     .text = "29.9699",
                     .rate = 29.9699f,
                     .numerator = 29970,
                     .denominator = 1000},
        OverrideCase{
            .name = "OneTenth", .text = "0.1", .rate = 0.1f, .numerator = 100, .denominator = 1000},
        OverrideCase{.name = "HighThousandthsRounded",
                     .text = "150.002",
                     .rate = 150.002f,
                     .numerator = 150002,
                     .denominator = 1000}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

// An override that cannot be read leaves the FrameRate as it was, so a later bad switch does not
// undo an earlier good one.
TEST(Override, AnUnreadableLaterSwitchKeepsTheEarlierRate) {
    FrameRate frameRate;
    SetRateOverride("30", frameRate);
    SetRateOverride("x", frameRate);
    EXPECT_EQ(frameRate.rate, 30.0f);
    EXPECT_EQ(frameRate.numerator, 30);
    EXPECT_EQ(frameRate.denominator, 1);
    // A readable later switch still replaces the earlier one, here with the 29.97 snap to
    // 30000/1001.
    SetRateOverride("29.97", frameRate);
    EXPECT_EQ(frameRate.numerator, 30000);
    EXPECT_EQ(frameRate.denominator, 1001);
}

// "nan" is read as a number, so the rate keeps NaN. The check only asks that the fraction never be
// left over a denominator of 0.
TEST(Override, ANotANumberIsKeptButNeverOverflows) {
    FrameRate frameRate;
    SetRateOverride("nan", frameRate);
    EXPECT_TRUE(std::isnan(frameRate.rate));
    // Only a non-zero denominator is required; which numerator and denominator a NaN gets is left
    // open.
    EXPECT_NE(frameRate.denominator, 0);
}

// One estimate: the frames counted and the audio sample frames counted over the same span. It also
// carries the text expected on the console stream and the resolved rate and fraction.
struct EstimateCase {
    const char* name;
    std::int32_t frames;
    // The rows fit a raw rate of frames × 48000 ÷ audioSampleFrames. For example, 1000 frames
    // against 1601600 samples gives 29.970, and 250 against 480000 gives 25.
    double audioSampleFrames;
    // Two lines: "fps" with the raw estimate to three decimals, then "estimated framerate" with
    // the resolved rate. Nothing at all is printed when audioSampleFrames is 0, but a zero frame
    // count still prints both lines.
    const char* console;
    // Unlike the override, an estimate stores the chosen fraction's own value as its rate, so a
    // snapped 30000/1001 is compared as 29.97002997002997f.
    float rate;
    // OverflowStaysUsable: 1000000 × 48000 ÷ 1 = 48e9 keeps that float as its rate, but the
    // numerator is clamped to kInt32Max over 1 so the fraction stays within int32.
    std::int32_t numerator;
    // Fractions are reduced here, unlike the override's thousandths: a raw 12.5 gives 25/2 and
    // 6.25 gives 25/4.
    std::int32_t denominator;
};

class EstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateTest, EstimatesFromFramesAgainstAudio) {
    const EstimateCase& c = GetParam();
    // CapturedStream gives EstimateFrameRate a real FILE* whose text is read back after the call,
    // so the printed lines are checked byte for byte.
    drivertest::CapturedStream console;
    FrameRate frameRate;
    // Starts from a default FrameRate each time, so every row shows a full result of one estimate
    // and nothing carried over.
    EstimateFrameRate(c.frames, c.audioSampleFrames, frameRate, console.get());
    EXPECT_EQ(console.Text(), c.console);
    EXPECT_EQ(frameRate.rate, c.rate);
    EXPECT_EQ(frameRate.numerator, c.numerator);
    EXPECT_EQ(frameRate.denominator, c.denominator);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, EstimateTest,
    testing::Values(EstimateCase{.name = "Ntsc30",
                                 .frames = 1000,
                                 .audioSampleFrames = 1601600.0,
                                 .console = "fps 29.970\nestimated framerate 29.970\n",
                                 .rate = 29.97002997002997f,
                                 .numerator = 30000,
                                 .denominator = 1001},
                    EstimateCase{.name = "Pal25",
                                 .frames = 250,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 25.000\nestimated framerate 25.000\n",
                                 .rate = 25.0f,
                                 .numerator = 25,
                                 .denominator = 1},
                    EstimateCase{.name = "RoundsDownTo24",
                                 .frames = 244,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 24.400\nestimated framerate 23.976\n",
                                 .rate = 23.976023976023978f,
                                 .numerator = 24000,
                                 .denominator = 1001},
                    EstimateCase{.name = "HalfRoundsUp",
                                 .frames = 245,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 24.500\nestimated framerate 25.000\n",
                                 .rate = 25.0f,
                                 .numerator = 25,
                                 .denominator = 1},
                    EstimateCase{.name = "Ntsc60",
                                 .frames = 600,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 60.000\nestimated framerate 59.940\n",
                                 .rate = 59.94005994005994f,
                                 .numerator = 60000,
                                 .denominator = 1001},
                    EstimateCase{.name = "OtherWholeRate",
                                 .frames = 13,
                                 .audioSampleFrames = 48000.0,
                                 .console = "fps 13.000\nestimated framerate 13.000\n",
                                 .rate = 13.0f,
                                 .numerator = 13,
                                 .denominator = 1},
                    // Rates that are not whole numbers get their exact fraction within 0.2 %.
                    EstimateCase{.name = "HalfPal12Point5",
                                 .frames = 900,
                                 .audioSampleFrames = 3456000.0,  // 72 s
                                 .console = "fps 12.500\nestimated framerate 12.500\n",
                                 .rate = 12.5f,
                                 .numerator = 25,
                                 .denominator = 2},
                    EstimateCase{.name = "SevenAndAHalf",
                                 .frames = 540,
                                 .audioSampleFrames = 3456000.0,
                                 .console = "fps 7.500\nestimated framerate 7.500\n",
                                 .rate = 7.5f,
                                 .numerator = 15,
                                 .denominator = 2},
                    EstimateCase{.name = "QuarterPal6Point25",
                                 .frames = 625,
                                 .audioSampleFrames = 4800000.0,
                                 .console = "fps 6.250\nestimated framerate 6.250\n",
                                 .rate = 6.25f,
                                 .numerator = 25,
                                 .denominator = 4},
                    EstimateCase{.name = "Ntsc15",
                                 .frames = 1000,
                                 .audioSampleFrames = 3203200.0,  // 1000 frames at 15000/1001
                                 .console = "fps 14.985\nestimated framerate 14.985\n",
                                 .rate = static_cast<float>(15000.0 / 1001.0),
                                 .numerator = 15000,
                                 .denominator = 1001},
                    EstimateCase{.name = "Ntsc48",
                                 .frames = 1000,
                                 .audioSampleFrames = 1001000.0,
                                 .console = "fps 47.952\nestimated framerate 47.952\n",
                                 .rate = static_cast<float>(48000.0 / 1001.0),
                                 .numerator = 48000,
                                 .denominator = 1001},
                    EstimateCase{.name = "Ntsc120",
                                 .frames = 1000,
                                 .audioSampleFrames = 400400.0,
                                 .console = "fps 119.880\nestimated framerate 119.880\n",
                                 .rate = static_cast<float>(120000.0 / 1001.0),
                                 .numerator = 120000,
                                 .denominator = 1001},
                    EstimateCase{.name = "WithinTwoPerMille",
                                 .frames = 1252,
                                 .audioSampleFrames = 4800000.0,  // 100 s: 12.52 fps
                                 .console = "fps 12.520\nestimated framerate 12.500\n",
                                 .rate = 12.5f,
                                 .numerator = 25,
                                 .denominator = 2},
                    EstimateCase{.name = "BeyondTwoPerMilleRounds",
                                 .frames = 1253,
                                 .audioSampleFrames = 4800000.0,  // 12.53 fps
                                 .console = "fps 12.530\nestimated framerate 13.000\n",
                                 .rate = 13.0f,
                                 .numerator = 13,
                                 .denominator = 1},
                    // Nearer its whole number than 14.985: the rule for whole numbers holds.
                    EstimateCase{.name = "WholeFifteenStaysWhole",
                                 .frames = 1500,
                                 .audioSampleFrames = 4800000.0,
                                 .console = "fps 15.000\nestimated framerate 15.000\n",
                                 .rate = 15.0f,
                                 .numerator = 15,
                                 .denominator = 1},
                    EstimateCase{.name = "NoAudioDefaults",
                                 .frames = 500,
                                 .audioSampleFrames = 0.0,
                                 .console = "",
                                 .rate = kDefaultFrameRate,
                                 .numerator = 24000,
                                 .denominator = 1001},
                    EstimateCase{.name = "RoundsToZeroDefaults",
                                 .frames = 2,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 0.200\nestimated framerate 23.976\n",
                                 .rate = kDefaultFrameRate,
                                 .numerator = 24000,
                                 .denominator = 1001},
                    EstimateCase{.name = "NoFramesDefaults",
                                 .frames = 0,
                                 .audioSampleFrames = 480000.0,
                                 .console = "fps 0.000\nestimated framerate 23.976\n",
                                 .rate = kDefaultFrameRate,
                                 .numerator = 24000,
                                 .denominator = 1001},
                    EstimateCase{
                        .name = "OverflowStaysUsable",
                        .frames = 1000000,
                        .audioSampleFrames = 1.0,
                        .console = "fps 48000000000.000\nestimated framerate 48000000000.000\n",
                        .rate = 48e9f,
                        .numerator = kInt32Max,
                        .denominator = 1}),
    [](const testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

}  // namespace
