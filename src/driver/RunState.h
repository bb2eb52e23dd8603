// The state of one run: pass flags and counters, the scan buffer, the input and the records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "driver/FrameFormat.h"
#include "driver/FrameRate.h"
#include "driver/GuidStampState.h"
#include "driver/OutputOperations.h"
#include "platform/win/FileApi.h"
#include "platform/win/HResult.h"

// The window size: every window read asks for this many bytes.
constexpr std::int32_t kWindowSize = 4096;

struct RunState {
    bool inputIsAvi = false;
    FrameRate frameRate;
    std::int32_t skipCount = 0;
    std::int32_t skipCounter = 0;
    GuidStampState guidState;
    FrameFormat frameFormat;
    bool formatProbed = false;
    bool outputReady = false;
    std::int32_t frameCount = 0;
    double audioSampleFrames = 0.0;
    HRESULT lastStatus = S_OK;

    // One buffer for windows and payloads; it grows for payloads and never shrinks.
    std::unique_ptr<std::uint8_t[]> windowBuffer;
    std::int32_t bufferCapacity = 0;

    HANDLE input = INVALID_HANDLE_VALUE;  // owned by the entry point
    std::uint64_t fileSize = 0;
    std::int32_t lastPercent = -1;
    std::uint8_t sampleKind = 0;

    OutputOperations* output = nullptr;  // owned by the entry point
    std::FILE* out = stdout;             // findings and progress
};
