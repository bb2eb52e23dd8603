// SPDX-License-Identifier: Apache-2.0
// QT Mux inside a real graph: the push sources feed it, the graph runs and stops it, and the
// movie on disk is read back.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "MovieCheck.h"
#include "MovieFixture.h"
#include "platform/dshow/Streams.h"
#include "platform/mux/quicktime/QuickTimeClass.h"
#include "platform/mux/quicktime/QuickTimeMux.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"
#include "sources/AudioPushSource.h"
#include "sources/VideoPushSource.h"
#include "support/atoms/StrictAtomReader.h"
#include "support/common/TempDir.h"
#include "support/graph/ClassOverrides.h"

using moviefixture::KeyPattern;
using moviefixture::ScratchDir;

namespace {

// The source's frame size; the round-trip test expects these same values back as the movie's width
// and height.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Converts UTF-8 to UTF-16. The lead byte sets how many continuation bytes follow: 3 from 0xF0, 2
// from 0xE0, 1 from 0xC0, else none. Continuation bytes are not checked, so the input must be
// well-formed. Example: "é" is 0xC3 0xA9, so extra is 1, code starts as 0xC3 & 0x1F = 3, then (3
// << 6) | 0x29 = 0xE9.
std::u16string Utf16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t code = c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra > 0)
            code = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) |
                   (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

// The input pins of a filter in enumeration order.
std::vector<ComPtr<IPin>> InputPins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pinList;
    // A failed enumeration yields an empty list, so callers' size assertions report it rather than
    // crashing.
    if (FAILED(filter->EnumPins(&pinList)))
        return pins;
    ComPtr<IPin> pin;
    // Next fills the same ComPtr with one pin per call and returns S_FALSE at the end; output pins
    // are skipped.
    while (pinList->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT)
            pins.push_back(pin);
    }
    return pins;
}

// Returns the pin's name, or an empty string when the query fails.
std::u16string PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)))
        return u"";
    // QueryPinInfo hands back an added reference on the owning filter; releasing it leaves the
    // filter's count where it was.
    if (info.pFilter)
        info.pFilter->Release();
    return info.achName;
}

// Each test gets COM initialised and the graph and QuickTime classes registered; tests that use
// Build get the graph, sources and mux in its members.
class QuickTimeGraph : public testing::Test {
  protected:
    void SetUp() override {
        // GE 0 accepts S_FALSE as well, which COM returns when the thread was already initialised.
        ASSERT_GE(CoInitialize(nullptr), 0);
        RegisterMediaGraphClasses();
        RegisterQuickTimeClass();
    }
    void TearDown() override {
        // Every interface pointer is dropped before CoUninitialize, so no COM object outlives the
        // apartment.
        control_ = nullptr;
        mux_ = nullptr;
        video_ = nullptr;
        audio_ = nullptr;
        graph_ = nullptr;
        CoUninitialize();
    }

    // The graph the output chain builds: sources added, QT Mux created by its class id and
    // named, file name and mode set, video to the first input and audio to the second.
    void Build(const std::string& path, bool withVideo, bool withAudio, int numerator,
               int denominator) {
        // Order matters: the mux's file name is set before any connection. The second input only
        // exists once the first is connected, so pins are listed afresh after each Connect.
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&graph_)),
                  S_OK);
        if (withVideo) {
            auto* source = new VideoPushSource();
            video_ = ComPtr<IBaseFilter>(source);
            videoSource_ = source;
            source->SetVideoFormat(kWidth, kHeight, numerator, denominator);
            ASSERT_GE(graph_->AddFilter(video_.Get(), u"Var-Uroder Video"), 0);
        }
        if (withAudio) {
            auto* source = new AudioPushSource();
            audio_ = ComPtr<IBaseFilter>(source);
            audioSource_ = source;
            source->SetAudioFormat(48000, 2, 16);
            ASSERT_GE(graph_->AddFilter(audio_.Get(), u"Var-Uroder Audio"), 0);
        }
        ASSERT_EQ(CoCreateInstance(CLSID_QuickTimeMux, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&mux_)),
                  S_OK);
        ASSERT_GE(graph_->AddFilter(mux_.Get(), u"QT Mux"), 0);
        ComPtr<IFileSinkFilter2> sink;
        ASSERT_EQ(mux_.As(&sink), S_OK);
        const std::u16string name = Utf16(path);
        // S_OK is zero, so the OR of both results equals S_OK only when both calls returned S_OK.
        ASSERT_EQ(sink->SetFileName(name.c_str(), nullptr) | sink->SetMode(AM_FILE_OVERWRITE),
                  S_OK);
        if (withVideo) {
            auto inputs = InputPins(mux_.Get());
            ASSERT_GE(inputs.size(), 1u);
            ASSERT_EQ(graph_->Connect(videoSource_->GetPin(0), inputs[0].Get()), S_OK);
        }
        if (withAudio) {
            auto inputs = InputPins(mux_.Get());
            // Audio goes to input 1 after a video connection, and to input 0 when it is the only
            // stream.
            const std::size_t slot = withVideo ? 1 : 0;
            ASSERT_GT(inputs.size(), slot);
            ASSERT_EQ(graph_->Connect(audioSource_->GetPin(0), inputs[slot].Get()), S_OK);
        }
        ASSERT_EQ(graph_.As(&control_), S_OK);
    }

    testsupport::ClassOverrides classes_;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IBaseFilter> mux_;
    ComPtr<IBaseFilter> video_;
    ComPtr<IBaseFilter> audio_;
    // Non-owning aliases of video_ and audio_, kept for the sources' own calls (format, delivery,
    // end of stream).
    VideoPushSource* videoSource_ = nullptr;
    AudioPushSource* audioSource_ = nullptr;
};

// numerator and denominator are what the video source is given. timescale, sampleDelta and
// rFrameRate are what the movie must record. Example: Pal25 gives 25/1 and expects timescale 1000
// with delta 40, since 1000 / 40 = 25.
struct GraphCase {
    const char* name;
    const char* fileName;
    int numerator;
    int denominator;
    std::uint32_t timescale;
    std::uint32_t sampleDelta;
    const char* rFrameRate;
    bool video;
    bool audio;
    KeyPattern keys;
    bool wideLayout;
};

class QuickTimeGraphRoundTrip : public QuickTimeGraph,
                                public testing::WithParamInterface<GraphCase> {};

// Builds the graph and pushes 36 video frames and audio blocks, alternating. It then ends both
// streams, checks that no file exists before Stop and that exactly the target exists after it, and
// reads the movie back.
TEST_P(QuickTimeGraphRoundTrip, WritesWhatTheSourcesPushed) {
    const GraphCase& c = GetParam();
    ScratchDir dir;
    const std::string path = dir.File(c.fileName);
    // The override is installed before Build so that Build's CoCreateInstance of the mux class id
    // gets the forced 64-bit layout.
    if (c.wideLayout) {
        // The registry's QT Mux writes 64-bit offsets from the start, as past 4 GiB.
        classes_.Use(CLSID_QuickTimeMux, [](REFIID iid, void** ppv) {
            return QuickTimeMux::CreateWithLayout({.force64Bit = true}, iid, ppv);
        });
    }
    ASSERT_NO_FATAL_FAILURE(Build(path, c.video, c.audio, c.numerator, c.denominator));

    ExpectedMovie expected;
    expected.hasVideo = c.video;
    expected.hasAudio = c.audio;
    expected.width = kWidth;
    expected.height = kHeight;
    expected.timescale = c.timescale;
    expected.sampleDelta = c.sampleDelta;
    expected.rFrameRate = c.rFrameRate;
    expected.wideLayout = c.wideLayout;
    constexpr int kFrames = 36;
    if (c.video)
        expected.frames = moviefixture::MakeFrames(kFrames, c.keys, 21);
    if (c.audio) {
        std::vector<std::size_t> sizes;
        for (int i = 0; i < kFrames; ++i)
            sizes.push_back(i % 5 == 4 ? 6408 : 6404);
        expected.audioBlocks = moviefixture::MakeAudioBlocks(sizes, 23);
    }

    // The graph must be running before any sample is delivered.
    ASSERT_EQ(control_->Run(), S_OK);
    for (int i = 0; i < kFrames; ++i) {
        if (c.video) {
            const auto& frame = expected.frames[static_cast<std::size_t>(i)];
            ASSERT_EQ(
                videoSource_->DeliverFrame(
                    frame.bytes.data(), static_cast<std::int32_t>(frame.bytes.size()), frame.key),
                S_OK);
        }
        if (c.audio) {
            const auto& block = expected.audioBlocks[static_cast<std::size_t>(i)];
            ASSERT_EQ(
                audioSource_->DeliverSamples(static_cast<std::int32_t>(block.size()), block.data()),
                S_OK);
        }
    }
    if (c.video)
        videoSource_->SignalEndOfStream();
    if (c.audio)
        audioSource_->SignalEndOfStream();
    // The movie must not be visible at its path while the graph is still running.
    EXPECT_FALSE(moviefixture::Exists(path)) << "the target appears only when stopped";
    ASSERT_EQ(control_->Stop(), S_OK);
    // The scratch directory holds only the target afterwards, so no side files are left behind.
    EXPECT_EQ(dir.List(), std::vector<std::string>{c.fileName});
    ASSERT_NO_FATAL_FAILURE(CheckMovie(path, expected));
}

// AudioOnly has zero rates and an empty rFrameRate because it has no video track. Example:
// ThousandthsAboveAHundredFps offers 150002/1000, which reduces to 75001/500, hence timescale
// 75001 and delta 500. BesideATelevisionRate's 24975/1000 is 999/40, recorded as 1998/80; Tenth's
// 100/1000 is 1/10.
INSTANTIATE_TEST_SUITE_P(
    Streams, QuickTimeGraphRoundTrip,
    testing::Values(
        GraphCase{"Ntsc30MixedKeys", "ntsc.mov", 30000, 1001, 30000, 1001, "30000/1001", true, true,
                  KeyPattern::EveryTwelfth, false},
        GraphCase{"Film24AllKeysUnicodeName", "film-24-\xC3\xA9t\xC3\xA9.mov", 24000, 1001, 24000,
                  1001, "24000/1001", true, true, KeyPattern::AllKey, false},
        GraphCase{"Pal25MixedKeys", "pal.mov", 25, 1, 1000, 40, "25/1", true, true,
                  KeyPattern::EveryTwelfth, false},
        GraphCase{"VideoOnly", "video.mov", 30000, 1001, 30000, 1001, "30000/1001", true, false,
                  KeyPattern::EveryTwelfth, false},
        GraphCase{"AudioOnly", "audio.mov", 0, 0, 0, 0, "", false, true, KeyPattern::AllKey, false},
        GraphCase{"Wide64BitLayout", "wide.mov", 30000, 1001, 30000, 1001, "30000/1001", true, true,
                  KeyPattern::EveryTwelfth, true},
        // Rates whose 100-ns frame time names a neighbouring rate: the source's exact pair wins.
        GraphCase{"ThousandthsAboveAHundredFps", "fast.mov", 150002, 1000, 75001, 500, "75001/500",
                  true, true, KeyPattern::EveryTwelfth, false},
        GraphCase{"ThousandthsBesideATelevisionRate", "beside.mov", 24975, 1000, 1998, 80, "999/40",
                  true, true, KeyPattern::EveryTwelfth, false},
        GraphCase{"TenthOfAFramePerSecond", "tenth.mov", 100, 1000, 1000, 10000, "1/10", true,
                  false, KeyPattern::AllKey, false}),
    [](const testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

// Builds the graph by hand instead of with Build, to watch the mux's inputs. It starts with one
// input, and each accepted connection adds the next numbered input while a refused one adds none.
TEST_F(QuickTimeGraph, ListsAFurtherInputAfterEachConnection) {
    ScratchDir dir;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_)),
        S_OK);
    ASSERT_EQ(
        CoCreateInstance(CLSID_QuickTimeMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux_)),
        S_OK);
    ASSERT_GE(graph_->AddFilter(mux_.Get(), u"QT Mux"), 0);
    auto inputs = InputPins(mux_.Get());
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(PinName(inputs[0].Get()), u"Input 01");

    auto* video = new VideoPushSource();
    video_ = ComPtr<IBaseFilter>(video);
    video->SetVideoFormat(kWidth, kHeight, 30000, 1001);
    ASSERT_GE(graph_->AddFilter(video_.Get(), u"Var-Uroder Video"), 0);
    ASSERT_EQ(graph_->Connect(video->GetPin(0), inputs[0].Get()), S_OK);
    inputs = InputPins(mux_.Get());
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(PinName(inputs[1].Get()), u"Input 02");

    // The movie holds one video track: a second video stream is refused.
    auto* secondVideo = new VideoPushSource();
    ComPtr<IBaseFilter> secondVideoFilter(secondVideo);
    secondVideo->SetVideoFormat(kWidth, kHeight, 25, 1);
    ASSERT_GE(graph_->AddFilter(secondVideoFilter.Get(), u"Second Video"), 0);
    // The refused connection must not add an input, so the count stays at 2 and input 02 is free
    // for audio.
    EXPECT_LT(graph_->Connect(secondVideo->GetPin(0), inputs[1].Get()), 0);
    EXPECT_EQ(InputPins(mux_.Get()).size(), 2u);

    auto* audio = new AudioPushSource();
    audio_ = ComPtr<IBaseFilter>(audio);
    audio->SetAudioFormat(48000, 2, 16);
    ASSERT_GE(graph_->AddFilter(audio_.Get(), u"Var-Uroder Audio"), 0);
    ASSERT_EQ(graph_->Connect(audio->GetPin(0), inputs[1].Get()), S_OK);
    inputs = InputPins(mux_.Get());
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(PinName(inputs[2].Get()), u"Input 03");
    // No output pin: the multiplexer writes the file itself.
    ComPtr<IEnumPins> pinList;
    ASSERT_EQ(mux_->EnumPins(&pinList), S_OK);
    ComPtr<IPin> pin;
    int pinCount = 0;
    // Counts pins of both directions; a total equal to the three inputs shows there is no output
    // pin.
    while (pinList->Next(1, &pin, nullptr) == S_OK)
        ++pinCount;
    EXPECT_EQ(pinCount, 3);
}

// A run that only sees end of stream, with no samples, must leave the scratch directory empty.
TEST_F(QuickTimeGraph, RunWithoutSamplesCreatesNoFile) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Build(dir.File("empty.mov"), true, true, 30000, 1001));
    ASSERT_EQ(control_->Run(), S_OK);
    videoSource_->SignalEndOfStream();
    audioSource_->SignalEndOfStream();
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_TRUE(dir.List().empty());
}

TEST_F(QuickTimeGraph, FileSinkSettings) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(Build(dir.File("settings.mov"), true, false, 25, 1));
    ComPtr<IFileSinkFilter2> sink;
    ASSERT_EQ(mux_.As(&sink), S_OK);
    // An unsupported mode is refused and the overwrite mode set by Build stays in force.
    EXPECT_EQ(sink->SetMode(0x2), E_INVALIDARG);
    DWORD mode = 0;
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, AM_FILE_OVERWRITE);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    // GetCurFile returns the name Build set, in memory the caller frees with CoTaskMemFree.
    EXPECT_EQ(std::u16string(name), Utf16(dir.File("settings.mov")));
    CoTaskMemFree(name);
    // 0xD800 is a high surrogate followed by '.', not by a low surrogate, so the name is refused.
    const char16_t unpaired[] = {u'a', 0xD800, u'.', u'm', u'o', u'v', 0};
    EXPECT_LT(sink->SetFileName(unpaired, nullptr), 0);
    ASSERT_EQ(control_->Run(), S_OK);
    // The file name cannot change while the graph runs.
    EXPECT_EQ(sink->SetFileName(u"other.mov", nullptr), VFW_E_NOT_STOPPED);
    EXPECT_EQ(control_->Stop(), S_OK);
}

// A failure while writing reaches the delivering source at once and IMediaControl::Stop at
// the end; nothing is left at the target.
TEST_F(QuickTimeGraph, WriteFailureReachesStop) {
    ScratchDir dir;
    // The "missing" directory does not exist, so opening the file fails with ENOENT on the first
    // delivery.
    const std::string path = dir.File("missing/movie.mov");
    ASSERT_NO_FATAL_FAILURE(Build(path, true, false, 30000, 1001));
    ASSERT_EQ(control_->Run(), S_OK);
    const auto frames = moviefixture::MakeFrames(2, KeyPattern::AllKey, 4);
    EXPECT_EQ(videoSource_->DeliverFrame(frames[0].bytes.data(),
                                         static_cast<std::int32_t>(frames[0].bytes.size()), true),
              HResultFromErrno(ENOENT));
    videoSource_->SignalEndOfStream();
    // The error seen at delivery is reported again by Stop.
    EXPECT_EQ(control_->Stop(), HResultFromErrno(ENOENT));
    EXPECT_TRUE(dir.List().empty());
}

// A pre-existing file at the target must survive a run that fills the disk. Only the ENOSPC from
// Stop, its original length, and the absence of other entries in the mount are checked.
TEST_F(QuickTimeGraph, FullDiskKeepsTheEarlierFile) {
    testsupport::ScopedTmpfs small(256);
    if (!small.Available())
        GTEST_SKIP() << "needs root and a mountable tmpfs";
    const std::string mountPoint = small.Path().string();
    const std::string path = mountPoint + "/movie.mov";
    moviefixture::WriteAll(path, "earlier file");

    ASSERT_NO_FATAL_FAILURE(Build(path, true, true, 30000, 1001));
    ASSERT_EQ(control_->Run(), S_OK);
    const auto frames = moviefixture::MakeFrames(60, KeyPattern::EveryTwelfth, 8);
    const auto blocks = moviefixture::MakeAudioBlocks(std::vector<std::size_t>(60, 6404), 9);
    HRESULT delivered = S_OK;
    // Delivery stops at the first failure; audio for an index is sent only after that index's
    // video succeeded.
    for (std::size_t i = 0; i < frames.size() && SUCCEEDED(delivered); ++i) {
        delivered = videoSource_->DeliverFrame(frames[i].bytes.data(),
                                               static_cast<std::int32_t>(frames[i].bytes.size()),
                                               frames[i].key);
        if (SUCCEEDED(delivered))
            delivered = audioSource_->DeliverSamples(static_cast<std::int32_t>(blocks[i].size()),
                                                     blocks[i].data());
    }
    videoSource_->SignalEndOfStream();
    audioSource_->SignalEndOfStream();
    EXPECT_EQ(control_->Stop(), HResultFromErrno(ENOSPC));
    EXPECT_EQ(moviefixture::ReadAll(path).size(), std::string("earlier file").size());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"movie.mov"});
}

}  // namespace
