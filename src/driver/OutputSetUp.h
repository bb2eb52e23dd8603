// SPDX-License-Identifier: Apache-2.0
// The output's set-up for the frame format and a rate: its video and sound sources.
#pragma once

#include "driver/FrameRate.h"
#include "driver/RunState.h"
#include "platform/win/HResult.h"

// Adds the video and sound sources for the frame format and rate; records the combined status
// in the state (setUpStatus, outputReady) and returns the failing call's own. Prints nothing.
HRESULT AddOutputSources(RunState& state, const FrameRate& rate);
