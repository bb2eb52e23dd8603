// SPDX-License-Identifier: Apache-2.0
// Test-only sink filter: accepts chosen media types, offers, refuses or caps its own
// allocator, and records every sample, end of stream and state change it sees.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/MemAllocator.h"

// A type pattern; GUID_NULL fields match anything.
struct MediaTypePattern {
    GUID majortype = GUID_NULL;
    GUID subtype = GUID_NULL;
    GUID formattype = GUID_NULL;
    bool Matches(const AM_MEDIA_TYPE& mt) const;
};

enum class SinkAllocatorMode {
    OfferOwn,        // GetAllocator hands out the pin's own CMemAllocator
    Refuse,          // GetAllocator fails with VFW_E_NO_ALLOCATOR
    OfferOwnCapped,  // own allocator granting buffers of at most capBufferBytes
    // Own allocator granting any size but failing to commit a pool above capBufferBytes, as
    // when the memory is not there.
    OfferOwnCommitCapped
};

struct RecordedSample {
    std::vector<BYTE> bytes;
    HRESULT timeStatus = S_OK;  // GetTime's status
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    int pin = 0;                   // index of the input pin that received it
    const BYTE* buffer = nullptr;  // where the sample's data lay
};

struct RecordingSinkOptions {
    std::u16string label = u"sink";
    std::vector<MediaTypePattern> accepted;  // empty: accept everything
    std::vector<CMediaType> offered;         // the input pins' own types, in order
    SinkAllocatorMode allocatorMode = SinkAllocatorMode::OfferOwn;
    LONG capBufferBytes = 0;
    bool hasRequirements = false;  // answer GetAllocatorRequirements with `requirements`
    ALLOCATOR_PROPERTIES requirements{0, 0, 0, 0};
    HRESULT receiveStatus = S_OK;  // returned by Receive after recording
    int inputPins = 1;
    bool growInputs = false;  // list a further input pin after each connected one
    // Shared across filters: "<label> pause", "<label> run", "<label> stop" in call order.
    std::vector<std::u16string>* eventLog = nullptr;
    HRESULT stopStatus = S_OK;  // returned by Stop after stopping
    // Called on the caller's thread inside Receive (before recording) and EndOfStream.
    std::function<void()> duringReceive;
    std::function<void()> atEndOfStream;
};

class RecordingSink;

class RecordingInputPin final : public CBaseInputPin {
  public:
    RecordingInputPin(RecordingSink* sink, int index, CCritSec* lock, LPCWSTR name);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    IMemAllocator* NotifiedAllocator() const { return m_pAllocator; }
    // The last allocator GetAllocator handed out (for identity checks only; not counted).
    IMemAllocator* HandedOutAllocator() const { return handedOut_; }

  private:
    RecordingSink* sink_;
    int index_;
    IMemAllocator* handedOut_ = nullptr;
};

class RecordingSink final : public CBaseFilter {
  public:
    // {4D0A6C21-7B3E-4F58-9A1D-2E6B8C4F7A10}
    static constexpr CLSID kClassId = {
        0x4D0A6C21, 0x7B3E, 0x4F58, {0x9A, 0x1D, 0x2E, 0x6B, 0x8C, 0x4F, 0x7A, 0x10}};

    static ComPtr<RecordingSink> Create(RecordingSinkOptions options);
    ~RecordingSink() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    RecordingInputPin* InputPin(int n);
    const RecordingSinkOptions& Options() const { return options_; }
    std::vector<RecordedSample> Samples();
    int EndOfStreamCount(int pin = -1);
    int StopCount();
    // Live instances, for leak checks after teardown.
    static int LiveCount();

  private:
    friend class RecordingInputPin;
    explicit RecordingSink(RecordingSinkOptions options);
    void AddInputPin();

    CCritSec filterLock_;
    CCritSec pinLock_;
    CCritSec recordLock_;
    RecordingSinkOptions options_;
    std::vector<RecordingInputPin*> pins_;
    std::vector<RecordedSample> samples_;
    std::vector<int> endOfStream_;
    int stops_ = 0;
};

// An allocator that grants buffers no larger than a cap (to test refusing callers).
class CappedAllocator final : public CMemAllocator {
  public:
    explicit CappedAllocator(LONG capBytes) : CMemAllocator("capped allocator"), cap_(capBytes) {}
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

  private:
    LONG cap_;
};

// An allocator whose commit fails with E_OUTOFMEMORY for a pool above a cap.
class CommitCappedAllocator final : public CMemAllocator {
  public:
    explicit CommitCappedAllocator(LONG capBytes)
        : CMemAllocator("commit-capped allocator"), cap_(capBytes) {}
    HRESULT Commit() override;

  private:
    LONG cap_;
};
