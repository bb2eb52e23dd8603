// SPDX-License-Identifier: Apache-2.0
// The AVI (OpenDML) multiplexer filter: input pins per stream, one "AVI Out" pin writing the
// file through the file writer's byte stream, chunks written in arrival order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/CritSec.h"
#include "platform/mux/avi/AviFileBuilder.h"
#include "platform/mux/riff/RiffStreamSink.h"

class AviMuxInputPin;
class AviMuxOutputPin;

class AviMux final : public CBaseFilter, public IConfigInterleaving {
  public:
    // More inputs than this are not offered (one stream each).
    static constexpr int kMaxInputs = 16;

    // Factory for the class registry (CLSID_AviDest).
    static HRESULT CreateInstance(REFIID iid, void** ppv);
    // The same filter, starting a new RIFF once one holds riffThreshold bytes; a registry
    // entry that passes a small size makes multi-RIFF files of a few hundred kilobytes.
    static HRESULT CreateWithRiffThreshold(std::uint64_t riffThreshold, REFIID iid, void** ppv);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Finishes the file (indexes, header patches) and commits it through the file writer;
    // the first failure of the run is returned.
    HRESULT Stop() override;
    HRESULT Pause() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IConfigInterleaving. Chunks are always written as they arrive; the values are kept
    // for callers that read them back.
    HRESULT put_Mode(InterleavingMode mode) override;
    HRESULT get_Mode(InterleavingMode* mode) override;
    HRESULT put_Interleaving(const REFERENCE_TIME* interleave,
                             const REFERENCE_TIME* preroll) override;
    HRESULT get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) override;

    // From the pins.
    void InputConnected();
    HRESULT WriteSample(AviMuxInputPin* pin, IMediaSample* sample);
    // A new rate for the video stream of pin, for a file already begun; a file not begun yet
    // takes the pin's type when it begins.
    HRESULT ChangeVideoRate(AviMuxInputPin* pin, REFERENCE_TIME averageFrameTime,
                            RateFraction rate);

  private:
    explicit AviMux(std::uint64_t riffThreshold);
    ~AviMux() override;

    HRESULT StartFileLocked();
    // The file's stream number of an input, -1 when it has none; under the write lock.
    int StreamOfLocked(const AviMuxInputPin* pin);
    HRESULT FinishFileLocked();

    CCritSec filterLock_;  // state lock of the kit
    CCritSec pinLock_;     // connection lock of every pin
    CCritSec writeLock_;   // the file being written; taken by every receive
    // Guards inputs_ only and calls nothing while held, so any thread may take it last.
    CCritSec pinListLock_;
    std::vector<std::unique_ptr<AviMuxInputPin>> inputs_;
    std::unique_ptr<AviMuxOutputPin> output_;

    InterleavingMode mode_ = INTERLEAVE_CAPTURE;
    REFERENCE_TIME interleave_ = UNITS;
    REFERENCE_TIME preroll_ = 0;

    // The run's file: made on the first sample, finished in Stop.
    std::unique_ptr<RiffStreamSink> sink_;
    std::unique_ptr<AviFileBuilder> builder_;
    std::vector<int> streamOfInput_;  // stream number per input pin, -1 when unconnected
    HRESULT runStatus_ = S_OK;
    bool acceptSamples_ = false;  // between Pause from stopped and Stop
    const std::uint64_t riffThreshold_;
};
