// SPDX-License-Identifier: Apache-2.0
// The run's output graph: the graph manager, the two push sources and the output settings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph/FileKind.h"
#include "graph/OutputOperations.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/MediaInterfaces.h"
#include "sources/AudioPushSource.h"
#include "sources/VideoPushSource.h"

class OutputGraph final : public OutputOperations {
  public:
    // Initialises the component services of the calling thread; creates nothing else.
    OutputGraph();
    // Releases the sources, then the graph, and ends the component services.
    ~OutputGraph() override;
    OutputGraph(const OutputGraph&) = delete;
    OutputGraph& operator=(const OutputGraph&) = delete;

    HRESULT CreateGraph();
    HRESULT AddVideoSource(std::int32_t width, std::int32_t height, std::int32_t denominator,
                           std::int32_t numerator) override;
    HRESULT AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                           std::int32_t bitsPerSample) override;

    HRESULT RetimeVideo(std::int32_t denominator, std::int32_t numerator) override;

    HRESULT SetOutputFile(const char* path, std::int32_t interleaveMs) override;
    HRESULT BuildOutputChain(IPin* videoPin, IPin* audioPin);

    HRESULT StartGraph();
    // The first delivery (or lend) starts the graph; one that failed to leaves it for the next.
    HRESULT StartUnlessRunning();
    // Starts the graph, as the delivery the buffer is lent for would.
    std::uint8_t* LendVideoBuffer(std::int32_t capacity) override;
    HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount, bool syncPoint) override;
    HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) override;
    HRESULT StopGraph() override;
    // Tells every file sink in the graph to give up its file, then stops like StopGraph.
    HRESULT DiscardOutput() override;
    // Tells every file sink in the graph to hold its completed file, then stops like
    // StopGraph, keeping the sinks that hold a file until CommitOutput or destruction.
    HRESULT FinishOutput(std::uint64_t* bytes) override;
    HRESULT CommitOutput() override;

  private:
    ComPtr<VideoPushSource> videoSource_;
    ComPtr<AudioPushSource> audioSource_;
    ComPtr<IGraphBuilder> graphBuilder_;
    std::vector<ComPtr<IFileSinkHold>> heldSinks_;  // between FinishOutput and CommitOutput
    bool running_ = false;
    std::unique_ptr<WCHAR[]> outputPath_;
    std::int32_t interleaveMs_ = 1000;
    // Avi: multiplexer and file writer; Mov: the QuickTime multiplexer alone.
    FileKind containerKind_ = FileKind::Avi;
};
