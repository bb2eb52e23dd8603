// SPDX-License-Identifier: Apache-2.0
// One pass over the raw bytes of the input, finding media chunks by their ids in a sliding
// window and counting, probing, stamping or delivering them as the pass kind asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/ChunkMatch.h"
#include "driver/RunState.h"

enum class PassOutcome { EndOfFile, FormatFound };

// The input must stand at offset 0. On FormatFound it is left at offset 0 again.
PassOutcome RunScanPass(RunState& state);

// The progress value after a read left the input at position, for a file of fileSize bytes.
std::uint32_t ProgressPercent(std::uint64_t position, std::uint64_t fileSize);
