// SPDX-License-Identifier: Apache-2.0
// Which media types each push pin accepts: one table for both sources.
#include <gtest/gtest.h>

#include <string>

#include "sources/AudioPushSource.h"
#include "sources/PushSourceRig.h"
#include "sources/VideoPushSource.h"

namespace {

// Holds the same value as kVqrzSubtype in VideoPushSourceTest.cpp, which is the subtype the video
// pin accepts.
const GUID kVqrzSubtype = {
    0x5A525156, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// A video subtype other than the VQRZ one. The rows below expect the video pin to refuse it.
const GUID kH264Subtype = {
    0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// An audio subtype other than MEDIASUBTYPE_PCM. The rows below expect the audio pin to refuse it.
const GUID kIeeeFloatSubtype = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Chooses which source is built and whose pin 0 is asked.
enum class Pin { Video, Audio };

// One case: the three GUIDs put into the offered type, and the HRESULT that CheckMediaType must
// return. S_OK means accept and S_FALSE means refuse.
struct CheckCase {
    const char* name;
    Pin pin;
    GUID major;
    GUID subtype;
    GUID format;
    HRESULT expected;
};

// Each refusing row changes one of the three GUIDs of an accepting row. For example, NoVideoFormat
// is VideoInfoVqrz with FORMAT_None, and VideoToAudioPin is Pcm with MEDIATYPE_Video.
const CheckCase kCases[] = {
    {.name = "VideoInfoVqrz",
     .pin = Pin::Video,
     .major = MEDIATYPE_Video,
     .subtype = kVqrzSubtype,
     .format = FORMAT_VideoInfo,
     .expected = S_OK},
    {.name = "VideoInfo2Vqrz",
     .pin = Pin::Video,
     .major = MEDIATYPE_Video,
     .subtype = kVqrzSubtype,
     .format = FORMAT_VideoInfo2,
     .expected = S_OK},
    {.name = "OtherFourCC",
     .pin = Pin::Video,
     .major = MEDIATYPE_Video,
     .subtype = kH264Subtype,
     .format = FORMAT_VideoInfo,
     .expected = S_FALSE},
    {.name = "NoVideoFormat",
     .pin = Pin::Video,
     .major = MEDIATYPE_Video,
     .subtype = kVqrzSubtype,
     .format = FORMAT_None,
     .expected = S_FALSE},
    {.name = "AudioToVideoPin",
     .pin = Pin::Video,
     .major = MEDIATYPE_Audio,
     .subtype = kVqrzSubtype,
     .format = FORMAT_VideoInfo,
     .expected = S_FALSE},
    {.name = "Pcm",
     .pin = Pin::Audio,
     .major = MEDIATYPE_Audio,
     .subtype = MEDIASUBTYPE_PCM,
     .format = FORMAT_WaveFormatEx,
     .expected = S_OK},
    {.name = "NonPcm",
     .pin = Pin::Audio,
     .major = MEDIATYPE_Audio,
     .subtype = kIeeeFloatSubtype,
     .format = FORMAT_WaveFormatEx,
     .expected = S_FALSE},
    {.name = "VideoToAudioPin",
     .pin = Pin::Audio,
     .major = MEDIATYPE_Video,
     .subtype = MEDIASUBTYPE_PCM,
     .format = FORMAT_WaveFormatEx,
     .expected = S_FALSE},
    {.name = "NoWaveFormat",
     .pin = Pin::Audio,
     .major = MEDIATYPE_Audio,
     .subtype = MEDIASUBTYPE_PCM,
     .format = FORMAT_None,
     .expected = S_FALSE},
};

// ComScope is a fixture member, so COM is up before the test body makes a source and comes down
// only after that source is gone.
class CheckMediaTypeTest : public ::testing::TestWithParam<CheckCase> {
  protected:
    ComScope com;
};

TEST_P(CheckMediaTypeTest, AcceptsOrRefuses) {
    const CheckCase& c = GetParam();
    CMediaType mt;
    mt.SetType(c.major);
    mt.SetSubtype(c.subtype);
    mt.SetFormatType(c.format);
    // The format block is never looked at: a garbage one of the wrong size changes nothing.
    const BYTE junk[3] = {1, 2, 3};
    // The three bytes are shorter than any real format header, so an accepted row cannot depend on
    // reading one.
    ASSERT_TRUE(mt.SetFormat(junk, sizeof junk));
    if (c.pin == Pin::Video) {
        ComPtr<VideoPushSource> source(new VideoPushSource());
        EXPECT_EQ(source->GetPin(0)->CheckMediaType(&mt), c.expected);
    } else {
        ComPtr<AudioPushSource> source(new AudioPushSource());
        EXPECT_EQ(source->GetPin(0)->CheckMediaType(&mt), c.expected);
    }
}

// Names each instance after its row, for example Types/CheckMediaTypeTest.AcceptsOrRefuses/Pcm.
// The names must stay unique and alphanumeric for gtest.
INSTANTIATE_TEST_SUITE_P(Types, CheckMediaTypeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A PCM type of another rate and channel count still connects: only the type's kind counts.
TEST(AudioAcceptanceTest, OtherPcmFormatOfTheSinkIsTaken) {
    // Declared first, so it is destroyed last, after the rig has released the graph.
    ComScope com;
    CMediaType offered;
    offered.SetType(MEDIATYPE_Audio);
    offered.SetSubtype(MEDIASUBTYPE_PCM);
    offered.SetFormatType(FORMAT_WaveFormatEx);
    // PCM, mono, 44100 Hz, 16 bits: block align 2, so 44100 × 2 = 88200 bytes per second.
    WAVEFORMATEX mono{1, 1, 44100, 88200, 2, 16, 0};
    ASSERT_TRUE(offered.SetFormat(reinterpret_cast<const BYTE*>(&mono), sizeof mono));
    RecordingSinkOptions options;
    options.offered = {offered};
    PushSourceRig<AudioPushSource> rig(std::move(options));
    // The source's own format differs in both rate and channel count from the offered one.
    ASSERT_EQ(rig.source->SetAudioFormat(48000, 2, 16), S_OK);
    ASSERT_EQ(rig.Connect(), S_OK);
    // Equals the offered type's 88200 bytes per second, not the 48000 × 2 × 2 = 192000 that the
    // source's own format would give.
    EXPECT_EQ(rig.AgreedProperties().cbBuffer, 88200);
}

}  // namespace
