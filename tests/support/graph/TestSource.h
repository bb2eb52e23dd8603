// SPDX-License-Identifier: Apache-2.0
// Test-only source filter built on CBaseOutputPin: offers chosen media types, asks for a
// chosen buffer count and size, and pushes caller-given bytes as timed samples.
#pragma once

#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BaseOutputPin.h"

struct TestSourceOptions {
    std::u16string label = u"source";
    std::vector<CMediaType> offered;  // GetMediaType(0..)
    // Accepted by CheckMediaType: the major types listed (empty: every type).
    std::vector<GUID> acceptedMajorTypes;
    LONG buffers = 2;
    LONG bufferBytes = 4096;
    // Fail the connection like the push sources when the allocator grants less.
    bool requireFullSize = true;
    // Shared across filters: "<label> pause", "<label> run", "<label> stop" in call order.
    std::vector<std::u16string>* eventLog = nullptr;
    HRESULT stopStatus = S_OK;  // returned by Stop after stopping
};

class TestSource;

class TestOutputPin final : public CBaseOutputPin {
  public:
    TestOutputPin(TestSource* source, CCritSec* lock);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // What DecideBufferSize was given and what the allocator granted, per attempt.
    std::vector<ALLOCATOR_PROPERTIES> requests;
    std::vector<ALLOCATOR_PROPERTIES> grants;

  private:
    TestSource* source_;
};

class TestSource final : public CBaseFilter {
  public:
    static ComPtr<TestSource> Create(TestSourceOptions options);
    ~TestSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    TestOutputPin* OutputPin() { return &pin_; }
    const TestSourceOptions& Options() const { return options_; }

    // One sample: bytes copied in, times set when start/stop are given, the sync flag set.
    HRESULT Push(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                 bool syncPoint);
    HRESULT PushEndOfStream();
    static int LiveCount();

  private:
    explicit TestSource(TestSourceOptions options);

    CCritSec filterLock_;
    CCritSec pinLock_;
    TestSourceOptions options_;
    TestOutputPin pin_;
};

// Media types used across the graph tests.
CMediaType MakeVideoInfoType(DWORD fourcc, LONG width, LONG height);
CMediaType MakeVideoInfo2Type(DWORD fourcc, LONG width, LONG height);
CMediaType MakePcmType(DWORD sampleRate, WORD channels, WORD bitsPerSample);
