// SPDX-License-Identifier: Apache-2.0
// The input's frame size and codec format number, as the first key frame states them.
#pragma once

#include <cstdint>

struct FrameFormat {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t format = 0;
};
