// SPDX-License-Identifier: Apache-2.0
// The video push source: its media type, negotiation and timed delivery through a real graph.
#include "sources/VideoPushSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sources/PayloadLimits.h"
#include "sources/PushSourceRig.h"
#include "support/graph/ClassOverrides.h"
#include "support/graph/RefCount.h"

namespace {

constexpr DWORD kVqrz = 0x5A525156;  // 'V' 'Q' 'R' 'Z' read as a little-endian word
// The subtype GUID carries kVqrz as its first field.
const GUID kVqrzSubtype = {kVqrz, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

using VideoRig = PushSourceRig<VideoPushSource>;

// The sink accepts the video pin's own type. A GUID_NULL format lets the offered FORMAT_VideoInfo
// type through, as the successful connections below show.
RecordingSinkOptions VideoSink() {
    RecordingSinkOptions options;
    options.accepted = {{MEDIATYPE_Video, kVqrzSubtype, GUID_NULL}};
    return options;
}

// One frame size and rate, with the values the source must derive from them.
struct VideoFormatCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t numerator;
    std::int32_t denominator;
    // Width × height × 4 bytes at 32 bits per pixel, capped at kMaxVideoSampleBytes. For example,
    // 1920 × 1080 × 4 = 8294400.
    DWORD imageSize;
    LONG startBufferBytes;  // the buffers agreed at connection: the image or 1 MiB, if smaller
    // In 100 ns units, rounded to nearest: 1001/30000 s is 333666.67, hence 333667.
    REFERENCE_TIME avgTimePerFrame;
    // In nanoseconds with the fraction dropped: 1001/30000 s is 33366666.67 ns, hence 33366666.
    // Sample times below are whole multiples of it.
    std::int64_t frameDuration;
};

// Only the 64 × 32 rows (8192 bytes) have images smaller than 1 MiB, so only they start with
// buffers of the image size.
const VideoFormatCase kVideoFormats[] = {
    {.name = "Hd30000Over1001",
     .width = 1920,
     .height = 1080,
     .numerator = 30000,
     .denominator = 1001,
     .imageSize = 8294400,
     .startBufferBytes = 1048576,
     .avgTimePerFrame = 333667,
     .frameDuration = 33366666},
    {.name = "Pal25",
     .width = 720,
     .height = 576,
     .numerator = 25,
     .denominator = 1,
     .imageSize = 1658880,
     .startBufferBytes = 1048576,
     .avgTimePerFrame = 400000,
     .frameDuration = 40000000},
    {.name = "Film24000Over1001",
     .width = 1280,
     .height = 720,
     .numerator = 24000,
     .denominator = 1001,
     .imageSize = 3686400,
     .startBufferBytes = 1048576,
     .avgTimePerFrame = 417083,
     .frameDuration = 41708333},
    {.name = "Odd29969Over1000",
     .width = 640,
     .height = 480,
     .numerator = 29969,
     .denominator = 1000,
     .imageSize = 1228800,
     .startBufferBytes = 1048576,
     .avgTimePerFrame = 333678,
     .frameDuration = 33367813},
    // Below ~0.466 fps a frame lasts longer than a 32-bit count of nanoseconds.
    // The average frame time comes from the fraction, not from the single-precision rate
    // (0.1f would give 99,999,999 and 1/3 as 0.33333334f 29,999,999).
    {.name = "TenthOfAFrame",
     .width = 64,
     .height = 32,
     .numerator = 1,
     .denominator = 10,
     .imageSize = 8192,
     .startBufferBytes = 8192,
     .avgTimePerFrame = 100000000,
     .frameDuration = 10000000000},
    {.name = "ThirdOfAFrame",
     .width = 64,
     .height = 32,
     .numerator = 1,
     .denominator = 3,
     .imageSize = 8192,
     .startBufferBytes = 8192,
     .avgTimePerFrame = 30000000,
     .frameDuration = 3000000000},
    // A damaged frame size still gets a type: the size fields hold the largest sample the run
    // can deliver, not the 17 GB such an image would take.
    {.name = "DamagedHugeSize",
     .width = 65535,
     .height = 65535,
     .numerator = 25,
     .denominator = 1,
     .imageSize = kMaxVideoSampleBytes,
     .startBufferBytes = 1048576,
     .avgTimePerFrame = 400000,
     .frameDuration = 40000000},
};

class VideoFormatTest : public ::testing::TestWithParam<VideoFormatCase> {
  protected:
    ComScope com;
};

// Needs no graph: the type at position 0 exists as soon as a size and rate are set.
TEST_P(VideoFormatTest, OfferedTypeDescribesTheFrame) {
    const VideoFormatCase& c = GetParam();
    ComPtr<VideoPushSource> source(new VideoPushSource());
    source->SetVideoFormat(c.width, c.height, c.numerator, c.denominator);
    // The frame duration is available straight after SetVideoFormat, before any connection.
    EXPECT_EQ(source->GetFrameDuration(), c.frameDuration);

    CMediaType mt;
    ASSERT_EQ(source->GetPin(0)->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, kVqrzSubtype);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt.bTemporalCompression, TRUE);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.lSampleSize, c.imageSize);
    // The block is a whole VIDEOINFO, not just a VIDEOINFOHEADER. The copy and the comparison
    // below read that many bytes.
    ASSERT_EQ(mt.cbFormat, 1128u);

    VIDEOINFO info;
    std::memcpy(&info, mt.pbFormat, sizeof info);
    EXPECT_EQ(info.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.bmiHeader.biWidth, c.width);
    EXPECT_EQ(info.bmiHeader.biHeight, c.height);
    EXPECT_EQ(info.bmiHeader.biPlanes, 1);
    EXPECT_EQ(info.bmiHeader.biBitCount, 32);
    // Holds the same word as the subtype GUID's first field.
    EXPECT_EQ(info.bmiHeader.biCompression, kVqrz);
    EXPECT_EQ(info.bmiHeader.biSizeImage, c.imageSize);
    EXPECT_EQ(info.bmiHeader.biXPelsPerMeter, 0);
    EXPECT_EQ(info.bmiHeader.biClrUsed, 0u);
    EXPECT_EQ(info.AvgTimePerFrame, c.avgTimePerFrame);
    // Both rectangles stay empty.
    EXPECT_EQ(info.rcSource.right, 0);
    EXPECT_EQ(info.rcTarget.bottom, 0);
    EXPECT_EQ(info.dwBitRate, 0u);
    // Everything past the VIDEOINFOHEADER, the colour-table area of VIDEOINFO, must be zero.
    const std::vector<BYTE> zeros(sizeof(VIDEOINFO) - sizeof(VIDEOINFOHEADER), 0);
    EXPECT_EQ(std::memcmp(mt.pbFormat + sizeof(VIDEOINFOHEADER), zeros.data(), zeros.size()), 0);
}

TEST_P(VideoFormatTest, FramesAreStampedFromTheRunningClock) {
    const VideoFormatCase& c = GetParam();
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(c.width, c.height, c.numerator, c.denominator);
    ASSERT_EQ(rig.Connect(), S_OK);
    const ALLOCATOR_PROPERTIES props = rig.AgreedProperties();
    // Two buffers, each the smaller of the image and 1 MiB. For HD that is 1048576 rather than
    // 8294400.
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, c.startBufferBytes);
    ASSERT_EQ(rig.Run(), S_OK);

    // 100 bytes fit every row's buffers, so nothing grows in this test.
    const auto frame = PatternBytes(100, 3);
    // Only the first frame is flagged as a sync point.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.source->DeliverFrame(frame.data(), 100, i == 0), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    // Stamps count frames rather than reading a clock: frame 3 of Pal25 spans 120000000 to
    // 160000000.
    EXPECT_EQ(samples[3].start, 3 * c.frameDuration);
    EXPECT_EQ(samples[3].stop, 4 * c.frameDuration);
    EXPECT_EQ(samples[3].bytes, frame);
    // The running time is the stop time of the last frame delivered.
    EXPECT_EQ(rig.source->GetRunningTime(), 4 * c.frameDuration);
    EXPECT_EQ(rig.Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFormatTest, ::testing::ValuesIn(kVideoFormats),
                         [](const auto& info) { return std::string(info.param.name); });

class VideoPushSourceTest : public ::testing::Test {
  protected:
    ComScope com;
};

// 3 × 33366666 = 100099998 and 4 × 33366666 = 133466664. The stamps are frame count × the
// truncated duration, not the exact 3 × 1001/30000 s = 100100000 ns.
TEST_F(VideoPushSourceTest, FourthFrameAt30000Over1001) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(1920, 1080, 30000, 1001);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    const auto frame = PatternBytes(1000, 1);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(rig.source->DeliverFrame(frame.data(), 1000, true), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[3].start, 100099998);
    EXPECT_EQ(samples[3].stop, 133466664);
}

TEST_F(VideoPushSourceTest, OfferedTypePositions) {
    ComPtr<VideoPushSource> source(new VideoPushSource());
    CMediaType mt;
    CBasePin* pin = source->GetPin(0);
    // No type is offered before any SetVideoFormat call.
    EXPECT_EQ(pin->GetMediaType(0, &mt), E_FAIL) << "no size yet";
    source->SetVideoFormat(64, 32, 25, 1);
    // Position 1 is past the single offered type.
    EXPECT_EQ(pin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
    EXPECT_EQ(pin->GetMediaType(0, &mt), S_OK);
    // A height of 0 makes position 0 fail again. The earlier valid format is not kept.
    source->SetVideoFormat(64, 0, 25, 1);
    EXPECT_EQ(pin->GetMediaType(0, &mt), E_FAIL);
    source->SetVideoFormat(64, 32, 0, 1);
    EXPECT_EQ(pin->GetMediaType(0, &mt), E_FAIL) << "no rate, no type";
}

// The pin's identity, its replies to calls meant for input pins or left unimplemented, and its
// reference count.
TEST_F(VideoPushSourceTest, OnePinNamedOutputMadeOnFirstUse) {
    ComPtr<VideoPushSource> source(new VideoPushSource());
    // SignalEndOfStream succeeds even before GetPin has ever been called.
    EXPECT_EQ(source->SignalEndOfStream(), S_OK) << "before the pin exists";
    EXPECT_EQ(source->GetPinCount(), 1);
    CBasePin* pin = source->GetPin(0);
    ASSERT_NE(pin, nullptr);
    // Repeated calls return the same pin object.
    EXPECT_EQ(source->GetPin(0), pin);
    // Out-of-range indices give nullptr rather than an error code.
    EXPECT_EQ(source->GetPin(1), nullptr);
    EXPECT_EQ(source->GetPin(-1), nullptr);

    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Output");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // QueryPinInfo returns the filter with an added reference. Without this Release, the count
    // check below would be off by one.
    info.pFilter->Release();
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Output");
    // QueryId's string is allocated with CoTaskMemAlloc, so the caller frees it.
    CoTaskMemFree(id);

    // A Famine quality message is accepted with S_OK.
    EXPECT_EQ(pin->Notify(source.Get(), Quality{Famine, 500, 0, 0}), S_OK);
    // EndOfStream is an input-pin call, so this output pin answers E_UNEXPECTED.
    EXPECT_EQ(pin->EndOfStream(), E_UNEXPECTED);
    ULONG count = 0;
    EXPECT_EQ(pin->QueryInternalConnections(nullptr, &count), E_NOTIMPL);

    // The pin's count is its filter's.
    const ULONG before = testsupport::RefCount(source);
    // AddRef on the pin raises the source's count by exactly one, and Release takes it back.
    pin->AddRef();
    EXPECT_EQ(testsupport::RefCount(source), before + 1);
    pin->Release();
    EXPECT_EQ(testsupport::RefCount(source), before);
}

// The sink proposes VIDEOINFOHEADER2, and that proposal decides both the agreed format and the
// buffer size.
TEST_F(VideoPushSourceTest, VideoInfo2TypeOfTheSinkIsTakenAndSizesTheBuffers) {
    RecordingSinkOptions options;
    options.accepted = {{MEDIATYPE_Video, kVqrzSubtype, FORMAT_VideoInfo2}};
    CMediaType offered;
    offered.SetType(MEDIATYPE_Video);
    offered.SetSubtype(kVqrzSubtype);
    offered.SetFormatType(FORMAT_VideoInfo2);
    // Zeroed apart from the size fields. biSizeImage 12345 is chosen to differ from the source's
    // own 8192.
    VIDEOINFOHEADER2 header2{};
    header2.bmiHeader.biSize = 40;
    header2.bmiHeader.biWidth = 32;
    header2.bmiHeader.biHeight = 16;
    header2.bmiHeader.biSizeImage = 12345;
    ASSERT_TRUE(offered.SetFormat(reinterpret_cast<const BYTE*>(&header2), sizeof header2));
    options.offered = {offered};

    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    AM_MEDIA_TYPE agreed{};
    // ConnectionMediaType fills agreed with an allocated format block, which FreeMediaType
    // releases.
    ASSERT_EQ(rig.SourcePin()->ConnectionMediaType(&agreed), S_OK);
    EXPECT_EQ(agreed.formattype, FORMAT_VideoInfo2);
    FreeMediaType(agreed);
    // Buffers follow the sink's biSizeImage of 12345, not the source's 64 × 32 × 4 = 8192.
    EXPECT_EQ(rig.AgreedProperties().cbBuffer, 12345);
}

TEST_F(VideoPushSourceTest, SinkRefusingTheTypeLeavesThePinUnconnected) {
    RecordingSinkOptions options;
    // The sink accepts only audio, so no type from the video pin matches.
    options.accepted = {{MEDIATYPE_Audio, GUID_NULL, GUID_NULL}};
    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    EXPECT_LT(rig.Connect(), 0);
    EXPECT_FALSE(rig.source->GetPin(0)->IsConnected());
}

TEST_F(VideoPushSourceTest, AllocatorGrantingLessIsRefusedAndOursIsUsed) {
    RecordingSinkOptions options = VideoSink();
    // The sink offers its own allocator capped at 4096, half of the 8192 needed. The connection
    // still succeeds, with 8192-byte buffers from another allocator.
    options.allocatorMode = SinkAllocatorMode::OfferOwnCapped;
    options.capBufferBytes = 4096;
    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    EXPECT_EQ(rig.AgreedProperties().cbBuffer, 8192);

    auto* pin = static_cast<CBaseOutputPin*>(rig.source->GetPin(0));
    // Built with 8191, one byte below the 8192-byte sample.
    ComPtr<CappedAllocator> stingy(new CappedAllocator(8191));
    ALLOCATOR_PROPERTIES request{1, 1, 1, 0};
    // DecideBufferSize overwrites the caller's request {1, 1, 1, 0} with its own 2 × 8192 before
    // failing.
    EXPECT_EQ(pin->DecideBufferSize(stingy.Get(), &request), E_FAIL);
    EXPECT_EQ(request.cBuffers, 2);
    EXPECT_EQ(request.cbBuffer, 8192);
}

TEST_F(VideoPushSourceTest, ConnectionFailsWhenNoAllocatorGrantsEnough) {
    RecordingSinkOptions options = VideoSink();
    options.allocatorMode = SinkAllocatorMode::OfferOwnCapped;
    options.capBufferBytes = 4096;
    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    testsupport::ClassOverrides overrides;
    // The sink's allocator is too small and the standard memory allocator cannot be created, so no
    // allocator is left and the connection fails.
    overrides.FailCreation(CLSID_MemoryAllocator, E_OUTOFMEMORY);
    EXPECT_LT(rig.Connect(), 0);
    EXPECT_FALSE(rig.source->GetPin(0)->IsConnected());
}

TEST_F(VideoPushSourceTest, StoppedSourceRefusesFramesAndKeepsItsClock) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    const auto frame = PatternBytes(10, 1);
    // Connected but not running: a 10-byte frame is refused with E_INVALIDARG.
    EXPECT_EQ(rig.source->DeliverFrame(frame.data(), 10, true), E_INVALIDARG);
    // An empty frame goes on to the allocator, which is not committed while stopped.
    EXPECT_LT(rig.source->DeliverFrame(frame.data(), 0, true), 0);
    // Neither refused frame advances the clock.
    EXPECT_EQ(rig.source->GetRunningTime(), 0);
    EXPECT_TRUE(rig.sink->Samples().empty());
}

TEST_F(VideoPushSourceTest, SyncFlagFollowsTheCallerAndEndOfStreamReachesTheSink) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    // Exactly one 8192-byte sample, so it fits without any growth.
    const auto key = PatternBytes(8192, 1);
    const auto other = PatternBytes(1, 2);
    ASSERT_EQ(rig.source->DeliverFrame(key.data(), 8192, true), S_OK);
    ASSERT_EQ(rig.source->DeliverFrame(other.data(), 1, false), S_OK);
    // A zero-byte frame still becomes a sample and still takes a frame's time.
    ASSERT_EQ(rig.source->DeliverFrame(other.data(), 0, false), S_OK);
    EXPECT_EQ(rig.source->SignalEndOfStream(), S_OK);

    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_TRUE(samples[0].syncPoint);
    EXPECT_EQ(samples[0].bytes, key);
    EXPECT_FALSE(samples[1].syncPoint);
    EXPECT_EQ(samples[1].bytes, other);
    EXPECT_TRUE(samples[2].bytes.empty());
    // At 25 fps a frame lasts 40000000 ns, so the third frame spans 80000000 to 120000000.
    EXPECT_EQ(samples[2].start, 80000000);
    EXPECT_EQ(samples[2].stop, 120000000);
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);
}

TEST_F(VideoPushSourceTest, FrameLargerThanTheSampleGetsLargerBuffers) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(64, 32, 25, 1);  // samples of 8192 bytes
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    // The 8193-byte frame is one byte past the buffers; the later 8192 and 7-byte frames follow
    // the growth.
    const std::vector<std::vector<std::uint8_t>> frames = {
        PatternBytes(100, 1), PatternBytes(8193, 2), PatternBytes(50000, 3), PatternBytes(8192, 4),
        PatternBytes(7, 5)};
    for (const auto& frame : frames)
        ASSERT_EQ(
            rig.source->DeliverFrame(frame.data(), static_cast<std::int32_t>(frame.size()), true),
            S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(samples[i].bytes, frames[i]) << "frame " << i;
        // Stamps are i × 40000000 whatever the frame's size or any buffer growth.
        EXPECT_EQ(samples[i].start, static_cast<std::int64_t>(i) * 40000000);
    }
    // The grown size stays, and the buffer count stays at two.
    EXPECT_GE(rig.AgreedProperties().cbBuffer, 50000);
    EXPECT_EQ(rig.AgreedProperties().cBuffers, 2);
}

// A frame read into a lent buffer reaches the sink in that very buffer; a lent buffer not used
// goes back, and a frame from elsewhere is copied as before. A lend larger than the buffers
// grows them.
TEST_F(VideoPushSourceTest, LentBufferCarriesTheFrameWithoutACopy) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(64, 32, 25, 1);             // samples of 8192 bytes
    EXPECT_EQ(rig.source->LendFrameBuffer(100), nullptr);  // not connected yet
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    // One step: an optional lend size, whether the frame is filled into the lent buffer, and the
    // frame's bytes.
    struct Step {
        std::int32_t lend;  // 0: no lend
        bool fromLent;      // the frame is read into the lent buffer
        std::vector<std::uint8_t> frame;
    };
    // The steps fill a lend of 100 exactly, and fill a lend of 8192 with only 5000 bytes. One step
    // copies 300 bytes with no lend. One lends 4000 but delivers 200 bytes from the vector, so the
    // lent buffer goes back. One lends 50000, which grows the buffers. The last lends 16 for an
    // empty frame.
    const std::vector<Step> steps = {
        {100, true, PatternBytes(100, 1)},     {8192, true, PatternBytes(5000, 2)},
        {0, false, PatternBytes(300, 3)},      {4000, false, PatternBytes(200, 4)},
        {50000, true, PatternBytes(50000, 5)}, {16, true, PatternBytes(0, 6)},
    };
    std::vector<const std::uint8_t*> lent;
    for (const Step& step : steps) {
        // LendFrameBuffer is asked only for positive sizes.
        std::uint8_t* buffer = step.lend > 0 ? rig.source->LendFrameBuffer(step.lend) : nullptr;
        if (step.lend > 0) {
            ASSERT_NE(buffer, nullptr);
        }
        const std::uint8_t* data = step.frame.data();
        if (step.fromLent) {
            // For the empty last frame this copies nothing, but the lent pointer is still what
            // gets delivered.
            std::copy(step.frame.begin(), step.frame.end(), buffer);
            data = buffer;
        }
        // Keeps the pointer only when the frame was read into it, so copied frames skip the buffer
        // check below.
        lent.push_back(step.fromLent ? buffer : nullptr);
        ASSERT_EQ(
            rig.source->DeliverFrame(data, static_cast<std::int32_t>(step.frame.size()), true),
            S_OK);
    }
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(samples[i].bytes, steps[i].frame) << "frame " << i;
        EXPECT_EQ(samples[i].start, static_cast<std::int64_t>(i) * 40000000);
        if (lent[i] != nullptr) {
            // The sample's buffer address is the lent one, so no copy was made.
            EXPECT_EQ(samples[i].buffer, lent[i]) << "frame " << i;
        }
    }
    // The 50000-byte lend is what grew the buffers.
    EXPECT_GE(rig.AgreedProperties().cbBuffer, 50000);
    EXPECT_EQ(rig.AgreedProperties().cBuffers, 2);
}

// A damaged frame size must not reserve two uncompressed images up front: the buffers start
// small and grow only when a frame needs it.
TEST_F(VideoPushSourceTest, BuffersFollowTheFramesMetNotTheImageSize) {
    VideoRig rig(VideoSink());
    // 8192 × 8192 × 4 = 268435456 bytes, yet the first buffers are capped at 1 MiB.
    rig.source->SetVideoFormat(8192, 8192, 25, 1);  // an image of 256 MiB
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.AgreedProperties().cbBuffer, 1 << 20);
    ASSERT_EQ(rig.Run(), S_OK);
    // The 1 MiB frame fits exactly; only the 3 MiB frame needs larger buffers.
    const std::vector<std::vector<std::uint8_t>> frames = {
        PatternBytes(24000, 1), PatternBytes(1 << 20, 2), PatternBytes(24000, 3),
        PatternBytes(3 << 20, 4), PatternBytes(24000, 5)};
    std::vector<LONG> bufferAfter;
    for (const auto& frame : frames) {
        ASSERT_EQ(
            rig.source->DeliverFrame(frame.data(), static_cast<std::int32_t>(frame.size()), true),
            S_OK);
        // Reads the agreed size after each frame, to see when growth happens.
        bufferAfter.push_back(rig.AgreedProperties().cbBuffer);
    }
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(samples[i].bytes, frames[i]) << "frame " << i;
    // Frames that fit leave the buffers as they are; the 3 MiB frame grows them, and not to
    // the image size.
    EXPECT_EQ(bufferAfter[0], 1 << 20);
    // A frame of exactly 1 << 20 bytes fits buffers of 1 << 20.
    EXPECT_EQ(bufferAfter[1], 1 << 20);
    EXPECT_EQ(bufferAfter[2], 1 << 20);
    // Growth reaches at least 3 MiB but stays below the 256 MiB image.
    EXPECT_GE(bufferAfter[3], 3 << 20);
    EXPECT_LT(bufferAfter[3], 256 << 20);
    // The next smaller frame does not shrink the buffers.
    EXPECT_EQ(bufferAfter[4], bufferAfter[3]);
    EXPECT_EQ(rig.AgreedProperties().cBuffers, 2);
}

TEST_F(VideoPushSourceTest, FrameNoBufferCanHoldOrNegativeIsRefusedWhole) {
    RecordingSinkOptions options = VideoSink();
    options.allocatorMode = SinkAllocatorMode::OfferOwnCapped;
    options.capBufferBytes = 8192;  // the sink's own allocator never grants more
    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    const auto big = PatternBytes(8193, 1);
    // 8193 bytes need larger buffers than the capped allocator grants, so a failure code comes
    // back.
    EXPECT_LT(rig.source->DeliverFrame(big.data(), 8193, true), 0);
    // A negative size is refused with E_INVALIDARG.
    EXPECT_EQ(rig.source->DeliverFrame(big.data(), -1, true), E_INVALIDARG);
    // Neither refused frame advances the clock or reaches the sink.
    EXPECT_EQ(rig.source->GetRunningTime(), 0);
    EXPECT_TRUE(rig.sink->Samples().empty());
    // The buffers that were there stay, and every refused sample went back to them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.source->DeliverFrame(big.data(), 8192, true), S_OK);
    // All three 8192-byte frames arrive.
    EXPECT_EQ(rig.sink->Samples().size(), 3u);
}

// Larger buffers that cannot be had cost the frame that needed them, and only that frame:
// the buffers that were there stay committed for the frames after it.
TEST_F(VideoPushSourceTest, FrameWithoutMemoryForItsBuffersIsTheOnlyOneLost) {
    RecordingSinkOptions options = VideoSink();
    options.allocatorMode = SinkAllocatorMode::OfferOwnCommitCapped;
    options.capBufferBytes = 64 * 1024;  // two buffers of 8192 fit, two of 50000 do not
    VideoRig rig(std::move(options));
    // 64 × 32 gives 8192-byte samples.
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    const auto small = PatternBytes(100, 1);
    const auto big = PatternBytes(50000, 2);
    EXPECT_EQ(rig.source->DeliverFrame(small.data(), 100, true), S_OK);
    // The failed commit of larger buffers comes back to the caller as E_OUTOFMEMORY.
    EXPECT_EQ(rig.source->DeliverFrame(big.data(), 50000, true), E_OUTOFMEMORY);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rig.source->DeliverFrame(small.data(), 100, false), S_OK) << "frame " << i;
    // One small frame before and three after; the 50000-byte frame is missing.
    EXPECT_EQ(rig.sink->Samples().size(), 4u);
    // cbBuffer still reads 8192, with no trace of the failed growth.
    EXPECT_EQ(rig.AgreedProperties().cbBuffer, 8192);
}

TEST_F(VideoPushSourceTest, FailedReceiveStillAdvancesTheClock) {
    RecordingSinkOptions options = VideoSink();
    // Every Receive on the sink returns E_UNEXPECTED.
    options.receiveStatus = E_UNEXPECTED;
    VideoRig rig(std::move(options));
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.Run(), S_OK);
    const auto frame = PatternBytes(10, 1);
    // The sink's error is passed back unchanged.
    EXPECT_EQ(rig.source->DeliverFrame(frame.data(), 10, true), E_UNEXPECTED);
    // The clock still moves on by one 25 fps frame, 40000000.
    EXPECT_EQ(rig.source->GetRunningTime(), 40000000);
}

TEST_F(VideoPushSourceTest, UnconnectedRunningSourceHasNoAllocatorToDeliverFrom) {
    VideoRig rig(VideoSink());
    rig.source->SetVideoFormat(64, 32, 25, 1);
    ASSERT_EQ(rig.Run(), S_OK);
    const auto frame = PatternBytes(10, 1);
    // Running without a connection: there is no allocator, so the frame fails with E_NOINTERFACE
    // and the clock stays at 0.
    EXPECT_EQ(rig.source->DeliverFrame(frame.data(), 10, true), E_NOINTERFACE);
    EXPECT_EQ(rig.source->GetRunningTime(), 0);
    // End of stream still reports S_OK, but nothing reaches the unconnected sink.
    EXPECT_EQ(rig.source->SignalEndOfStream(), S_OK);
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 0);
}

TEST_F(VideoPushSourceTest, TeardownReleasesEveryReference) {
    ComPtr<VideoPushSource> kept;
    {
        VideoRig rig(VideoSink());
        rig.source->SetVideoFormat(64, 32, 25, 1);
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_EQ(rig.Run(), S_OK);
        const auto frame = PatternBytes(10, 1);
        ASSERT_EQ(rig.source->DeliverFrame(frame.data(), 10, true), S_OK);
        ASSERT_EQ(rig.Stop(), S_OK);
        // Copying the ComPtr adds a reference that outlives the rig.
        kept = rig.source;
    }
    // Leaving the scope released the rig's sink, source and graph, and no RecordingSink is left
    // alive.
    EXPECT_EQ(RecordingSink::LiveCount(), 0);
    // kept holds the only reference left: the graph and the pin have given theirs back.
    EXPECT_EQ(testsupport::RefCount(kept), 1u);
    // Tearing down the graph disconnected the pin.
    EXPECT_FALSE(kept->GetPin(0)->IsConnected());
}

// The pin tells a multiplexer the exact fraction it was given, which the media type's frame
// time cannot carry; without a rate it has none to tell.
TEST_F(VideoPushSourceTest, PinOffersTheExactRateItWasGiven) {
    ComPtr<VideoPushSource> source(new VideoPushSource());
    ComPtr<IExactFrameRate> exact;
    // The interface is reached through the pin's QueryInterface, not the filter's.
    ASSERT_EQ(source->GetPin(0)->QueryInterface(IID_PPV_ARGS(&exact)), S_OK);
    DWORD numerator = 0;
    DWORD denominator = 0;
    EXPECT_EQ(exact->GetExactFrameRate(&numerator, &denominator), E_FAIL) << "no rate yet";
    // The null check comes before the rate check: with no rate set, a null pointer still gives
    // E_POINTER.
    EXPECT_EQ(exact->GetExactFrameRate(nullptr, &denominator), E_POINTER);

    // 150.002 fps is kept as given, not reduced to 75001/500.
    source->SetVideoFormat(64, 32, 150002, 1000);
    ASSERT_EQ(exact->GetExactFrameRate(&numerator, &denominator), S_OK);
    EXPECT_EQ(numerator, 150002u);
    EXPECT_EQ(denominator, 1000u);

    // A numerator of 0 clears the rate again.
    source->SetVideoFormat(64, 32, 0, 1000);
    EXPECT_EQ(exact->GetExactFrameRate(&numerator, &denominator), E_FAIL);
}

}  // namespace
