// SPDX-License-Identifier: Apache-2.0
// What the output can carry, as the run driver must know it before it hands anything on: the
// largest payload a delivery may have (kMaxPayloadBytes), the room a stamped key frame may gain
// over its chunk (kMaxStampGrowth), and the frame time a rate gives (AverageFrameTime, of which
// 0 means the rate is too fast to time frames). The push sources size their buffers and media
// types by these; the driver keeps to them through this header.
#pragma once

#include "sources/FrameTime.h"
#include "sources/PayloadLimits.h"
