// SPDX-License-Identifier: Apache-2.0
// Shared set-up of the graph tests: component services, the platform classes, and a fresh
// graph manager per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/dshow/Streams.h"
#include "support/graph/ClassOverrides.h"
#include "support/graph/RecordingSink.h"
#include "support/graph/TestSource.h"

constexpr DWORD kVqrz = MakeFourCC('V', 'Q', 'R', 'Z');

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterMediaGraphClasses();
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr,
                             CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_PPV_ARGS(&graph)),
            S_OK);
        ASSERT_EQ(graph.As(&control), S_OK);
    }
    void TearDown() override {
        overrides.reset();
        control.Reset();
        graph.Reset();
        CoUninitialize();
        // Everything the test made is gone once the graph and the test's references are.
        EXPECT_EQ(RecordingSink::LiveCount(), 0);
        EXPECT_EQ(TestSource::LiveCount(), 0);
    }

    // A source offering one VQRZ VideoInfo type (2 buffers of 4096 bytes) in the graph.
    ComPtr<TestSource> AddVideoSource(TestSourceOptions options = {}) {
        if (options.offered.empty())
            options.offered.push_back(MakeVideoInfoType(kVqrz, 32, 32));
        ComPtr<TestSource> source = TestSource::Create(std::move(options));
        EXPECT_EQ(graph->AddFilter(source.Get(), source->Options().label.c_str()), S_OK);
        return source;
    }
    ComPtr<RecordingSink> AddSink(RecordingSinkOptions options = {}) {
        ComPtr<RecordingSink> sink = RecordingSink::Create(std::move(options));
        EXPECT_EQ(graph->AddFilter(sink.Get(), sink->Options().label.c_str()), S_OK);
        return sink;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    // Classes that fail for one test; the registry is put back before the next.
    std::unique_ptr<testsupport::ClassOverrides> overrides =
        std::make_unique<testsupport::ClassOverrides>();
};
