// SPDX-License-Identifier: Apache-2.0
// A video type that differs from the connected one in its average frame time alone: the one
// change a multiplexer's video input takes after its frames have arrived.
#pragma once

#include "platform/dshow/DShowTypes.h"

// The average frame time of a VideoInfo or VideoInfo2 type, in 100 ns; 0 when its format
// block is too short to hold one.
REFERENCE_TIME VideoFrameTimeOf(const AM_MEDIA_TYPE& type);

// True when proposed is connected again, byte for byte, but for the average frame time, and
// that time is positive.
bool ChangesOnlyFrameTime(const AM_MEDIA_TYPE& connected, const AM_MEDIA_TYPE& proposed);
