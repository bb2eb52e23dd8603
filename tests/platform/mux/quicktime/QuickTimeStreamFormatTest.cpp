// SPDX-License-Identifier: Apache-2.0
// Which media types QT Mux's inputs take, and the stream formats read out of them.
#include "platform/mux/quicktime/QuickTimeStreamFormat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"

namespace {

// Used both as the subtype's FourCC and as biCompression; accepted cases expect it back as the
// codec "VQRZ".
constexpr DWORD kVqrz = MakeFourCC('V', 'Q', 'R', 'Z');

struct VideoCase {
    const char* name;
    bool videoInfo2;
    DWORD subtypeFourCC;
    DWORD compression;
    LONG width;
    LONG height;
    REFERENCE_TIME averageFrameTime;
    // When zero, the format block gets the full size of its structure.
    ULONG formatLength;  // 0: the full block
    bool accepted;
};

// Builds a video media type whose fields are written only where the block is long enough to hold
// them. AvgTimePerFrame sits at the same offset in VIDEOINFOHEADER2 as in VIDEOINFOHEADER, so that
// offset serves both format types.
CMediaType VideoType(const VideoCase& c) {
    CMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(FourCCSubtype(c.subtypeFourCC));
    mt.SetFormatType(c.videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    const ULONG full = c.videoInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFO);
    BYTE* block = mt.AllocFormatBuffer(c.formatLength ? c.formatLength : full);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = c.width;
    header.biHeight = c.height;
    header.biCompression = c.compression;
    const std::size_t headerAt =
        c.videoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFO, bmiHeader);
    const ULONG length = mt.FormatLength();
    // Example: ShortBlock's 60 bytes hold the frame time at offset 40, ending at 48. The bitmap
    // header at offset 48 would need 88 bytes, so it is left out.
    if (length >= offsetof(VIDEOINFOHEADER, AvgTimePerFrame) + sizeof(REFERENCE_TIME))
        std::memcpy(block + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), &c.averageFrameTime,
                    sizeof(REFERENCE_TIME));
    if (length >= headerAt + sizeof(header))
        std::memcpy(block + headerAt, &header, sizeof(header));
    return mt;
}

class QuickTimeVideoTypes : public testing::TestWithParam<VideoCase> {};

TEST_P(QuickTimeVideoTypes, ReadsWhatTheMovieCanDescribe) {
    const VideoCase& c = GetParam();
    const auto format = QuickTimeVideoFormatOf(VideoType(c));
    // A type is accepted exactly when the case expects it; only accepted formats have their fields
    // compared.
    ASSERT_EQ(format.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(format->width, c.width);
        EXPECT_EQ(format->height, c.height);
        EXPECT_EQ(format->codec, MakeAtomType("VQRZ"));
        EXPECT_EQ(format->averageFrameTime, c.averageFrameTime);
    }
}

// TopDown's negative height is accepted and kept as given. A header compression that differs from
// the subtype is refused, as are a zero frame time and a zero width.
INSTANTIATE_TEST_SUITE_P(
    Types, QuickTimeVideoTypes,
    testing::Values(VideoCase{"VideoInfo", false, kVqrz, kVqrz, 1920, 1080, 333667, 0, true},
                    VideoCase{"VideoInfo2", true, kVqrz, kVqrz, 720, 576, 400000, 0, true},
                    VideoCase{"TopDown", false, kVqrz, kVqrz, 640, -480, 417083, 0, true},
                    VideoCase{"ShortBlock", false, kVqrz, kVqrz, 640, 480, 400000, 60, false},
                    VideoCase{"SubtypeAndHeaderDisagree", false, kVqrz,
                              MakeFourCC('A', 'B', 'C', 'D'), 640, 480, 400000, 0, false},
                    VideoCase{"NoFrameTime", false, kVqrz, kVqrz, 640, 480, 0, 0, false},
                    VideoCase{"NoWidth", true, kVqrz, kVqrz, 0, 480, 400000, 0, false}),
    [](const testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

struct AudioCase {
    const char* name;
    GUID subtype;
    GUID formatType;
    WORD tag;
    WORD channels;
    DWORD rate;
    WORD bits;
    WORD blockAlign;
    ULONG formatLength;
    bool accepted;
};

class QuickTimeAudioTypes : public testing::TestWithParam<AudioCase> {};

TEST_P(QuickTimeAudioTypes, ReadsWhatTheMovieCanDescribe) {
    const AudioCase& c = GetParam();
    CMediaType mt;
    mt.SetType(MEDIATYPE_Audio);
    mt.SetSubtype(c.subtype);
    mt.SetFormatType(c.formatType);
    // cbSize is 0 and nAvgBytesPerSec is rate times blockAlign. formatLength picks how much of the
    // structure is passed: 18 with cbSize, 16 without, 12 too short.
    WAVEFORMATEX wave{c.tag, c.channels, c.rate, c.rate * c.blockAlign, c.blockAlign, c.bits, 0};
    // Copies formatLength bytes from the structure, so no case exceeds its 18 bytes.
    ASSERT_TRUE(mt.SetFormat(reinterpret_cast<const BYTE*>(&wave), c.formatLength));
    const auto format = QuickTimeAudioFormatOf(mt);
    ASSERT_EQ(format.has_value(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(format->channels, c.channels);
        EXPECT_EQ(format->sampleRate, c.rate);
        EXPECT_EQ(format->bitsPerSample, c.bits);
    }
}

// Stereo 16-bit needs a blockAlign of 4, so 3 is refused. Tag 3 is not PCM, and a video format
// type with an audio block is refused.
INSTANTIATE_TEST_SUITE_P(
    Types, QuickTimeAudioTypes,
    testing::Values(AudioCase{"Stereo48k", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1, 2, 48000, 16,
                              4, 18, true},
                    AudioCase{"Mono44kWithoutCbSize", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1, 1,
                              44100, 16, 2, 16, true},
                    AudioCase{"BlockAlignWrong", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1, 2, 48000,
                              16, 3, 18, false},
                    AudioCase{"NotPcmTag", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 3, 2, 48000, 16,
                              4, 18, false},
                    AudioCase{"ShortBlock", MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, 1, 2, 48000, 16,
                              4, 12, false},
                    AudioCase{"VideoFormatType", MEDIASUBTYPE_PCM, FORMAT_VideoInfo, 1, 2, 48000,
                              16, 4, 18, false}),
    [](const testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

}  // namespace
