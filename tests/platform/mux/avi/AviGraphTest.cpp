// SPDX-License-Identifier: Apache-2.0
// The real chain: push sources -> AVI Mux -> File Writer, created through the class registry
// and run by the filter graph manager, read back by every reader we have.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dshow/Streams.h"
#include "platform/mux/avi/AviClasses.h"
#include "platform/mux/avi/AviMux.h"
#include "platform/mux/avi/AviTestStreams.h"
#include "sources/AudioPushSource.h"
#include "sources/VideoPushSource.h"
#include "support/common/TempDir.h"
#include "support/graph/ClassOverrides.h"

namespace {

using avitest::AviCase;
using avitest::PushedChunk;

// Each char16_t takes one byte unchanged, so only ASCII survives. The commit test therefore
// appends its non-ASCII name as UTF-16 itself.
std::u16string Wide(const std::string& utf8) {
    // Test paths are ASCII.
    return std::u16string(utf8.begin(), utf8.end());
}

// The nth pin of a direction, by enumeration order.
ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION wanted, int nth) {
    // Only pins of the wanted direction are counted: nth-- == 0 is true on match number nth + 1.
    // It returns null when the filter has fewer such pins or enumeration fails, and callers pass
    // that result straight on.
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted && nth-- == 0)
            return pin;
    }
    return nullptr;
}

std::vector<std::u16string> PinNames(IBaseFilter* filter) {
    std::vector<std::u16string> names;
    ComPtr<IEnumPins> pins;
    EXPECT_EQ(filter->EnumPins(&pins), S_OK);
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_INFO info;
        EXPECT_EQ(pin->QueryPinInfo(&info), S_OK);
        // QueryPinInfo adds a reference to the owning filter, which has to be released here.
        info.pFilter->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

class AviGraph : public testing::Test {
  protected:
    // COM is initialised for each test, and the media-graph and AVI classes are registered so that
    // CoCreateInstance can find the filter graph, AVI Mux and File Writer classes.
    void SetUp() override {
        CoInitialize(nullptr);
        RegisterMediaGraphClasses();
        RegisterAviClasses();
    }
    void TearDown() override { CoUninitialize(); }

    // AVI Mux instances made from now on in this test start a new RIFF after `bytes`.
    void SplitRiffsAt(std::uint64_t bytes) {
        // The override only affects instances created afterwards, so it must be installed before
        // Run creates the mux.
        classes_.Use(CLSID_AviDest, [bytes](REFIID iid, void** ppv) {
            return AviMux::CreateWithRiffThreshold(bytes, iid, ppv);
        });
    }

    testsupport::ClassOverrides classes_;

    // Each field records where a run failed. The tests then check which step the failure reached,
    // and that it carried on from delivery to Stop.
    struct Outcome {
        HRESULT build = S_OK;          // creating and connecting the chain
        HRESULT firstDelivery = S_OK;  // the first failed delivery, if any
        HRESULT stop = S_OK;           // IMediaControl::Stop
    };

    // Builds the chain for the case, pushes the chunks, ends both streams and stops.
    // With twoThreads the video and the audio are pushed from threads of their own, at once.
    Outcome Run(const std::string& path, const AviCase& c, const std::vector<PushedChunk>& chunks,
                bool twoThreads = false) {
        Outcome out;
        ComPtr<IGraphBuilder> graph;
        out.build = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&graph));
        if (FAILED(out.build))
            return out;
        // An empty expectedRate makes sscanf match nothing, leaving 25/1 as the video source's
        // rate.
        int num = 25, den = 1;
        std::sscanf(c.expectedRate, "%d/%d", &num, &den);
        // The ComPtr holds the filter's reference, while the raw pointer is kept for the
        // source-specific calls. Both sources are created even when the case adds only one of them
        // to the graph.
        auto* video = new VideoPushSource();
        ComPtr<IBaseFilter> videoFilter(video);
        video->SetVideoFormat(avitest::kWidth, avitest::kHeight, num, den);
        auto* audio = new AudioPushSource();
        ComPtr<IBaseFilter> audioFilter(audio);
        audio->SetAudioFormat(48000, 2, 16);
        if (c.video)
            graph->AddFilter(videoFilter.Get(), u"Var-Uroder Video");
        if (c.audio)
            graph->AddFilter(audioFilter.Get(), u"Var-Uroder Audio");

        ComPtr<IBaseFilter> mux, writer;
        ComPtr<IFileSinkFilter2> sink;
        // The || chain stops at the first failed step, leaving that step's HRESULT in out.build.
        if (FAILED(out.build = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_PPV_ARGS(&mux))) ||
            FAILED(out.build = graph->AddFilter(mux.Get(), u"AVI Mux")) ||
            FAILED(out.build = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_PPV_ARGS(&writer))) ||
            FAILED(out.build = graph->AddFilter(writer.Get(), u"File Writer")) ||
            FAILED(out.build = writer.As(&sink)) ||
            FAILED(out.build = sink->SetFileName(Wide(path).c_str(), nullptr) |
                               sink->SetMode(AM_FILE_OVERWRITE)))
            return out;
        // Only connected inputs use up a pin index. Video takes input 0 and audio takes the next
        // one, which exists only because the mux lists a further input after each connection; in
        // audio-only cases audio takes input 0.
        int input = 0;
        if (c.video &&
            FAILED(out.build = graph->Connect(FindPin(video, PINDIR_OUTPUT, 0).Get(),
                                              FindPin(mux.Get(), PINDIR_INPUT, input++).Get())))
            return out;
        if (c.audio &&
            FAILED(out.build = graph->Connect(FindPin(audio, PINDIR_OUTPUT, 0).Get(),
                                              FindPin(mux.Get(), PINDIR_INPUT, input++).Get())))
            return out;
        if (FAILED(out.build = graph->Connect(FindPin(mux.Get(), PINDIR_OUTPUT, 0).Get(),
                                              FindPin(writer.Get(), PINDIR_INPUT, 0).Get())))
            return out;

        ComPtr<IMediaControl> control;
        // The graph runs before anything is pushed, since the writer refuses data while stopped.
        if (FAILED(out.build = graph.As(&control)) || FAILED(out.build = control->Run()))
            return out;
        std::atomic<HRESULT> firstFailure{S_OK};
        // In one-thread mode wantVideo is ignored, and every chunk is delivered in MakeChunks
        // order to the source its video flag names.
        const auto push = [&](bool wantVideo) {
            for (const PushedChunk& p : chunks) {
                if (twoThreads && p.video != wantVideo)
                    continue;
                const auto size = static_cast<std::int32_t>(p.bytes.size());
                HRESULT hr = p.video ? video->DeliverFrame(p.bytes.data(), size, p.key)
                                     : audio->DeliverSamples(size, p.bytes.data());
                // none is reset on every chunk, because compare_exchange_strong overwrites it with
                // the stored value when it fails. Only the first failure across both threads is
                // kept.
                HRESULT none = S_OK;
                if (FAILED(hr))
                    firstFailure.compare_exchange_strong(none, hr);
            }
        };
        if (twoThreads) {
            std::thread videoThread(push, true);
            std::thread audioThread(push, false);
            videoThread.join();
            audioThread.join();
        } else {
            push(true);
        }
        out.firstDelivery = firstFailure.load();
        // Both ends of stream are signalled even for a source that was never added. Stop then
        // returns a write failure that happened during delivery, as the missing-directory test
        // shows.
        video->SignalEndOfStream();
        audio->SignalEndOfStream();
        out.stop = control->Stop();
        return out;
    }
};

class AviGraphRoundTrip : public AviGraph, public testing::WithParamInterface<AviCase> {};

TEST_P(AviGraphRoundTrip, PushedStreamsComeBackUnchanged) {
    const AviCase& c = GetParam();
    // The split size is set before Run so that the mux Run creates uses it.
    if (c.riffThreshold != 0)
        SplitRiffsAt(c.riffThreshold);
    const testsupport::TempDir scratch(std::string("graph-") + c.name);
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    const auto chunks = avitest::MakeChunks(c);
    const Outcome out = Run(path, c, chunks);
    ASSERT_EQ(out.build, S_OK);
    ASSERT_EQ(out.firstDelivery, S_OK);
    ASSERT_EQ(out.stop, S_OK);
    avitest::ExpectFileMatches(path, c, chunks);
    // One entry means only the target is left, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

constexpr std::uint64_t kSmallRiff = 256 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Cases, AviGraphRoundTrip,
    testing::Values(
        AviCase{"one_riff", true, true, 333667, "30000/1001", 90, 15, false, 0, false},
        AviCase{"several_riffs", true, true, 333667, "30000/1001", 400, 12, false, kSmallRiff,
                true},
        AviCase{"odd_sized_frames", true, true, 417083, "24000/1001", 50, 5, true, 0, false},
        AviCase{"audio_only", false, true, 400000, "25/1", 120, 1, false, 0, false},
        AviCase{"video_only", true, false, 400000, "25/1", 60, 1, false, 0, false},
        AviCase{"key_and_non_key_29969", true, true, 333678, "29969/1000", 40, 4, false, 0, false},
        AviCase{"all_key_frames_25", true, true, 400000, "25/1", 40, 1, true, 0, false},
        // Rates whose 100-ns frame time names a neighbouring rate: the source's exact pair wins.
        AviCase{"rate_150002_over_1000", true, true, 66666, "75001/500", 40, 4, false, 0, false},
        AviCase{"rate_24975_over_1000", true, true, 400400, "999/40", 30, 5, false, 0, false},
        AviCase{"rate_one_tenth", true, false, 100000000, "1/10", 5, 1, false, 0, false},
        // A connected pin that delivers nothing leaves no stream behind.
        AviCase{"audio_connected_without_samples", true, true, 333667, "30000/1001", 90, 15, false,
                0, false, true, false},
        AviCase{"video_connected_without_frames", true, true, 333667, "30000/1001", 90, 15, false,
                0, false, false},
        AviCase{"audio_leads_video", true, true, 333667, "30000/1001", 90, 15, false, 0, false,
                true, true, true}),
    [](const testing::TestParamInfo<AviCase>& info) { return std::string(info.param.name); });

TEST_F(AviGraph, VideoAndAudioPushedFromTwoThreadsAtOnce) {
    SplitRiffsAt(kSmallRiff);
    const testsupport::TempDir scratch("graph-two-threads");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    // Three hundred chunks with a 256 KiB split make several RIFFs, while both streams write at
    // the same time.
    const AviCase c{"x", true, true, 400000, "25/1", 300, 10, true, kSmallRiff, true};
    const auto chunks = avitest::MakeChunks(c);
    const Outcome out = Run(path, c, chunks, true);
    ASSERT_EQ(out.firstDelivery, S_OK);
    ASSERT_EQ(out.stop, S_OK);
    avitest::ExpectFileMatches(path, c, chunks);  // each stream in its own order
}

TEST_F(AviGraph, NoSampleWritesNothing) {
    const testsupport::TempDir scratch("graph-no-sample");
    const std::string dir = scratch.Path().string();
    const AviCase c{"x", true, true, 400000, "25/1", 0, 1, false, 0, false};
    const Outcome out = Run(dir + "/out.avi", c, {});
    EXPECT_EQ(out.build, S_OK);
    EXPECT_EQ(out.stop, S_OK);
    // With no sample delivered, not even an empty file is created.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AviGraph, ExistingFileIsReplacedOnSuccess) {
    const testsupport::TempDir scratch("graph-replace");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    std::ofstream(path) << "an older file";
    const AviCase c{"x", true, true, 400000, "25/1", 10, 1, false, 0, false};
    const auto chunks = avitest::MakeChunks(c);
    const Outcome out = Run(path, c, chunks);
    ASSERT_EQ(out.stop, S_OK);
    avitest::ExpectFileMatches(path, c, chunks);
}

TEST_F(AviGraph, MissingDirectoryFailsDeliveryAndStop) {
    const testsupport::TempDir scratch("graph-missing-dir");
    const std::string dir = scratch.Path().string();
    const AviCase c{"x", true, true, 400000, "25/1", 10, 1, false, 0, false};
    const Outcome out = Run(dir + "/absent/out.avi", c, avitest::MakeChunks(c));
    EXPECT_EQ(out.build, S_OK);
    // Building succeeded even though the directory is absent, so the path is first used when data
    // is written. That same error is what Stop returns.
    EXPECT_EQ(out.firstDelivery, HResultFromErrno(ENOENT));
    EXPECT_EQ(out.stop, HResultFromErrno(ENOENT));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
}

class AviGraphFullDisk : public AviGraph {
  protected:
    void SetUp() override {
        // The base SetUp runs first, so TearDown's CoUninitialize always has a matching
        // CoInitialize, even when the test is skipped.
        AviGraph::SetUp();
        if (!small_.Available())
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        dir_ = small_.Path().string();
    }
    testsupport::ScopedTmpfs small_{1024};
    std::string dir_;
};

TEST_F(AviGraphFullDisk, FailureReachesStopAndTheEarlierFileStays) {
    const std::string path = dir_ + "/out.avi";
    std::ofstream(path) << "an older file";
    // ~10 MiB: more than the write buffer, so a delivery meets the full disk.
    const AviCase c{"x", true, true, 400000, "25/1", 800, 1, false, 0, false};
    const Outcome out = Run(path, c, avitest::MakeChunks(c));
    EXPECT_EQ(out.build, S_OK);
    EXPECT_EQ(out.firstDelivery, HResultFromErrno(ENOSPC));
    EXPECT_EQ(out.stop, HResultFromErrno(ENOSPC));
    // The older text survives the failed run, and one entry shows that the partly written file is
    // gone.
    EXPECT_EQ(ReadText(path), "an older file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// --- The filters' own contracts. ---

TEST_F(AviGraph, MuxListsAFurtherInputAfterEachConnection) {
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)),
        S_OK);
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux)),
              S_OK);
    ASSERT_EQ(graph->AddFilter(mux.Get(), u"AVI Mux"), S_OK);
    // A fresh mux offers a single input before its output.
    EXPECT_EQ(PinNames(mux.Get()), (std::vector<std::u16string>{u"Input 01", u"AVI Out"}));

    auto* video = new VideoPushSource();
    ComPtr<IBaseFilter> videoFilter(video);
    video->SetVideoFormat(avitest::kWidth, avitest::kHeight, 25, 1);
    auto* audio = new AudioPushSource();
    ComPtr<IBaseFilter> audioFilter(audio);
    audio->SetAudioFormat(48000, 2, 16);
    graph->AddFilter(videoFilter.Get(), u"v");
    graph->AddFilter(audioFilter.Get(), u"a");
    ASSERT_EQ(graph->Connect(FindPin(video, PINDIR_OUTPUT, 0).Get(),
                             FindPin(mux.Get(), PINDIR_INPUT, 0).Get()),
              S_OK);
    // The connection added Input 02.
    EXPECT_EQ(PinNames(mux.Get()),
              (std::vector<std::u16string>{u"Input 01", u"Input 02", u"AVI Out"}));
    // Audio into the video's pin is refused; into the new one it is taken.
    EXPECT_NE(graph->Connect(FindPin(audio, PINDIR_OUTPUT, 0).Get(),
                             FindPin(mux.Get(), PINDIR_INPUT, 0).Get()),
              S_OK);
    ASSERT_EQ(graph->Connect(FindPin(audio, PINDIR_OUTPUT, 0).Get(),
                             FindPin(mux.Get(), PINDIR_INPUT, 1).Get()),
              S_OK);
    // Connecting audio added a third input, making three inputs plus the output.
    EXPECT_EQ(PinNames(mux.Get()).size(), 4u);
}

// The bitmap header is copied only if the block can hold it. In VIDEOINFOHEADER it starts at
// offset 48, so the 60-byte case gets none (48 + 40 > 60), while AvgTimePerFrame at offset 40
// still fits. That offset is shared by VIDEOINFOHEADER2, whose leading members are the same.
CMediaType VideoType(const GUID& formatType, ULONG formatBytes, REFERENCE_TIME frameTime) {
    CMediaType mt;
    mt.SetType(MEDIATYPE_Video);
    mt.SetSubtype(FourCCSubtype(MakeFourCC('A', 'B', 'C', 'D')));
    mt.SetFormatType(formatType);
    BYTE* block = mt.AllocFormatBuffer(formatBytes);
    const bool v2 = formatType == FORMAT_VideoInfo2;
    const auto bih = avitest::MakeBitmapInfoHeader(avitest::kWidth, avitest::kHeight);
    const std::size_t headerAt =
        v2 ? offsetof(VIDEOINFOHEADER2, bmiHeader) : offsetof(VIDEOINFOHEADER, bmiHeader);
    if (formatBytes >= headerAt + bih.size())
        std::memcpy(block + headerAt, bih.data(), bih.size());
    std::memcpy(block + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), &frameTime, sizeof frameTime);
    return mt;
}

CMediaType AudioType(const GUID& subtype, WORD formatTag) {
    CMediaType mt;
    mt.SetType(MEDIATYPE_Audio);
    mt.SetSubtype(subtype);
    mt.SetFormatType(FORMAT_WaveFormatEx);
    auto wfx = avitest::MakeWaveFormat();
    // Only the low byte of wFormatTag is set here, which holds both tags used, 1 and 0x55.
    wfx[0] = static_cast<BYTE>(formatTag);
    mt.SetFormat(wfx.data(), static_cast<ULONG>(wfx.size()));
    return mt;
}

struct TypeCase {
    const char* name;
    // This is a plain function pointer, so the captureless lambdas in the cases below convert to
    // it.
    CMediaType (*make)();
    HRESULT expected;
};

class AviMuxInputTypes : public AviGraph, public testing::WithParamInterface<TypeCase> {};

TEST_P(AviMuxInputTypes, QueryAccept) {
    ComPtr<IBaseFilter> mux;
    ASSERT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux)),
              S_OK);
    const CMediaType mt = GetParam().make();
    // QueryAccept is asked of the first input of a fresh, unconnected mux. A refused type gives
    // S_FALSE rather than an error.
    EXPECT_EQ(FindPin(mux.Get(), PINDIR_INPUT, 0)->QueryAccept(&mt), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviMuxInputTypes,
    testing::Values(
        TypeCase{"video_info_any_fourcc",
                 [] { return VideoType(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 400000); }, S_OK},
        TypeCase{"video_info2",
                 [] { return VideoType(FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 400000); },
                 S_OK},
        TypeCase{"video_without_frame_time",
                 [] { return VideoType(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 0); }, S_FALSE},
        TypeCase{"video_short_format_block", [] { return VideoType(FORMAT_VideoInfo, 60, 400000); },
                 S_FALSE},
        TypeCase{"pcm_audio", [] { return AudioType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM); }, S_OK},
        TypeCase{"non_pcm_subtype", [] { return AudioType(FourCCSubtype(0x55), 0x55); }, S_FALSE},
        TypeCase{"stream_type",
                 [] {
                     CMediaType mt;
                     mt.SetType(MEDIATYPE_Stream);
                     return mt;
                 },
                 S_FALSE}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST_F(AviGraph, InterleavingIsKeptInHundredNanosecondUnits) {
    ComPtr<IConfigInterleaving> config;
    ASSERT_EQ(CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&config)),
              S_OK);
    REFERENCE_TIME interleave = -1, preroll = -1;
    ASSERT_EQ(config->get_Interleaving(&interleave, &preroll), S_OK);
    // 10,000,000 units of 100 ns is one second. The values set below are 0.5 s and 0.2 s.
    EXPECT_EQ(interleave, 10000000);
    EXPECT_EQ(preroll, 0);
    interleave = 5000000;
    preroll = 2000000;
    ASSERT_EQ(config->put_Interleaving(&interleave, &preroll), S_OK);
    // Both values are zeroed before reading them back, so the ones returned must have come from
    // the mux.
    interleave = preroll = 0;
    ASSERT_EQ(config->get_Interleaving(&interleave, &preroll), S_OK);
    EXPECT_EQ(interleave, 5000000);
    EXPECT_EQ(preroll, 2000000);
    EXPECT_EQ(config->put_Interleaving(nullptr, &preroll), E_POINTER);
}

// The file writer on its own: bytes through the pin's IStream, no Commit, then Stop.
TEST_F(AviGraph, FileWriterStoppedWithoutCommitLeavesNoTrace) {
    const testsupport::TempDir scratch("writer-abandon");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.avi";
    std::ofstream(path) << "an older file";
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)),
        S_OK);
    ComPtr<IFileSinkFilter2> sink;
    ASSERT_EQ(writer.As(&sink), S_OK);
    ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(FindPin(writer.Get(), PINDIR_INPUT, 0).As(&stream), S_OK);
    ULONG written = 0;
    // A stopped writer refuses the write and creates nothing, as the entry count confirms.
    EXPECT_EQ(stream->Write("x", 1, &written), VFW_E_WRONG_STATE);  // stopped: refused
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    ASSERT_EQ(writer->Pause(), S_OK);
    // Pausing alone makes no visible entry beside the older file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // not yet
    ASSERT_EQ(stream->Write("new bytes", 9, &written), S_OK);
    EXPECT_EQ(written, 9u);
    // The file being written has no name, or a hidden one where it cannot be unnamed.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.avi" || name.rfind(".vorlin-", 0) == 0) << name;
    }
    ASSERT_EQ(writer->Stop(), S_OK);
    // Stopping without Commit discards the new bytes and leaves the older file intact.
    EXPECT_EQ(ReadText(path), "an older file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(AviGraph, FileWriterCommitWritesAtTheSeekPositions) {
    const testsupport::TempDir scratch("writer-commit");
    const std::string dir = scratch.Path().string();
    const std::string path = dir + "/out.bin";
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)),
        S_OK);
    ComPtr<IFileSinkFilter2> sink;
    ASSERT_EQ(writer.As(&sink), S_OK);
    // UTF-16 beyond ASCII becomes UTF-8 in the path.
    const std::u16string name = Wide(dir) + u"/\u00e9t\u00e9.bin";
    ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr), S_OK);
    ASSERT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
    // 0x8 is not an accepted mode.
    EXPECT_EQ(sink->SetMode(0x8), E_INVALIDARG);
    // A lone high surrogate has no low surrogate to pair with, so the name cannot become UTF-8.
    const char16_t lone[] = {u'a', 0xD800, 0};
    EXPECT_TRUE(FAILED(sink->SetFileName(lone, nullptr)));
    ComPtr<IStream> stream;
    ASSERT_EQ(FindPin(writer.Get(), PINDIR_INPUT, 0).As(&stream), S_OK);
    ASSERT_EQ(writer->Pause(), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write("abcdef", 6, &written), S_OK);
    LARGE_INTEGER move;
    move.QuadPart = 2;
    ULARGE_INTEGER at;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 2u);
    // Seeking to 2 and writing "XY" overwrites "cd", leaving "abXYef".
    ASSERT_EQ(stream->Write("XY", 2, &written), S_OK);
    move.QuadPart = -7;
    // From the end at 6, a move of -7 lands at -1, before the start.
    EXPECT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), E_INVALIDARG);
    move.QuadPart = 0;
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &at), S_OK);
    // A size of 6 shows that the overwrite did not extend the stream.
    EXPECT_EQ(at.QuadPart, 6u);
    ASSERT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(writer->Stop(), S_OK);
    // C3 A9 is the UTF-8 encoding of é, so this is the name that was passed as UTF-16.
    EXPECT_EQ(ReadText(dir + "/\xC3\xA9t\xC3\xA9.bin"), "abXYef");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

}  // namespace
