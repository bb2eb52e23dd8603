// SPDX-License-Identifier: Apache-2.0
// Recording stand-ins for the multiplexers and the file writer, registered under their class
// ids, so the output graph's chain building can be watched and made to fail on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow/DShowTypes.h"

namespace standin {

// How the next stand-ins created behave; reset before each test.
struct Settings {
    int muxMaxInputs = 8;            // input pins the multiplexer ever lists
    bool muxHasInterleaving = true;  // exposes IConfigInterleaving
    REFERENCE_TIME muxInterleave = 5000000;
    REFERENCE_TIME muxPreroll = 1234567;
    bool writerIsFileSink = true;     // the file writer exposes IFileSinkFilter2
    bool quickTimeIsFileSink = true;  // the QuickTime multiplexer exposes IFileSinkFilter2
    HRESULT sinkNameStatus = S_OK;    // SetFileName answer
    HRESULT sinkModeStatus = S_OK;    // SetMode answer
    HRESULT muxRunStatus = S_OK;      // added to the multiplexer's Run answer
    HRESULT muxStopStatus = S_OK;     // the multiplexer's Stop answer (finishing the file)
    HRESULT receiveStatus = S_OK;     // the multiplexer inputs' Receive answer
};

struct ReceivedSample {
    int input;
    std::vector<std::uint8_t> bytes;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool syncPoint;
};

Settings& CurrentSettings();
// What the stand-ins saw, in order: "AVI Mux created", "SetFileName clip.avi", ...
std::vector<std::string>& Events();
std::vector<ReceivedSample>& Received();
// Clears settings and records.
void Reset();
bool HasEvent(const std::string& event);
int CountEvents(const std::string& event);

// Registers the graph manager and allocator, and the stand-ins under CLSID_AviDest,
// CLSID_FileWriter and CLSID_QuickTimeMux.
void RegisterStandIns();

}  // namespace standin
