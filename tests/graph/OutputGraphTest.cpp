// SPDX-License-Identifier: Apache-2.0
// The output graph against stand-in multiplexers and file writer: registration, chain
// building, delivery, stop and teardown, including every failure path of the build.
#include "graph/OutputGraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/StandInFilters.h"
#include "platform/dshow/Streams.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"
#include "platform/win/TextConversion.h"
#include "support/common/TempDir.h"
#include "support/graph/ClassOverrides.h"
#include "support/graph/RefCount.h"

namespace {

// Converts to UTF-8 in a 1024-byte buffer. A null pointer, or a failed conversion such as text
// that does not fit with its terminator, gives "(none)".
std::string Narrow(const WCHAR* text) {
    char buffer[1024];
    if (!text ||
        WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) == 0)
        return "(none)";
    return buffer;
}

// Lists the names of the graph's filters in the order the enumerator returns them. A graph whose
// filters cannot be enumerated gives an empty list.
std::vector<std::string> FilterNames(IGraphBuilder* graph) {
    std::vector<std::string> names;
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)))
        return names;
    for (;;) {
        ComPtr<IBaseFilter> filter;
        // Next returns S_FALSE at the end of the list, so any result but S_OK ends the loop.
        if (filters->Next(1, &filter, nullptr) != S_OK)
            break;
        FILTER_INFO info{};
        if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
            names.push_back(Narrow(info.achName));
            // QueryFilterInfo hands back a counted reference to the graph in pGraph, which must be
            // released or the graph manager is kept alive.
            if (info.pGraph)
                info.pGraph->Release();
        }
    }
    return names;
}

// The named filter of the graph, or null.
ComPtr<IBaseFilter> FilterNamed(IGraphBuilder* graph, const char16_t* name) {
    ComPtr<IBaseFilter> filter;
    if (graph)
        (void)graph->FindFilterByName(name, &filter);
    return filter;
}

// The first pin of the named filter (a push source's one pin), or null.
ComPtr<IPin> FirstPinOf(IGraphBuilder* graph, const char16_t* name) {
    ComPtr<IBaseFilter> filter = FilterNamed(graph, name);
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (filter && SUCCEEDED(filter->EnumPins(&pins)))
        (void)pins->Next(1, &pin, nullptr);
    return pin;
}

// ConnectedTo returns S_OK only for a connected pin. A missing filter or pin counts as
// unconnected.
bool SourceConnected(IGraphBuilder* graph, const char16_t* name) {
    ComPtr<IPin> pin = FirstPinOf(graph, name);
    ComPtr<IPin> other;
    return pin && pin->ConnectedTo(&other) == S_OK;
}

// The graph manager's state; Stopped for no graph.
OAFilterState GraphState(IGraphBuilder* graph) {
    ComPtr<IMediaControl> control;
    OAFilterState state = State_Stopped;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_PPV_ARGS(&control))))
        (void)control->GetState(0, &state);
    return state;
}

// The names under which the output graph adds its two push sources. Lookups by name depend on
// these exact strings.
constexpr const char16_t* kVideo = u"Var-Uroder Video";
constexpr const char16_t* kAudio = u"Var-Uroder Audio";

// Bytes step by 7 from the seed and wrap modulo 256, so two blocks with different seeds differ.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

class OutputGraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        standin::Reset();
        standin::RegisterStandIns();
        overrides_.WatchGraphs();
    }

    // The graph manager the output graph holds, while it holds one.
    IGraphBuilder* Graph() const { return overrides_.LiveGraph(); }

    // Classes that fail for one test, and the graph managers watched; the registry is put
    // back after it.
    testsupport::ClassOverrides overrides_;

    // The output folder must exist when the path is set; nothing is written into it here.
    testsupport::ScopedWorkingDirectory cwd_{{"out"}};

    // A graph with the path set and both sources registered, ready for the first delivery.
    std::unique_ptr<OutputGraph> Registered(const char* path = "out/clip.avi") {
        // EXPECT is used rather than ASSERT because this function returns a value.
        auto graph = std::make_unique<OutputGraph>();
        EXPECT_EQ(graph->SetOutputFile(path, 1000), S_OK);
        EXPECT_EQ(graph->AddVideoSource(64, 32, 1001, 30000), S_OK);
        EXPECT_EQ(graph->AddAudioSource(48000, 2, 16), S_OK);
        return graph;
    }
};

TEST_F(OutputGraphTest, RegistrationAddsTwoUnconnectedSourcesToOneGraph) {
    OutputGraph graph;
    // No graph manager exists until the first source is registered.
    EXPECT_EQ(Graph(), nullptr);
    ASSERT_EQ(graph.AddVideoSource(1920, 1080, 1001, 30000), S_OK);
    IGraphBuilder* builder = Graph();
    ASSERT_NE(builder, nullptr);
    ASSERT_EQ(graph.AddAudioSource(48000, 2, 16), S_OK);
    EXPECT_EQ(Graph(), builder) << "the second registration reuses the graph";

    // Both sources are present in the order they were added, and neither is connected yet.
    EXPECT_EQ(FilterNames(builder),
              (std::vector<std::string>{"Var-Uroder Video", "Var-Uroder Audio"}));
    EXPECT_NE(FirstPinOf(builder, kVideo), nullptr);
    EXPECT_FALSE(SourceConnected(builder, kVideo));
    EXPECT_FALSE(SourceConnected(builder, kAudio));
    EXPECT_EQ(GraphState(builder), State_Stopped);
    // Registration alone creates no multiplexer or writer; the chain is built on the first
    // delivery.
    EXPECT_TRUE(standin::Events().empty()) << "nothing of the output chain exists yet";
}

TEST_F(OutputGraphTest, GraphManagerThatCannotBeCreatedFailsBothRegistrations) {
    const HRESULT refused = MakeHResult(0x80040154u);
    // Creation of the graph manager fails with this status, which both registrations must pass
    // back unchanged.
    overrides_.FailCreation(CLSID_FilterGraph, refused);
    OutputGraph graph;
    EXPECT_EQ(graph.AddVideoSource(64, 32, 1, 25), refused);
    EXPECT_EQ(graph.AddAudioSource(48000, 2, 16), refused);
    EXPECT_EQ(Graph(), nullptr);
    // Stopping with no graph manager succeeds and does nothing. Delivery fails because no source
    // was registered.
    EXPECT_EQ(graph.StopGraph(), S_OK);
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph.DeliverVideo(frame.data(), 10, true), E_FAIL) << "nothing to deliver to";
    EXPECT_TRUE(standin::Events().empty());
}

TEST_F(OutputGraphTest, PositiveAddFilterStatusIsReturnedAsIs) {
    // A success code other than S_OK from AddFilter is passed back as it is, not folded into S_OK.
    overrides_.AnswerAddFilter(u"Var-Uroder Video", S_FALSE);
    OutputGraph graph;
    EXPECT_EQ(graph.AddVideoSource(64, 32, 1, 25), S_FALSE);
    EXPECT_EQ(graph.AddAudioSource(48000, 2, 16), S_OK);
    // S_FALSE is 1, so the ORed result that callers compare with S_OK exposes it.
    EXPECT_NE(graph.AddVideoSource(64, 32, 1, 25) | graph.AddAudioSource(48000, 2, 16), S_OK);
}

// The chain must be built in this order. The multiplexer is created and its interleaving read,
// then set. The writer is created and given its file name and mode. Then video connects to input
// 0, audio to input 1, and the writer's input is connected. Only then does the graph run.
TEST_F(OutputGraphTest, FirstVideoDeliveryBuildsTheAviChainInOrderAndRuns) {
    auto graph = Registered("out/clip.avi");
    const auto frame = Bytes(300, 1);
    ASSERT_EQ(graph->DeliverVideo(frame.data(), 300, true), S_OK);
    EXPECT_EQ(GraphState(Graph()), State_Running);

    const std::vector<std::string> expected = {
        "AVI Mux created",
        "AVI Mux get_Interleaving",
        "AVI Mux put_Interleaving 10000000 1234567",
        "File Writer created",
        "File Writer SetFileName out/clip.avi",
        "File Writer SetMode 1",
        "AVI Mux input 0 connected",
        "AVI Mux input 1 connected",
        "File Writer input connected",
        "AVI Mux run",
    };
    EXPECT_EQ(standin::Events(), expected);
    EXPECT_EQ(FilterNames(Graph()),
              (std::vector<std::string>{"Var-Uroder Video", "Var-Uroder Audio", "AVI Mux",
                                        "File Writer"}));

    // The first frame reaches input 0 with start time 0.
    ASSERT_EQ(standin::Received().size(), 1u);
    EXPECT_EQ(standin::Received()[0].input, 0);
    EXPECT_EQ(standin::Received()[0].bytes, frame);
    EXPECT_EQ(standin::Received()[0].start, 0);
    EXPECT_EQ(standin::Received()[0].stop, 33366666);

    const auto block = Bytes(6400, 9);
    // A later audio block goes to input 1 without rebuilding the chain.
    ASSERT_EQ(graph->DeliverAudio(6400, block.data()), S_OK);
    ASSERT_EQ(standin::Received().size(), 2u);
    EXPECT_EQ(standin::Received()[1].input, 1);
    EXPECT_EQ(standin::Received()[1].bytes, block);
    EXPECT_EQ(standin::CountEvents("AVI Mux created"), 1) << "the chain is built once";
}

TEST_F(OutputGraphTest, StopPassesEndOfStreamStopsAndReleasesTheGraph) {
    auto graph = Registered();
    const auto frame = Bytes(100, 3);
    ASSERT_EQ(graph->DeliverVideo(frame.data(), 100, true), S_OK);
    // Events are cleared so that only the events caused by the stop are compared.
    standin::Events().clear();
    const ComPtr<IBaseFilter> video = FilterNamed(Graph(), kVideo);
    const ComPtr<IBaseFilter> audio = FilterNamed(Graph(), kAudio);

    EXPECT_EQ(graph->StopGraph(), S_OK);
    EXPECT_EQ(Graph(), nullptr) << "the graph manager is released";
    // End of stream is sent on both inputs before anything stops. The multiplexer stops before the
    // writer, and both are destroyed once the graph manager is released.
    const std::vector<std::string> expected = {
        "AVI Mux end of stream on input 0",
        "AVI Mux end of stream on input 1",
        "AVI Mux stop",
        "File Writer stop",
        "AVI Mux destroyed",
        "File Writer destroyed",
    };
    EXPECT_EQ(standin::Events(), expected);

    // A second stop finds no graph; the sources stay held until destruction.
    standin::Events().clear();
    EXPECT_EQ(graph->StopGraph(), S_OK);
    EXPECT_TRUE(standin::Events().empty());
    // StopGraph releases the graph manager but keeps the output graph's own references to the
    // sources.
    EXPECT_EQ(testsupport::RefCount(video), 2u) << "the test's reference and the output graph's";
    EXPECT_EQ(testsupport::RefCount(audio), 2u);
}

// The multiplexer's failure at stop comes back from StopGraph. The writer is still stopped and the
// graph manager is still released.
TEST_F(OutputGraphTest, MultiplexerFailingToCompleteTheFileComesBackFromStop) {
    const HRESULT diskFull = HRESULT_FROM_WIN32(112);
    auto graph = Registered();
    const auto frame = Bytes(10, 3);
    ASSERT_EQ(graph->DeliverVideo(frame.data(), 10, true), S_OK);
    standin::CurrentSettings().muxStopStatus = diskFull;
    EXPECT_EQ(graph->StopGraph(), diskFull);
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_TRUE(standin::HasEvent("File Writer stop"));
}

TEST_F(OutputGraphTest, FirstDeliveryAsAudioStartsTheGraphWithBothStreams) {
    auto graph = Registered();
    const auto block = Bytes(6400, 5);
    // Audio arriving first still connects both sources. Audio takes input 1, because video always
    // takes input 0 when both are registered.
    ASSERT_EQ(graph->DeliverAudio(6400, block.data()), S_OK);
    EXPECT_TRUE(SourceConnected(Graph(), kVideo));
    EXPECT_TRUE(SourceConnected(Graph(), kAudio));
    ASSERT_EQ(standin::Received().size(), 1u);
    EXPECT_EQ(standin::Received()[0].input, 1);
    EXPECT_EQ(standin::Received()[0].start, 0);
    EXPECT_EQ(standin::Received()[0].stop, 33331200);
}

// The extension matches without regard to case. For QuickTime there is no separate writer: the
// multiplexer takes the file name and mode itself.
TEST_F(OutputGraphTest, QuickTimeChainIsTheMultiplexerAloneAsItsOwnSink) {
    auto graph = Registered("out/clip.Mov");
    const auto frame = Bytes(50, 2);
    ASSERT_EQ(graph->DeliverVideo(frame.data(), 50, true), S_OK);
    const std::vector<std::string> expected = {
        "QT Mux created",           "QT Mux SetFileName out/clip.Mov", "QT Mux SetMode 1",
        "QT Mux input 0 connected", "QT Mux input 1 connected",        "QT Mux run",
    };
    EXPECT_EQ(standin::Events(), expected);
    EXPECT_EQ(FilterNames(Graph()),
              (std::vector<std::string>{"Var-Uroder Video", "Var-Uroder Audio", "QT Mux"}));
    EXPECT_EQ(graph->StopGraph(), S_OK);
    EXPECT_TRUE(standin::HasEvent("QT Mux destroyed"));
}

TEST_F(OutputGraphTest, InterleaveOfZeroOrLessLeavesTheMultiplexerValue) {
    for (std::int32_t interleaveMs : {0, -5}) {
        standin::Reset();
        OutputGraph graph;
        ASSERT_EQ(graph.SetOutputFile("clip.avi", interleaveMs), S_OK);
        ASSERT_EQ(graph.AddVideoSource(64, 32, 1, 25), S_OK);
        const auto frame = Bytes(10, 1);
        ASSERT_EQ(graph.DeliverVideo(frame.data(), 10, true), S_OK);
        EXPECT_TRUE(standin::HasEvent("AVI Mux get_Interleaving"));
        EXPECT_EQ(standin::CountEvents("AVI Mux put_Interleaving 10000000 1234567"), 0);
        for (const auto& event : standin::Events())
            EXPECT_EQ(event.find("put_Interleaving"), std::string::npos) << event;
    }
}

// A multiplexer without the interleaving interface is used as it is: no interleaving is read or
// set, and the build still succeeds.
TEST_F(OutputGraphTest, MultiplexerWithoutInterleavingIsStillBuilt) {
    standin::CurrentSettings().muxHasInterleaving = false;
    auto graph = Registered();
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), S_OK);
    EXPECT_FALSE(standin::HasEvent("AVI Mux get_Interleaving"));
}

// With one source, that source takes input 0, whichever kind it is. Delivering to a kind that was
// never registered fails.
TEST_F(OutputGraphTest, OnlyVideoTakesTheFirstInput) {
    OutputGraph graph;
    ASSERT_EQ(graph.SetOutputFile("clip.avi", 1000), S_OK);
    ASSERT_EQ(graph.AddVideoSource(64, 32, 1, 25), S_OK);
    const auto frame = Bytes(10, 1);
    ASSERT_EQ(graph.DeliverVideo(frame.data(), 10, true), S_OK);
    EXPECT_TRUE(standin::HasEvent("AVI Mux input 0 connected"));
    EXPECT_FALSE(standin::HasEvent("AVI Mux input 1 connected"));
    EXPECT_EQ(graph.DeliverAudio(4, frame.data()), E_FAIL) << "no audio source is registered";
}

TEST_F(OutputGraphTest, OnlyAudioTakesTheFirstInput) {
    OutputGraph graph;
    ASSERT_EQ(graph.SetOutputFile("clip.avi", 1000), S_OK);
    ASSERT_EQ(graph.AddAudioSource(48000, 2, 16), S_OK);
    const auto block = Bytes(400, 1);
    ASSERT_EQ(graph.DeliverAudio(400, block.data()), S_OK);
    EXPECT_TRUE(standin::HasEvent("AVI Mux input 0 connected"));
    EXPECT_FALSE(standin::HasEvent("AVI Mux input 1 connected"));
    ASSERT_EQ(standin::Received().size(), 1u);
    EXPECT_EQ(standin::Received()[0].input, 0);
}

// The video connection was made before the build failed; undoing the build undoes it too.
TEST_F(OutputGraphTest, MultiplexerListingNoSecondInputFailsAndLeavesTheGraphAsItWas) {
    // The multiplexer lists only one input, so connecting audio fails after video is already
    // connected to input 0.
    standin::CurrentSettings().muxMaxInputs = 1;
    auto graph = Registered();
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), E_FAIL);
    EXPECT_TRUE(standin::HasEvent("AVI Mux input 0 connected"));
    // The failed build disconnects and removes what it added, leaving only the two stopped
    // sources.
    EXPECT_FALSE(SourceConnected(Graph(), kVideo));
    EXPECT_FALSE(SourceConnected(Graph(), kAudio));
    EXPECT_EQ(FilterNames(Graph()),
              (std::vector<std::string>{"Var-Uroder Video", "Var-Uroder Audio"}));
    EXPECT_EQ(GraphState(Graph()), State_Stopped);
}

// One failure of the build per row: the status each delivery returns, and that the graph
// is not running afterwards.
struct BuildFailureCase {
    const char* name;
    void (*arrange)(testsupport::ClassOverrides&);
    HRESULT expected;
};

const HRESULT kAccessDenied = HRESULT_FROM_WIN32(5);
const HRESULT kRefused = MakeHResult(0x80040154u);

// Each row breaks one step of the AVI build and gives the exact status that every delivery must
// return.
const BuildFailureCase kBuildFailures[] = {
    {"MultiplexerNotCreated", [](auto& o) { o.FailCreation(CLSID_AviDest, kRefused); }, kRefused},
    {"MultiplexerNotAdded", [](auto& o) { o.AnswerAddFilter(u"AVI Mux", E_OUTOFMEMORY); },
     E_OUTOFMEMORY},
    {"WriterNotCreated", [](auto& o) { o.FailCreation(CLSID_FileWriter, kRefused); }, kRefused},
    {"WriterNotAdded", [](auto& o) { o.AnswerAddFilter(u"File Writer", E_UNEXPECTED); },
     E_UNEXPECTED},
    {"WriterWithoutSinkInterface",
     [](auto&) { standin::CurrentSettings().writerIsFileSink = false; }, E_FAIL},
    {"FileNameRefused", [](auto&) { standin::CurrentSettings().sinkNameStatus = kAccessDenied; },
     kAccessDenied},
    {"ModeRefused", [](auto&) { standin::CurrentSettings().sinkModeStatus = E_INVALIDARG; },
     E_INVALIDARG},
    // The failing call's own status, not an OR of two that names neither cause.
    {"NameAndModeRefusedGiveTheNamesStatus",
     [](auto&) {
         standin::CurrentSettings().sinkNameStatus = kAccessDenied;
         standin::CurrentSettings().sinkModeStatus = E_INVALIDARG;
     },
     kAccessDenied},
    {"ModeRefusedAfterANameSuccessCode",
     [](auto&) {
         standin::CurrentSettings().sinkNameStatus = S_FALSE;
         standin::CurrentSettings().sinkModeStatus = E_OUTOFMEMORY;
     },
     E_OUTOFMEMORY},
};

// Uses the OutputGraphTest fixture with parameters, so each row gets the same setup and
// registration.
class BuildFailureTest : public OutputGraphTest,
                         public ::testing::WithParamInterface<BuildFailureCase> {};

TEST_P(BuildFailureTest, EveryDeliveryRetriesTheBuildAndReturnsItsFailure) {
    GetParam().arrange(overrides_);
    auto graph = Registered();
    const auto frame = Bytes(10, 1);
    // A failed build leaves only the sources, so every retry starts from the same graph.
    const std::vector<std::string> sourcesOnly{"Var-Uroder Video", "Var-Uroder Audio"};
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), GetParam().expected);
    EXPECT_EQ(GraphState(Graph()), State_Stopped);
    EXPECT_EQ(FilterNames(Graph()), sourcesOnly);
    EXPECT_EQ(graph->DeliverAudio(10, frame.data()), GetParam().expected);
    EXPECT_EQ(GraphState(Graph()), State_Stopped);
    EXPECT_EQ(FilterNames(Graph()), sourcesOnly);
    EXPECT_TRUE(standin::Received().empty());
    // The build failed before video could connect to input 0, so nothing was connected and no
    // sample was received.
    EXPECT_FALSE(standin::HasEvent("AVI Mux input 0 connected"));
    // Stopping after failed builds still succeeds.
    EXPECT_EQ(graph->StopGraph(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Failures, BuildFailureTest, ::testing::ValuesIn(kBuildFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A QuickTime multiplexer that is not a file sink fails the build before any input is connected.
TEST_F(OutputGraphTest, QuickTimeMultiplexerWithoutSinkInterfaceFails) {
    standin::CurrentSettings().quickTimeIsFileSink = false;
    auto graph = Registered("clip.mov");
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), E_FAIL);
    EXPECT_FALSE(standin::HasEvent("QT Mux input 0 connected"));
}

TEST_F(OutputGraphTest, BuildWithoutPinsOrPathFails) {
    OutputGraph graph;
    ASSERT_EQ(graph.AddVideoSource(64, 32, 1, 25), S_OK);
    const ComPtr<IPin> pin = FirstPinOf(Graph(), kVideo);
    ASSERT_NE(pin, nullptr);
    // BuildOutputChain needs at least one source pin and an output path. Without a path, a
    // delivery fails too, and no chain event is recorded.
    EXPECT_EQ(graph.BuildOutputChain(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(graph.BuildOutputChain(pin.Get(), nullptr), E_FAIL) << "no output path yet";
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph.DeliverVideo(frame.data(), 10, true), E_FAIL);
    EXPECT_TRUE(standin::Events().empty());
}

TEST_F(OutputGraphTest, StartWithoutSourcesFails) {
    OutputGraph graph;
    ASSERT_EQ(graph.SetOutputFile("clip.avi", 1000), S_OK);
    // StartGraph fails when no source is registered, and a delivery fails the same way.
    EXPECT_EQ(graph.StartGraph(), E_FAIL);
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph.DeliverVideo(frame.data(), 10, true), E_FAIL);
}

// The run's failure is returned once. The graph then counts as running, so the next delivery
// succeeds without a second build or start.
TEST_F(OutputGraphTest, FailedRunStillCountsAsRunning) {
    standin::CurrentSettings().muxRunStatus = E_UNEXPECTED;
    auto graph = Registered();
    const auto frame = Bytes(10, 1);
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), E_UNEXPECTED);
    EXPECT_EQ(graph->DeliverVideo(frame.data(), 10, true), S_OK);
    EXPECT_EQ(standin::CountEvents("AVI Mux created"), 1) << "no second start";
}

// Stopping a graph that never started releases its graph manager. Since no chain was built, no
// multiplexer or writer event occurs.
TEST_F(OutputGraphTest, StopWithoutDeliveryStopsAndReleasesTheUnstartedGraph) {
    auto graph = Registered();
    ASSERT_NE(Graph(), nullptr);
    EXPECT_EQ(graph->StopGraph(), S_OK);
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_TRUE(standin::Events().empty()) << "no chain, no file";
}

// Inside the block, creating a graph manager works because the output graph set up the component
// services on this thread. After its destruction, creation fails with CO_E_NOTINITIALIZED, so that
// setup is undone, even when StopGraph ran with no graph.
TEST_F(OutputGraphTest, StopWithoutGraphAndDestructionBalanceTheComponentServices) {
    {
        OutputGraph graph;
        EXPECT_EQ(graph.StopGraph(), S_OK);
        ComPtr<IGraphBuilder> probe;
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&probe)),
                  S_OK);
    }
    ComPtr<IGraphBuilder> probe;
    EXPECT_EQ(
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe)),
        CO_E_NOTINITIALIZED);
}

TEST_F(OutputGraphTest, DestructionReleasesEveryReference) {
    ComPtr<IBaseFilter> video;
    ComPtr<IBaseFilter> audio;
    {
        auto graph = Registered();
        const auto frame = Bytes(10, 1);
        ASSERT_EQ(graph->DeliverVideo(frame.data(), 10, true), S_OK);
        video = FilterNamed(Graph(), kVideo);
        audio = FilterNamed(Graph(), kAudio);
        EXPECT_EQ(graph->StopGraph(), S_OK);
    }
    EXPECT_TRUE(standin::HasEvent("AVI Mux destroyed"));
    EXPECT_TRUE(standin::HasEvent("File Writer destroyed"));
    // After the output graph is gone, only the test's own reference to each source is left.
    EXPECT_EQ(testsupport::RefCount(video), 1u) << "only the test's reference is left";
    EXPECT_EQ(testsupport::RefCount(audio), 1u);
}

// Destroying a running graph without StopGraph still releases the graph manager and destroys the
// multiplexer and writer.
TEST_F(OutputGraphTest, DestructionWhileRunningReleasesTheGraphToo) {
    {
        auto graph = Registered();
        const auto frame = Bytes(10, 1);
        ASSERT_EQ(graph->DeliverVideo(frame.data(), 10, true), S_OK);
    }
    EXPECT_EQ(Graph(), nullptr);
    EXPECT_TRUE(standin::HasEvent("AVI Mux destroyed"));
    EXPECT_TRUE(standin::HasEvent("File Writer destroyed"));
}

}  // namespace
