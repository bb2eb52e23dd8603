// SPDX-License-Identifier: Apache-2.0
// Reads width, height and format number from the tag words of one key frame.
#pragma once

#include <cstdint>

#include "codec/FrameFormat.h"

// Updates the fields whose tags it finds; true when width and height are both non-zero
// afterwards. Never writes to the payload.
bool ProbeFrameFormat(const std::uint8_t* payload, std::int32_t length, std::uint8_t sampleKind,
                      FrameFormat& frameFormat);
