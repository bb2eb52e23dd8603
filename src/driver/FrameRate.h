// SPDX-License-Identifier: Apache-2.0
// The run's frame rate: the typed or estimated rate, and the exact fraction the output uses.
#pragma once

#include <cstdint>

struct FrameRate {
    float rate = 0.0f;  // 0.0 while no rate has been set
    std::int32_t numerator = 0;
    std::int32_t denominator = 1000;
};
