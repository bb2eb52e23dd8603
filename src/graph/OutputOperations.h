// SPDX-License-Identifier: Apache-2.0
// The output graph's operations as the run driver calls them. OutputGraph implements them
// for real; tests substitute a recording double.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/win/HResult.h"

class OutputOperations {
  public:
    virtual ~OutputOperations() = default;

    virtual HRESULT SetOutputFile(const char* path, std::int32_t interleaveMs) = 0;
    virtual HRESULT AddVideoSource(std::int32_t width, std::int32_t height,
                                   std::int32_t denominator, std::int32_t numerator) = 0;
    virtual HRESULT AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                                   std::int32_t bitsPerSample) = 0;
    // Times the video by a new rate (same terms as AddVideoSource) after its frames were
    // delivered, before the output is finished: a run that learns its rate only at the end of
    // the pass that delivers. The file then holds what a set-up with that rate would have
    // written. On failure the output is as it was; the run then discards it.
    virtual HRESULT RetimeVideo(std::int32_t denominator, std::int32_t numerator) = 0;
    // Where the next frame can be read so that DeliverVideo, handed that address, takes it without
    // a copy: capacity bytes, lent until the next DeliverVideo or LendVideoBuffer. Null when the
    // output lends none; the frame is then delivered from the caller's own buffer.
    virtual std::uint8_t* LendVideoBuffer(std::int32_t /*capacity*/) { return nullptr; }
    virtual HRESULT DeliverVideo(const std::uint8_t* data, std::int32_t byteCount,
                                 bool syncPoint) = 0;
    virtual HRESULT DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) = 0;
    virtual HRESULT StopGraph() = 0;
    // Ends the run like StopGraph, but the file being written is removed instead of completed:
    // a run that lost frames must not replace an earlier file with an incomplete one.
    virtual HRESULT DiscardOutput() = 0;
    // Ends the run like StopGraph, but the completed file waits, synced and without the
    // target's name, until CommitOutput puts it in place; bytes gets its size (0 when no file
    // was made). Destroying the object first drops the file. So the run can make its report
    // ready before it replaces anything.
    virtual HRESULT FinishOutput(std::uint64_t* bytes) = 0;
    virtual HRESULT CommitOutput() = 0;
};

// Constructs the run's output graph after the path checks; destroying it ends its services.
using OutputFactory = std::function<std::unique_ptr<OutputOperations>()>;
