// SPDX-License-Identifier: Apache-2.0
// A real graph manager holding one push source and a RecordingSink, for the source tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dshow/Streams.h"
#include "support/graph/RecordingSink.h"

// Component services for one test: initialised, registered and balanced again.
class ComScope {
  public:
    // Registers the media graph classes on construction, so CoCreateInstance of CLSID_FilterGraph
    // in the rig can find them.
    ComScope() {
        CoInitialize(nullptr);
        RegisterMediaGraphClasses();
    }
    ~ComScope() { CoUninitialize(); }
};

// Member order matters on teardown: sink, then source, then graph are released, in reverse of
// declaration.
template <class Source>
struct PushSourceRig {
    ComPtr<IGraphBuilder> graph;
    ComPtr<Source> source;
    ComPtr<RecordingSink> sink;

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
    // constructor. A failure is recorded and construction carries on.
    explicit PushSourceRig(RecordingSinkOptions options = {}) {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&graph)),
                  S_OK);
        source = ComPtr<Source>(new Source());
        sink = RecordingSink::Create(std::move(options));
        EXPECT_EQ(graph->AddFilter(source.Get(), u"source"), S_OK);
        EXPECT_EQ(graph->AddFilter(sink.Get(), u"sink"), S_OK);
    }

    // Pin 0 is the source's only pin.
    IPin* SourcePin() { return source->GetPin(0); }
    IPin* SinkPin() { return sink->InputPin(0); }
    HRESULT Connect() { return graph->Connect(SourcePin(), SinkPin()); }

    // Takes any argument-less IMediaControl method. If the graph lacks IMediaControl, the query's
    // failure code is returned instead of the call's.
    HRESULT Control(HRESULT (IMediaControl::*call)()) {
        ComPtr<IMediaControl> control;
        HRESULT hr = graph->QueryInterface(IID_PPV_ARGS(&control));
        return FAILED(hr) ? hr : (control.Get()->*call)();
    }
    HRESULT Run() { return Control(&IMediaControl::Run); }
    HRESULT Stop() { return Control(&IMediaControl::Stop); }

    // The properties of the allocator the source's pin agreed on.
    ALLOCATOR_PROPERTIES AgreedProperties() {
        // Zero-initialised, so a pin with no allocator yet yields cbBuffer 0 and cBuffers 0.
        ALLOCATOR_PROPERTIES props{};
        // Assumes pin 0 is a CBaseOutputPin.
        auto* pin = static_cast<CBaseOutputPin*>(source->GetPin(0));
        if (pin->Allocator())
            pin->Allocator()->GetProperties(&props);
        return props;
    }
};

// Byte i is seed + 13i + i/256, truncated to 8 bits. Since 13 × 256 is a multiple of 256, the i >>
// 8 term keeps each 256-byte block different. With seed 3, byte 0 is 3 and byte 256 is 4. A count
// of 0 gives an empty vector.
inline std::vector<std::uint8_t> PatternBytes(std::size_t count, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
    return bytes;
}
