// SPDX-License-Identifier: Apache-2.0
// The audio push source: its media type, negotiation and timed delivery through a real graph.
#include "sources/AudioPushSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sources/PushSourceRig.h"
#include "support/graph/RefCount.h"

namespace {

using AudioRig = PushSourceRig<AudioPushSource>;

// The sink accepts only PCM audio with a WAVEFORMATEX block, so connecting succeeds only with the
// type the source offers.
RecordingSinkOptions AudioSink() {
    RecordingSinkOptions options;
    options.accepted = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx}};
    return options;
}

class AudioPushSourceTest : public ::testing::Test {
  protected:
    ComScope com;

    // A running rig with the system's audio format, connected to a recording sink.
    void StartRig(AudioRig& rig) {
        // The format must be set before connecting, since the pin offers no media type until then.
        // 48000 Hz, 2 channels and 16 bits give 4-byte frames and 192000 bytes per second.
        ASSERT_EQ(rig.source->SetAudioFormat(48000, 2, 16), S_OK);
        ASSERT_EQ(rig.Connect(), S_OK);
        ASSERT_EQ(rig.Run(), S_OK);
    }
};

// Before SetAudioFormat, index 0 fails with E_FAIL. Afterwards exactly one type is offered: index
// 1 gives VFW_S_NO_MORE_ITEMS and a negative index gives E_INVALIDARG.
TEST_F(AudioPushSourceTest, OfferedTypeIsTheSystemsPcmFormat) {
    ComPtr<AudioPushSource> source(new AudioPushSource());
    CBasePin* pin = source->GetPin(0);
    CMediaType mt;
    EXPECT_EQ(pin->GetMediaType(0, &mt), E_FAIL) << "no format yet";
    ASSERT_EQ(source->SetAudioFormat(48000, 2, 16), S_OK);
    EXPECT_EQ(pin->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(pin->GetMediaType(-1, &mt), E_INVALIDARG);
    ASSERT_EQ(pin->GetMediaType(0, &mt), S_OK);

    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.bTemporalCompression, FALSE);
    ASSERT_EQ(mt.cbFormat, 18u);
    WAVEFORMATEX format;
    std::memcpy(&format, mt.pbFormat, sizeof format);
    // Tag 1 is PCM. The block align is 2 channels times 16 bits over 8, which is 4 bytes, and the
    // average rate is 48000 × 4 = 192000. A cbSize of 0 matches the 18-byte format block.
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 48000u);
    EXPECT_EQ(format.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 0);
}

// SignalEndOfStream succeeds even before the pin is made. The first GetPin(0) makes the only pin
// and later calls return the same pointer, and a flood quality notice is accepted with S_OK.
TEST_F(AudioPushSourceTest, OnePinNamedOutputMadeOnFirstUse) {
    ComPtr<AudioPushSource> source(new AudioPushSource());
    EXPECT_EQ(source->SignalEndOfStream(), S_OK) << "before the pin exists";
    EXPECT_EQ(source->GetPinCount(), 1);
    CBasePin* pin = source->GetPin(0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(source->GetPin(0), pin);
    EXPECT_EQ(source->GetPin(1), nullptr);
    EXPECT_EQ(pin->Name(), u"Output");
    EXPECT_EQ(pin->Direction(), PINDIR_OUTPUT);
    EXPECT_EQ(pin->Notify(source.Get(), Quality{Flood, 900, 0, 0}), S_OK);
}

// Two buffers of 192000 bytes, each holding the format's average bytes per second.
TEST_F(AudioPushSourceTest, BuffersAreTwoSecondsWorth) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    const ALLOCATOR_PROPERTIES props = rig.AgreedProperties();
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, 192000);
}

// Times grow by 5208 units per byte. The 6400-byte block spans 6400 × 5208 = 33331200, and the
// remaining 185600 bytes end at 192000 × 5208 = 999936000, which is also the running time. Each
// block goes out as one sample, and every sample is a sync point.
TEST_F(AudioPushSourceTest, BlocksAreStampedAtFixedTimePerByte) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    const auto first = PatternBytes(6400, 1);
    ASSERT_EQ(rig.source->DeliverSamples(6400, first.data()), S_OK);
    const auto rest = PatternBytes(192000 - 6400, 2);
    ASSERT_EQ(rig.source->DeliverSamples(192000 - 6400, rest.data()), S_OK);
    EXPECT_EQ(rig.source->GetRunningTime(), 999936000);

    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 33331200);
    EXPECT_EQ(samples[0].bytes, first);
    EXPECT_EQ(samples[1].start, 33331200);
    EXPECT_EQ(samples[1].stop, 999936000);
    EXPECT_EQ(samples[1].bytes, rest);
    EXPECT_TRUE(samples[0].syncPoint);
    EXPECT_TRUE(samples[1].syncPoint);
}

// The 400 bytes end at 400 × 5208 = 2083200. The empty block then becomes a sample with no bytes
// that starts and stops there, so the clock does not move.
TEST_F(AudioPushSourceTest, EmptyBlockIsAnEmptySampleOfNoDuration) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    const auto block = PatternBytes(400, 1);
    ASSERT_EQ(rig.source->DeliverSamples(400, block.data()), S_OK);
    ASSERT_EQ(rig.source->DeliverSamples(0, block.data()), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(samples[1].bytes.empty());
    EXPECT_EQ(samples[1].start, 2083200);
    EXPECT_EQ(samples[1].stop, 2083200);
    EXPECT_TRUE(samples[1].syncPoint);
}

// The 400000 bytes exceed one 192000-byte buffer, so they go out as pieces of 192000, 192000 and
// 16000 bytes, back to back in time. The last piece ends at 400000 × 5208 = 2083200000.
TEST_F(AudioPushSourceTest, BlockLongerThanOneSampleIsSpreadWithoutLoss) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    const auto block = PatternBytes(400000, 7);
    ASSERT_EQ(rig.source->DeliverSamples(400000, block.data()), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].bytes.size(), 192000u);
    EXPECT_EQ(samples[1].bytes.size(), 192000u);
    EXPECT_EQ(samples[2].bytes.size(), 16000u);
    std::vector<std::uint8_t> joined;
    for (const auto& s : samples)
        joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(joined, block);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[1].start, samples[0].stop);
    EXPECT_EQ(samples[2].start, samples[1].stop);
    EXPECT_EQ(samples[2].stop, 2083200000);
    EXPECT_EQ(rig.source->GetRunningTime(), 2083200000);
}

// A negative count is refused before any sample is sent or the clock moves.
TEST_F(AudioPushSourceTest, NegativeCountIsRefused) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    const auto block = PatternBytes(4, 1);
    EXPECT_EQ(rig.source->DeliverSamples(-4, block.data()), E_INVALIDARG);
    EXPECT_EQ(rig.source->GetRunningTime(), 0);
    EXPECT_TRUE(rig.sink->Samples().empty());
}

// Once connected but not yet running, deliveries are refused with E_INVALIDARG, empty ones
// included. After Run, one 400-byte block goes out and the clock reaches 2083200. After Stop,
// deliveries are refused again and the clock keeps its value.
TEST_F(AudioPushSourceTest, StoppedSourceRefusesEvenEmptyBlocks) {
    AudioRig rig(AudioSink());
    ASSERT_EQ(rig.source->SetAudioFormat(48000, 2, 16), S_OK);
    ASSERT_EQ(rig.Connect(), S_OK);
    const auto block = PatternBytes(400, 1);
    EXPECT_EQ(rig.source->DeliverSamples(400, block.data()), E_INVALIDARG);
    EXPECT_EQ(rig.source->DeliverSamples(0, block.data()), E_INVALIDARG);
    EXPECT_EQ(rig.source->GetRunningTime(), 0);

    ASSERT_EQ(rig.Run(), S_OK);
    ASSERT_EQ(rig.source->DeliverSamples(400, block.data()), S_OK);
    ASSERT_EQ(rig.Stop(), S_OK);
    EXPECT_EQ(rig.source->DeliverSamples(400, block.data()), E_INVALIDARG);
    EXPECT_EQ(rig.source->GetRunningTime(), 2083200);
    EXPECT_EQ(rig.sink->Samples().size(), 1u);
}

// The sink's Receive fails, and DeliverSamples returns that same status. The clock still advances
// by the whole block: 6400 × 5208 = 33331200.
TEST_F(AudioPushSourceTest, FailedReceiveStillAdvancesByTheWholeBlock) {
    RecordingSinkOptions options = AudioSink();
    options.receiveStatus = E_UNEXPECTED;
    AudioRig rig(std::move(options));
    StartRig(rig);
    const auto block = PatternBytes(6400, 1);
    EXPECT_EQ(rig.source->DeliverSamples(6400, block.data()), E_UNEXPECTED);
    EXPECT_EQ(rig.source->GetRunningTime(), 33331200);
    // A spread block that fails on its first piece still takes its whole span.
    const auto big = PatternBytes(200000, 1);
    EXPECT_EQ(rig.source->DeliverSamples(200000, big.data()), E_UNEXPECTED);
    EXPECT_EQ(rig.source->GetRunningTime(), 33331200 + 200000LL * 5208);
}

// The end-of-stream notice reaches the connected sink exactly once.
TEST_F(AudioPushSourceTest, EndOfStreamReachesTheSink) {
    AudioRig rig(AudioSink());
    StartRig(rig);
    EXPECT_EQ(rig.source->SignalEndOfStream(), S_OK);
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);
}

// The sink offers its own allocator, capped at 1000 bytes. The agreed buffer size is still 192000.
// Called directly, DecideBufferSize on an allocator that grants 191999 bytes, one short of 192000,
// fails with E_FAIL.
TEST_F(AudioPushSourceTest, AllocatorGrantingLessIsRefusedAndOursIsUsed) {
    RecordingSinkOptions options = AudioSink();
    options.allocatorMode = SinkAllocatorMode::OfferOwnCapped;
    options.capBufferBytes = 1000;
    AudioRig rig(std::move(options));
    StartRig(rig);
    EXPECT_EQ(rig.AgreedProperties().cbBuffer, 192000);

    auto* pin = static_cast<CBaseOutputPin*>(rig.source->GetPin(0));
    ComPtr<CappedAllocator> stingy(new CappedAllocator(191999));
    ALLOCATOR_PROPERTIES request{1, 1, 1, 0};
    EXPECT_EQ(pin->DecideBufferSize(stingy.Get(), &request), E_FAIL);
}

// Once the rig is gone, no RecordingSink is alive and the source holds a single reference, the one
// in kept. So the graph, the pin and the sink have released theirs.
TEST_F(AudioPushSourceTest, TeardownReleasesEveryReference) {
    ComPtr<AudioPushSource> kept;
    {
        AudioRig rig(AudioSink());
        StartRig(rig);
        const auto block = PatternBytes(64, 1);
        ASSERT_EQ(rig.source->DeliverSamples(64, block.data()), S_OK);
        ASSERT_EQ(rig.Stop(), S_OK);
        kept = rig.source;
    }
    EXPECT_EQ(RecordingSink::LiveCount(), 0);
    EXPECT_EQ(testsupport::RefCount(kept), 1u);
}

// Blocks whose size is not whole sample frames: only the whole frames go out, and the clock
// counts only them. With odd-sized buffers each piece of a spread block is whole frames too.
struct PartialFrameCase {
    const char* name;
    std::size_t wholeBytes;  // whole 4-byte sample frames at the front of the block
    std::size_t tailBytes;   // the partial frame after them
    bool oddBuffers;         // the sink asks for a prefix that leaves buffers of 192005 bytes
};

void PrintTo(const PartialFrameCase& c, std::ostream* os) {
    *os << c.name;
}

class PartialFrameTest : public AudioPushSourceTest,
                         public ::testing::WithParamInterface<PartialFrameCase> {};

// Each row delivers whole frames followed by a partial one. Only the whole frames may reach the
// sink, and the clock and the next block's start must count only them.
TEST_P(PartialFrameTest, OnlyWholeSampleFramesAreDelivered) {
    const PartialFrameCase& c = GetParam();
    RecordingSinkOptions options = AudioSink();
    if (c.oddBuffers) {
        options.hasRequirements = true;
        // The fields are cBuffers, cbBuffer, cbAlign and cbPrefix, so this asks for 8-byte
        // alignment and a 3-byte prefix. The assert below checks that the agreed size is one more
        // than a multiple of 4.
        options.requirements = ALLOCATOR_PROPERTIES{0, 0, 8, 3};
    }
    AudioRig rig(std::move(options));
    StartRig(rig);
    if (c.oddBuffers) {
        ASSERT_EQ(rig.AgreedProperties().cbBuffer % 4, 1);
    }

    const std::vector<std::uint8_t> whole = PatternBytes(c.wholeBytes, 3);
    std::vector<std::uint8_t> block = whole;
    for (std::size_t i = 0; i < c.tailBytes; ++i)
        block.push_back(static_cast<std::uint8_t>(0xA1 + i));
    ASSERT_EQ(rig.source->DeliverSamples(static_cast<std::int32_t>(block.size()), block.data()),
              S_OK);
    // For example, ThreeBytesOver delivers 4003 bytes, and the clock must read 4000 × 5208 =
    // 20832000.
    const std::int64_t wholeSpan = static_cast<std::int64_t>(c.wholeBytes) * 5208;
    EXPECT_EQ(rig.source->GetRunningTime(), wholeSpan);

    const auto samples = rig.sink->Samples();
    ASSERT_FALSE(samples.empty());
    std::vector<std::uint8_t> joined;
    REFERENCE_TIME at = 0;
    // Each sample must hold whole frames, start where the previous one stopped and last 5208 units
    // per byte. Joined, the samples must equal the whole frames with the tail dropped. With
    // 192005-byte buffers a piece can carry at most 192004 bytes.
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.bytes.size() % 4, 0u) << "a sample splits a sample frame";
        EXPECT_EQ(sample.start, at);
        EXPECT_EQ(sample.stop - sample.start,
                  static_cast<std::int64_t>(sample.bytes.size()) * 5208);
        at = sample.stop;
        joined.insert(joined.end(), sample.bytes.begin(), sample.bytes.end());
    }
    EXPECT_EQ(joined, whole);

    // The next block starts where the whole frames ended.
    const auto next = PatternBytes(400, 9);
    ASSERT_EQ(rig.source->DeliverSamples(400, next.data()), S_OK);
    const auto after = rig.sink->Samples();
    ASSERT_EQ(after.size(), samples.size() + 1);
    EXPECT_EQ(after.back().start, wholeSpan);
    EXPECT_EQ(after.back().bytes, next);
}

// In NoWholeFrame the block is only the 3 tail bytes. At least one sample still arrives; it must
// be empty with no duration, and the clock stays at 0.
INSTANTIATE_TEST_SUITE_P(
    Blocks, PartialFrameTest,
    ::testing::Values(
        PartialFrameCase{
            .name = "ThreeBytesOver", .wholeBytes = 4000, .tailBytes = 3, .oddBuffers = false},
        PartialFrameCase{
            .name = "OneByteOver", .wholeBytes = 6400, .tailBytes = 1, .oddBuffers = false},
        PartialFrameCase{
            .name = "NoWholeFrame", .wholeBytes = 0, .tailBytes = 3, .oddBuffers = false},
        PartialFrameCase{.name = "SpreadOverOddBuffers",
                         .wholeBytes = 400000,
                         .tailBytes = 2,
                         .oddBuffers = true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
