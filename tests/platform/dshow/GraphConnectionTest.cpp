// SPDX-License-Identifier: Apache-2.0
#include <cstring>

#include "GraphTestSupport.h"
#include "support/graph/RefCount.h"

namespace {

// One row of the connection test: how the sink is set up, and what Connect, the agreed media type
// and the agreed allocator must turn out to be.
struct NegotiationCase {
    const char* name;
    // Each GUID becomes a MediaTypePattern with GUID_NULL subtype and format type.
    std::vector<GUID> sinkAccepts;  // major types; empty: all
    bool sinkOffersVideoInfo2;
    SinkAllocatorMode allocatorMode;
    // Passed on as the sink's capBufferBytes; only the OfferOwnCapped rows set it above zero.
    LONG capBytes;
    // When true, creating CLSID_MemoryAllocator through the overrides fails with E_OUTOFMEMORY, so
    // the source cannot fall back to an allocator of its own.
    bool failOwnAllocator;
    HRESULT expected;
    GUID expectedFormat;
    bool expectSinkAllocator;  // else the source's own
    // Compared with the size of the source pin's requests list.
    int expectedAttempts;      // DecideBufferSize calls
};

class Negotiation : public GraphTest, public ::testing::WithParamInterface<NegotiationCase> {};

// Connects the default video source to a sink built from the row, then checks the result, the
// number of buffer-size attempts and, on success, the type and allocator both pins ended up with.
TEST_P(Negotiation, AgreesTypeAndAllocator) {
    const NegotiationCase& c = GetParam();
    // Set before the source is added and connected, so the failure is in place when the output pin
    // looks for its own allocator.
    if (c.failOwnAllocator)
        overrides->FailCreation(CLSID_MemoryAllocator, E_OUTOFMEMORY);
    ComPtr<TestSource> source = AddVideoSource();
    RecordingSinkOptions options;
    for (const GUID& major : c.sinkAccepts)
        options.accepted.push_back(MediaTypePattern{major, GUID_NULL, GUID_NULL});
    if (c.sinkOffersVideoInfo2)
        options.offered.push_back(MakeVideoInfo2Type(kVqrz, 32, 32));
    options.allocatorMode = c.allocatorMode;
    options.capBufferBytes = c.capBytes;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));

    EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), c.expected);
    TestOutputPin* out = source->OutputPin();
    // Counted on failure too: RefusedType and NoAllocatorAtAll expect 0 because the connection
    // fails before DecideBufferSize runs, while CappedSinkAndNoOwnAllocator expects 1 for the sink
    // allocator tried before its own fails.
    EXPECT_EQ(static_cast<int>(out->requests.size()), c.expectedAttempts);
    // A failed Connect must leave both pins unconnected and the output pin holding no allocator.
    if (FAILED(c.expected)) {
        EXPECT_FALSE(out->IsConnected());
        EXPECT_FALSE(sink->InputPin(0)->IsConnected());
        EXPECT_EQ(out->Allocator(), nullptr);
        return;
    }
    ComPtr<IPin> connected;
    ASSERT_EQ(out->ConnectedTo(&connected), S_OK);
    EXPECT_EQ(connected.Get(), static_cast<IPin*>(sink->InputPin(0)));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(sink->InputPin(0)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.formattype, c.expectedFormat);
    EXPECT_EQ(mt.subtype, FourCCSubtype(kVqrz));
    // ConnectionMediaType filled in a copy, so its format block is freed here.
    FreeMediaType(mt);

    // Both pins use the one agreed allocator, granted in full.
    IMemAllocator* agreed = out->Allocator();
    ASSERT_NE(agreed, nullptr);
    EXPECT_EQ(sink->InputPin(0)->NotifiedAllocator(), agreed);
    // True only when the agreed allocator is the one the sink's input pin handed out; false means
    // the source fell back to its own.
    EXPECT_EQ(agreed == sink->InputPin(0)->HandedOutAllocator(), c.expectSinkAllocator);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(agreed->GetProperties(&props), S_OK);
    // Two 4096-byte buffers is what the default source asks for; with a 1000-byte cap the sink's
    // allocator falls short, so the source takes its own and a second attempt is counted, while an
    // 8192-byte cap is enough and the sink's stays.
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, 4096);
}

// The name lambda makes each row's name the suffix of its test name, so every name must be unique
// and a valid test identifier.
INSTANTIATE_TEST_SUITE_P(
    Cases, Negotiation,
    ::testing::Values(NegotiationCase{.name = "SinkAllocator",
                                      .sinkAccepts = {MEDIATYPE_Video},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::OfferOwn,
                                      .capBytes = 0,
                                      .failOwnAllocator = false,
                                      .expected = S_OK,
                                      .expectedFormat = FORMAT_VideoInfo,
                                      .expectSinkAllocator = true,
                                      .expectedAttempts = 1},
                      NegotiationCase{.name = "ReceiverTypesFirst",
                                      .sinkAccepts = {MEDIATYPE_Video},
                                      .sinkOffersVideoInfo2 = true,
                                      .allocatorMode = SinkAllocatorMode::OfferOwn,
                                      .capBytes = 0,
                                      .failOwnAllocator = false,
                                      .expected = S_OK,
                                      .expectedFormat = FORMAT_VideoInfo2,
                                      .expectSinkAllocator = true,
                                      .expectedAttempts = 1},
                      NegotiationCase{.name = "RefusedType",
                                      .sinkAccepts = {MEDIATYPE_Audio},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::OfferOwn,
                                      .capBytes = 0,
                                      .failOwnAllocator = false,
                                      .expected = VFW_E_NO_ACCEPTABLE_TYPES,
                                      .expectedFormat = GUID_NULL,
                                      .expectSinkAllocator = false,
                                      .expectedAttempts = 0},
                      NegotiationCase{.name = "SinkRefusesAllocator",
                                      .sinkAccepts = {},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::Refuse,
                                      .capBytes = 0,
                                      .failOwnAllocator = false,
                                      .expected = S_OK,
                                      .expectedFormat = FORMAT_VideoInfo,
                                      .expectSinkAllocator = false,
                                      .expectedAttempts = 1},
                      NegotiationCase{.name = "SinkGrantsLessOwnTakesOver",
                                      .sinkAccepts = {},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::OfferOwnCapped,
                                      .capBytes = 1000,
                                      .failOwnAllocator = false,
                                      .expected = S_OK,
                                      .expectedFormat = FORMAT_VideoInfo,
                                      .expectSinkAllocator = false,
                                      .expectedAttempts = 2},
                      NegotiationCase{.name = "SinkGrantsEnough",
                                      .sinkAccepts = {},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::OfferOwnCapped,
                                      .capBytes = 8192,
                                      .failOwnAllocator = false,
                                      .expected = S_OK,
                                      .expectedFormat = FORMAT_VideoInfo,
                                      .expectSinkAllocator = true,
                                      .expectedAttempts = 1},
                      NegotiationCase{.name = "NoAllocatorAtAll",
                                      .sinkAccepts = {},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::Refuse,
                                      .capBytes = 0,
                                      .failOwnAllocator = true,
                                      .expected = E_OUTOFMEMORY,
                                      .expectedFormat = GUID_NULL,
                                      .expectSinkAllocator = false,
                                      .expectedAttempts = 0},
                      NegotiationCase{.name = "CappedSinkAndNoOwnAllocator",
                                      .sinkAccepts = {},
                                      .sinkOffersVideoInfo2 = false,
                                      .allocatorMode = SinkAllocatorMode::OfferOwnCapped,
                                      .capBytes = 1000,
                                      .failOwnAllocator = true,
                                      .expected = E_OUTOFMEMORY,
                                      .expectedFormat = GUID_NULL,
                                      .expectSinkAllocator = false,
                                      .expectedAttempts = 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The source asks for a pool too large for either allocator: the sink's grants 1000 bytes, then
// its own fails, and Connect returns that later status, E_OUTOFMEMORY.
TEST_F(GraphTest, WhenBothAllocatorsFailTheLastStatusIsReturned) {
    // The sink grants too little; our own allocator refuses a pool this large.
    TestSourceOptions options;
    // 1 << 30 is 1073741824 bytes.
    options.bufferBytes = 1 << 30;  // above what any allocator here grants
    ComPtr<TestSource> source = AddVideoSource(std::move(options));
    RecordingSinkOptions sinkOptions;
    sinkOptions.allocatorMode = SinkAllocatorMode::OfferOwnCapped;
    sinkOptions.capBufferBytes = 1000;
    ComPtr<RecordingSink> sink = AddSink(std::move(sinkOptions));
    EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), E_OUTOFMEMORY);
    // Only the sink's short grant is recorded; the own allocator's refusal adds no entry.
    ASSERT_EQ(source->OutputPin()->grants.size(), 1u);
    EXPECT_EQ(source->OutputPin()->grants[0].cbBuffer, 1000);
}

TEST_F(GraphTest, InputRequirementsReachDecideBufferSize) {
    ComPtr<TestSource> source = AddVideoSource();
    RecordingSinkOptions options;
    options.hasRequirements = true;
    // Fields in order are cBuffers 3, cbBuffer 0, cbAlign 16 and cbPrefix 8; alignment and prefix
    // must reach the request and the final allocator, while the zero buffer size must not shrink
    // the source's 4096.
    options.requirements = ALLOCATOR_PROPERTIES{3, 0, 16, 8};
    ComPtr<RecordingSink> sink = AddSink(std::move(options));
    ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(source->OutputPin()->requests.size(), 1u);
    EXPECT_EQ(source->OutputPin()->requests[0].cbAlign, 16);
    EXPECT_EQ(source->OutputPin()->requests[0].cbPrefix, 8);
    ALLOCATOR_PROPERTIES props{};
    source->OutputPin()->Allocator()->GetProperties(&props);
    EXPECT_EQ(props.cbAlign, 16);
    EXPECT_EQ(props.cbPrefix, 8);
    EXPECT_GE(props.cbBuffer, 4096);
}

// Covers wrong direction, an output already connected, a null pin, and disconnecting while
// running, stopped and already disconnected.
TEST_F(GraphTest, ConnectionRulesOfThePins) {
    ComPtr<TestSource> source = AddVideoSource();
    RecordingSinkOptions options;
    options.inputPins = 2;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));
    // Input to output is the wrong way round.
    EXPECT_EQ(graph->Connect(sink->InputPin(0), source->OutputPin()), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(0)), S_OK);
    // The output pin already has a peer, so a second input is refused even though it is free.
    EXPECT_EQ(graph->Connect(source->OutputPin(), sink->InputPin(1)), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(graph->Connect(nullptr, sink->InputPin(1)), E_POINTER);

    ASSERT_EQ(control->Run(), S_OK);
    // Disconnect is refused while the graph runs; once stopped, the first call succeeds, a second
    // finds nothing and returns S_FALSE, and the allocator is let go.
    EXPECT_EQ(source->OutputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(source->OutputPin()->Disconnect(), S_OK);
    EXPECT_EQ(source->OutputPin()->Disconnect(), S_FALSE);
    EXPECT_EQ(source->OutputPin()->Allocator(), nullptr);
}

TEST_F(GraphTest, PinQueries) {
    ComPtr<TestSource> source = AddVideoSource();
    TestOutputPin* pin = source->OutputPin();
    PIN_DIRECTION dir = PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), u"Output");
    // QueryId gives out task memory that the caller owns and must free.
    CoTaskMemFree(id);
    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(source.Get()));
    EXPECT_EQ(std::u16string(info.achName), u"Output");
    // QueryPinInfo added a reference to the filter, which the caller has to release.
    info.pFilter->Release();

    ComPtr<IPin> found;
    EXPECT_EQ(source->FindPin(u"Output", &found), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IPin*>(pin));
    // Only the id Output exists on the source.
    EXPECT_EQ(source->FindPin(u"Input", &found), VFW_E_NOT_FOUND);

    // The output pin's fixed answers.
    EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
    // These calls only ever arrive at an input pin, so the output pin rejects them with
    // E_UNEXPECTED.
    EXPECT_EQ(pin->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(pin->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(pin->EndFlush(), E_UNEXPECTED);
    ComPtr<IPin> none;
    EXPECT_EQ(pin->ConnectedTo(&none), VFW_E_NOT_CONNECTED);
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(pin->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);

    // Its offered types, through the enumerator.
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* first = nullptr;
    ASSERT_EQ(types->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first->subtype, FourCCSubtype(kVqrz));
    DeleteMediaType(first);
    AM_MEDIA_TYPE* second = nullptr;
    // Preset to a nonzero value, so the check proves Next writes 0 when the list is exhausted.
    ULONG fetched = 5;
    EXPECT_EQ(types->Next(1, &second, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

// A pin holds no count of its own: each reference taken on the pin, through FindPin or through a
// QueryInterface, shows up on the filter's count.
TEST_F(GraphTest, PinsAreCountedOnTheirFilter) {
    ComPtr<TestSource> source = AddVideoSource();
    const ULONG before = testsupport::RefCount(source);
    ComPtr<IPin> pin;
    ASSERT_EQ(source->FindPin(u"Output", &pin), S_OK);
    EXPECT_EQ(testsupport::RefCount(source), before + 1);
    ComPtr<IMemInputPin> notInput;
    // An output pin does not offer the input-side interface, while IQualityControl succeeds and
    // adds a reference.
    EXPECT_EQ(pin.As(&notInput), E_NOINTERFACE);
    ComPtr<IQualityControl> quality;
    EXPECT_EQ(pin.As(&quality), S_OK);
    EXPECT_EQ(testsupport::RefCount(source), before + 2);
}

// A sink with growInputs gains a new input pin after each connection, and an enumerator made
// before that still reaches the new pins rather than working from a snapshot; after two
// connections there are three pins.
TEST_F(GraphTest, PinEnumerationSeesPinsAddedLater) {
    ComPtr<TestSource> first = AddVideoSource();
    TestSourceOptions secondOptions;
    secondOptions.label = u"second";
    ComPtr<TestSource> second = AddVideoSource(std::move(secondOptions));
    RecordingSinkOptions options;
    options.growInputs = true;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(sink->EnumPins(&pins), S_OK);
    ComPtr<IPin> in0;
    ASSERT_EQ(pins->Next(1, &in0, nullptr), S_OK);
    ASSERT_EQ(graph->Connect(first->OutputPin(), in0.Get()), S_OK);
    // A second input appeared after the first connection; the same enumerator lists it.
    ComPtr<IPin> in1;
    ASSERT_EQ(pins->Next(1, &in1, nullptr), S_OK);
    EXPECT_EQ(in1.Get(), static_cast<IPin*>(sink->InputPin(1)));
    ASSERT_EQ(graph->Connect(second->OutputPin(), in1.Get()), S_OK);
    ComPtr<IPin> in2;
    ASSERT_EQ(pins->Next(1, &in2, nullptr), S_OK);
    ComPtr<IPin> end;
    // Three pins have been returned, so the fourth Next finds nothing and returns S_FALSE.
    EXPECT_EQ(pins->Next(1, &end, nullptr), S_FALSE);
    EXPECT_EQ(sink->GetPinCount(), 3);
}

// An output pin that hands its data over by another route: it derives from CBasePin only and
// connects with no allocator at all.
class StreamOutputPin final : public CBasePin {
  public:
    StreamOutputPin(CBaseFilter* filter, CCritSec* lock)
        : CBasePin(nullptr, filter, lock, nullptr, u"Output", PINDIR_OUTPUT) {}
    // Only MEDIATYPE_Stream is accepted; S_FALSE rejects without being an error code.
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Offers a single type: a negative position is an error, any position past 0 ends the list.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        // Clears the media type before the three GUIDs are set, so nothing left in it survives.
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Stream);
        mt->SetSubtype(&MEDIASUBTYPE_Avi);
        mt->SetFormatType(&FORMAT_None);
        return S_OK;
    }
};

class StreamSource final : public CBaseFilter {
  public:
    // Only the addresses of lock_ and pinLock_ are taken here; pinLock_ must stay declared before
    // pin_ so it is constructed before the pin that uses it.
    StreamSource() : CBaseFilter(nullptr, nullptr, &lock_, GUID_NULL), pin_(this, &pinLock_) {}
    int GetPinCount() override { return 1; }
    // Every index but 0 yields nullptr, matching a pin count of 1.
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
    StreamOutputPin* Pin() { return &pin_; }

  private:
    CCritSec lock_;
    CCritSec pinLock_;
    StreamOutputPin pin_;
};

// A CBasePin-only output pin connects to a sink in Refuse mode: the sink is notified of no
// allocator, gets the Avi subtype, and the graph still runs and stops.
TEST_F(GraphTest, BasePinOutputConnectsWithoutAllocator) {
    ComPtr<StreamSource> source(new StreamSource());
    ASSERT_EQ(graph->AddFilter(source.Get(), u"stream"), S_OK);
    RecordingSinkOptions options;
    options.accepted.push_back(MediaTypePattern{MEDIATYPE_Stream, GUID_NULL, GUID_NULL});
    options.allocatorMode = SinkAllocatorMode::Refuse;
    ComPtr<RecordingSink> sink = AddSink(std::move(options));
    ASSERT_EQ(graph->Connect(source->Pin(), sink->InputPin(0)), S_OK);
    EXPECT_EQ(sink->InputPin(0)->NotifiedAllocator(), nullptr);
    EXPECT_EQ(sink->InputPin(0)->CurrentMediaType().subtype, MEDIASUBTYPE_Avi);
    EXPECT_EQ(control->Run(), S_OK);
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
