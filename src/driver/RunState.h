// SPDX-License-Identifier: Apache-2.0
// The state of one run: pass flags and counters, the scan buffer, the input and the records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "codec/FrameFormat.h"
#include "codec/GuidStampState.h"
#include "driver/DeclaredSizeJudge.h"
#include "driver/FrameRate.h"
#include "driver/IndexWitness.h"
#include "driver/Pass.h"
#include "driver/ScanFindings.h"
#include "driver/ScanLimits.h"
#include "graph/OutputOperations.h"
#include "platform/win/FileApi.h"
#include "platform/win/HResult.h"

struct RunState {
    bool inputIsAvi = false;
    FrameRate frameRate;
    std::int32_t skipCount = 0;
    std::int32_t skipCounter = 0;
    GuidStampState guidState;
    FrameFormat frameFormat;
    bool formatProbed = false;
    bool outputReady = false;
    // The output's set-up, the video and sound sources' statuses combined: a run whose set-up
    // failed ends failing.
    HRESULT setUpStatus = S_OK;
    Pass pass = Pass::Probe;  // the pass under way, as the run loop decided it
    std::int32_t frameCount = 0;
    std::int32_t keyFrameCount = 0;
    double audioSampleFrames = 0.0;
    // Where the key frame that gave the frame format lies: the offset of its chunk header.
    std::uint64_t formatFrameOffset = 0;

    // What the delivery pass handed on, what the skip rule held back and what was lost.
    struct DeliveryTally {
        std::int64_t framesDelivered = 0;
        std::int64_t framesSkipped = 0;
        std::int64_t framesLost = 0;
        std::int64_t blocksDelivered = 0;
        std::int64_t blocksLost = 0;
        std::int64_t audioBytesDelivered = 0;  // whole 4-byte sample frames, as the output takes
        // Of the lost, those for which the memory could not be had, in the scan or the output.
        std::int64_t framesLostForMemory = 0;
        std::int64_t blocksLostForMemory = 0;
        HRESULT outputFailure = S_OK;  // the first delivery the output refused, for memory aside
        // The last frame's delivery: a run whose last frame the output refused ends failing.
        HRESULT lastVideoStatus = S_OK;
        // Key frames delivered with their GUID item set to the run's GUID, and with the
        // metadata block inserted.
        std::int64_t keyFramesWithRunGuid = 0;
        std::int64_t blocksInserted = 0;
    } delivery;

    // What the pass met besides the chunks it took, for the report.
    ScanFindings findings;
    DeclaredSizeJudge sizeJudge;
    IndexWitness indexWitness;
    // Set by a pass that met, late, an index it believes, and breaks no witness explained: a
    // pass that began knowing that index would take more chunks.
    bool laterPassWouldWitnessMore = false;

    // One buffer for windows and payloads; it grows for payloads and never shrinks.
    std::unique_ptr<std::uint8_t[]> windowBuffer;
    std::int32_t bufferCapacity = 0;
    // Where the last payload was read: the window buffer, or a buffer the output lent for a
    // frame it takes, so that the frame is held once.
    std::uint8_t* payload = nullptr;

    HANDLE input = INVALID_HANDLE_VALUE;  // owned by the entry point
    std::uint64_t fileSize = 0;           // as the current pass took it when it began
    std::int32_t lastPercent = -1;
    // Where the progress a pass prints is also kept, when it is to be shown again; or null.
    std::string* progressEcho = nullptr;
    std::uint8_t sampleKind = 0;

    OutputOperations* output = nullptr;  // owned by the entry point
    std::FILE* out = stdout;             // findings and progress
};
