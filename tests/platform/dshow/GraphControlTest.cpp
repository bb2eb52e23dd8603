// SPDX-License-Identifier: Apache-2.0
#include "GraphTestSupport.h"
#include "support/graph/RefCount.h"

namespace {

// Keeps the log entries that end with what and are longer than it, and returns each with what and
// the one character before it cut off; for example "writer pause" (12 characters) with "pause" (5)
// becomes substr(0, 12 - 5 - 1), which is "writer".
std::vector<std::u16string> Only(const std::vector<std::u16string>& log,
                                 const std::u16string& what) {
    std::vector<std::u16string> picked;
    for (const std::u16string& entry : log) {
        if (entry.size() > what.size() &&
            entry.compare(entry.size() - what.size(), what.size(), what) == 0)
            picked.push_back(entry.substr(0, entry.size() - what.size() - 1));
    }
    return picked;
}

// Covers delivery only while running: before Run and after Stop the allocator is not committed, so
// Push fails; in between every pushed sample's bytes, times and sync flag must reach the sink.
TEST_F(GraphTest, DeliversBytesTimesAndSyncFlagsWhileRunning) {
    ComPtr<TestSource> source = AddVideoSource();
    ComPtr<RecordingSink> sink = AddSink();
    ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);

    // Stopped: the allocator is not committed, so no sample can be had.
    EXPECT_EQ(source->Push({1, 2, 3}, 0, 10, true), VFW_E_NOT_COMMITTED);

    ASSERT_EQ(control->Run(), S_OK);
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // More samples than buffers: each returns to the pool after Receive.
    for (int i = 0; i < 5; ++i) {
        // Push i sends 10 + i bytes, each equal to i, so every recorded sample can be told apart
        // by size and content.
        const std::vector<BYTE> bytes(static_cast<std::size_t>(10 + i), static_cast<BYTE>(i));
        // Sync points go on even pushes only, so both values of the flag are checked.
        EXPECT_EQ(source->Push(bytes, i * 100, i * 100 + 100, i % 2 == 0), S_OK);
    }
    // An empty payload with equal start and stop is still delivered as a sample.
    EXPECT_EQ(source->Push({}, 500, 500, true), S_OK);
    const std::vector<BYTE> tooLong(4097, 0);
    // 4097 bytes is one more than a 4096-byte buffer holds, so the push fails and nothing reaches
    // the sink.
    EXPECT_EQ(source->Push(tooLong, 600, 700, true), VFW_E_BUFFER_OVERFLOW);
    ASSERT_EQ(control->Stop(), S_OK);

    const std::vector<RecordedSample> samples = sink->Samples();
    // Five numbered samples plus the empty one; the overflowing push is not there.
    ASSERT_EQ(samples.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        const RecordedSample& s = samples[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.bytes,
                  std::vector<BYTE>(static_cast<std::size_t>(10 + i), static_cast<BYTE>(i)));
        EXPECT_EQ(s.timeStatus, S_OK);
        EXPECT_EQ(s.start, i * 100);
        EXPECT_EQ(s.stop, i * 100 + 100);
        EXPECT_EQ(s.syncPoint, i % 2 == 0);
    }
    EXPECT_TRUE(samples[5].bytes.empty());
    EXPECT_EQ(samples[5].start, samples[5].stop);

    // Stopped again: the allocator was decommitted.
    EXPECT_EQ(source->Push({1}, 0, 1, true), VFW_E_NOT_COMMITTED);
}

// A buffer is taken while paused, then only the sink stops; delivering that sample must fail with
// VFW_E_WRONG_STATE and record nothing.
TEST_F(GraphTest, ReceiveRefusesWhileTheSinkIsStopped) {
    ComPtr<TestSource> source = AddVideoSource();
    ComPtr<RecordingSink> sink = AddSink();
    ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(control->Pause(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(source->OutputPin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), S_OK);
    // Only the sink stops (its input pin decommits the shared allocator too).
    ASSERT_EQ(sink->Stop(), S_OK);
    EXPECT_EQ(source->OutputPin()->Deliver(sample.Get()), VFW_E_WRONG_STATE);
    EXPECT_TRUE(sink->Samples().empty());
    // The held sample is released before the graph is stopped.
    sample.Reset();
    EXPECT_EQ(control->Stop(), S_OK);
}

// The sink's Receive status must come back from Push as it is, not turned into success.
TEST_F(GraphTest, ReceiveStatusIsPassedUpUnchanged) {
    ComPtr<TestSource> source = AddVideoSource();
    RecordingSinkOptions options;
    options.receiveStatus = VFW_E_SAMPLE_REJECTED;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));
    ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(source->Push({7}, 0, 1, true), VFW_E_SAMPLE_REJECTED);
    EXPECT_EQ(control->Stop(), S_OK);
}

// With no peer there is no allocator, so getting a buffer fails with E_NOINTERFACE, and every
// delivery call returns VFW_E_NOT_CONNECTED.
TEST_F(GraphTest, UnconnectedOutputPinCannotDeliver) {
    ComPtr<TestSource> source = AddVideoSource();
    TestOutputPin* pin = source->OutputPin();
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0), E_NOINTERFACE);
    EXPECT_EQ(pin->Deliver(nullptr), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pin->DeliverEndOfStream(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pin->DeliverBeginFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pin->DeliverNewSegment(0, 1, 1.0), VFW_E_NOT_CONNECTED);
    // A graph with an unconnected source still runs and stops.
    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
}

// Two sources feed two inputs of one sink; end of stream is counted per input pin, so each
// source's signal must land only on the pin it is connected to.
TEST_F(GraphTest, EndOfStreamReachesTheConnectedInputPin) {
    ComPtr<TestSource> video = AddVideoSource();
    TestSourceOptions audioOptions;
    audioOptions.label = u"audio";
    audioOptions.offered.push_back(MakePcmType(48000, 2, 16));
    // Large enough that the 6400-byte push below fits in one buffer.
    audioOptions.bufferBytes = 192000;
    ComPtr<TestSource> audio = TestSource::Create(std::move(audioOptions));
    ASSERT_EQ(graph->AddFilter(audio.Get(), u"audio"), S_OK);
    RecordingSinkOptions options;
    options.inputPins = 2;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));
    ASSERT_EQ(graph->Connect(video->OutputPin(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(graph->Connect(audio->OutputPin(), sink->InputPin(1)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_EQ(audio->Push(std::vector<BYTE>(6400, 3), 0, 33331200, true), S_OK);
    EXPECT_EQ(audio->PushEndOfStream(), S_OK);
    // Only the audio source signalled end of stream, so input 0 still counts none.
    EXPECT_EQ(sink->EndOfStreamCount(0), 0);
    EXPECT_EQ(sink->EndOfStreamCount(1), 1);
    EXPECT_EQ(video->PushEndOfStream(), S_OK);
    EXPECT_EQ(sink->EndOfStreamCount(0), 1);
    ASSERT_EQ(control->Stop(), S_OK);
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].pin, 1);
    EXPECT_EQ(samples[0].bytes.size(), 6400u);
}

// Passes nothing on; exists so that a chain has a middle filter (like a multiplexer).
class RelayFilter final : public CBaseFilter {
  public:
    // Each state change is written to log before CBaseFilter handles it; log must outlive the
    // filter.
    explicit RelayFilter(std::vector<std::u16string>* log)
        : CBaseFilter(nullptr, nullptr, &lock_, GUID_NULL),
          log_(log),
          in_(this, &pinLock_),
          out_(this, &pinLock_) {}
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override {
        // Index 0 is the input, 1 the output, and any other index gives nullptr.
        return n == 0 ? static_cast<CBasePin*>(&in_) : n == 1 ? &out_ : nullptr;
    }
    HRESULT Stop() override {
        log_->push_back(u"relay stop");
        return CBaseFilter::Stop();
    }
    HRESULT Pause() override {
        log_->push_back(u"relay pause");
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME t) override {
        log_->push_back(u"relay run");
        return CBaseFilter::Run(t);
    }
    CBaseInputPin* In() { return &in_; }
    CBaseOutputPin* Out() { return &out_; }

  private:
    struct InPin final : CBaseInputPin {
        InPin(CBaseFilter* f, CCritSec* l) : CBaseInputPin(nullptr, f, l, nullptr, u"In") {}
        // Accepts every type, so the relay fits between any source and sink in the test.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    };
    struct OutPin final : CBaseOutputPin {
        OutPin(CBaseFilter* f, CCritSec* l) : CBaseOutputPin(nullptr, f, l, nullptr, u"Out") {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        // Offers a single 48000 Hz, two-channel, 16-bit PCM type.
        HRESULT GetMediaType(int position, CMediaType* mt) override {
            if (position != 0)
                return VFW_S_NO_MORE_ITEMS;
            *mt = MakePcmType(48000, 2, 16);
            return S_OK;
        }
        // Asks for one 16-byte buffer; the granted values are discarded and only SetProperties'
        // status is returned.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* p) override {
            p->cBuffers = 1;
            p->cbBuffer = 16;
            ALLOCATOR_PROPERTIES actual{};
            return allocator->SetProperties(p, &actual);
        }
    };
    // Declared before in_ and out_, so both locks are constructed before the pins that hold their
    // addresses.
    CCritSec lock_;
    CCritSec pinLock_;
    std::vector<std::u16string>* log_;
    InPin in_;
    OutPin out_;
};

// Filters are added writer, relay, source, yet Run must reach them downstream first and Stop
// upstream first.
TEST_F(GraphTest, RunVisitsDownstreamFirstAndStopUpstreamFirst) {
    std::vector<std::u16string> log;
    // Added downstream first, so the order of adding cannot explain the stop order.
    RecordingSinkOptions sinkOptions;
    sinkOptions.label = u"writer";
    sinkOptions.eventLog = &log;
    ComPtr<RecordingSink> writer = AddSink(std::move(sinkOptions));
    ComPtr<RelayFilter> relay(new RelayFilter(&log));
    ASSERT_EQ(graph->AddFilter(relay.Get(), u"relay"), S_OK);
    TestSourceOptions sourceOptions;
    sourceOptions.label = u"video";
    sourceOptions.eventLog = &log;
    ComPtr<TestSource> source = AddVideoSource(std::move(sourceOptions));

    ASSERT_EQ(graph->Connect(source->OutputPin(), relay->In()), S_OK);
    ASSERT_EQ(graph->Connect(relay->Out(), writer->InputPin(0)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    using Names = std::vector<std::u16string>;
    // Only keeps the names in log order, so each list shows the order in which filters were
    // visited for that state.
    EXPECT_EQ(Only(log, u"pause"), (Names{u"writer", u"relay", u"video"}));
    EXPECT_EQ(Only(log, u"run"), (Names{u"writer", u"relay", u"video"}));
    // Every filter is paused before any is run.
    EXPECT_EQ(log[2], u"video pause");
    EXPECT_EQ(log[3], u"writer run");

    log.clear();
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(log, (Names{u"video stop", u"relay stop", u"writer stop"}));
}

// Both filters fail to stop; Stop returns the first failure, E_UNEXPECTED from source a, yet the
// sink is still stopped and its E_FAIL is not returned.
TEST_F(GraphTest, StopReturnsTheFirstFailureAndStillStopsEveryFilter) {
    std::vector<std::u16string> log;
    TestSourceOptions first;
    first.label = u"a";
    first.eventLog = &log;
    first.stopStatus = E_UNEXPECTED;
    ComPtr<TestSource> a = AddVideoSource(std::move(first));
    RecordingSinkOptions sinkOptions;
    sinkOptions.label = u"sink";
    sinkOptions.eventLog = &log;
    sinkOptions.stopStatus = E_FAIL;
    ComPtr<RecordingSink> sink = AddSink(std::move(sinkOptions));
    ASSERT_EQ(graph->Connect(a->OutputPin(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    log.clear();
    EXPECT_EQ(control->Stop(), E_UNEXPECTED);
    EXPECT_EQ(log, (std::vector<std::u16string>{u"a stop", u"sink stop"}));
    FILTER_STATE state = State_Running;
    sink->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphTest, StopOfAGraphThatNeverRanIsFine) {
    ComPtr<TestSource> source = AddVideoSource();
    ComPtr<RecordingSink> sink = AddSink();
    EXPECT_EQ(control->Stop(), S_OK);
    // Preset to a value no state has, so the check proves GetState wrote one.
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(sink->EndOfStreamCount(), 0);
}

// AddFilter takes one reference to the filter, gives it the name and the graph, and
// QueryFilterInfo hands back a reference to that graph.
TEST_F(GraphTest, AddFilterHoldsJoinsAndNamesTheFilter) {
    ComPtr<RecordingSink> sink = RecordingSink::Create({});
    const ULONG before = testsupport::RefCount(sink);
    ASSERT_EQ(graph->AddFilter(sink.Get(), u"Var-Uroder Video"), S_OK);
    EXPECT_EQ(testsupport::RefCount(sink), before + 1);
    FILTER_INFO info{};
    ASSERT_EQ(sink->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Var-Uroder Video");
    ASSERT_NE(info.pGraph, nullptr);
    EXPECT_EQ(static_cast<IFilterGraph*>(graph.Get()), info.pGraph);
    info.pGraph->Release();

    // A taken name gets a suffix and a success status that says so.
    ComPtr<RecordingSink> other = RecordingSink::Create({});
    // The taken name gets " 0001" appended and the call still succeeds, with VFW_S_DUPLICATE_NAME.
    EXPECT_EQ(graph->AddFilter(other.Get(), u"Var-Uroder Video"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(other->Name(), u"Var-Uroder Video 0001");
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Var-Uroder Video 0001", &found), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(other.Get()));
    EXPECT_EQ(graph->FindFilterByName(u"AVI Mux", &found), VFW_E_NOT_FOUND);
    // A filter already in the graph cannot be added again, under any name.
    EXPECT_EQ(graph->AddFilter(sink.Get(), u"again"), E_INVALIDARG);

    ComPtr<IEnumFilters> filters;
    ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
    ComPtr<IBaseFilter> listed;
    int count = 0;
    while (filters->Next(1, &listed, nullptr) == S_OK)
        ++count;
    // Both sinks are listed once each.
    EXPECT_EQ(count, 2);
    filters.Reset();  // the enumerator holds its own snapshot of references

    // Removal clears the filter's graph pointer; removing it a second time finds nothing.
    ASSERT_EQ(graph->RemoveFilter(other.Get()), S_OK);
    EXPECT_EQ(other->GetFilterGraph(), nullptr);
    EXPECT_EQ(graph->RemoveFilter(other.Get()), VFW_E_NOT_FOUND);

    // Releasing the graph releases its reference and leaves the filter outside any graph.
    control.Reset();
    // Both control and graph must be released before the graph lets go of its filters, so the
    // sink's count falls back to before.
    graph.Reset();
    EXPECT_EQ(testsupport::RefCount(sink), before);
    EXPECT_EQ(sink->GetFilterGraph(), nullptr);
}

// Filters and connections are held only by the graph once the scope ends; releasing the graph
// while running must stop, disconnect and free every filter.
TEST_F(GraphTest, ReleasingTheGraphBreaksConnectionsAndFreesEverything) {
    {
        ComPtr<TestSource> source = AddVideoSource();
        ComPtr<RecordingSink> sink = AddSink();
        ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_EQ(source->Push({1, 2}, 0, 1, true), S_OK);
        // The graph is released while running: it stops and disconnects on its own.
    }
    control.Reset();
    graph.Reset();
    // No sink or source object is left alive.
    EXPECT_EQ(RecordingSink::LiveCount(), 0);
    EXPECT_EQ(TestSource::LiveCount(), 0);
}

// A source still held outside the graph survives its release but must come out disconnected, so it
// can no longer deliver.
TEST_F(GraphTest, SourceKeptOutsideTheGraphSurvivesItDisconnected) {
    ComPtr<TestSource> source = AddVideoSource();
    {
        ComPtr<RecordingSink> sink = AddSink();
        ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
        ASSERT_EQ(control->Run(), S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
    }
    control.Reset();
    graph.Reset();
    EXPECT_EQ(RecordingSink::LiveCount(), 0);
    EXPECT_FALSE(source->OutputPin()->IsConnected());
    EXPECT_EQ(source->PushEndOfStream(), VFW_E_NOT_CONNECTED);
}

}  // namespace
