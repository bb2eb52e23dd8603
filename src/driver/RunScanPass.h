// SPDX-License-Identifier: Apache-2.0
// One pass over the raw bytes of the input, finding media chunks by their ids in a sliding
// window and counting, probing, stamping or delivering them as the pass kind asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/ChunkMatch.h"
#include "driver/Pass.h"
#include "driver/RunState.h"

enum class PassOutcome { EndOfFile, FormatFound };

// Makes one pass of the given kind. The input must stand at offset 0. On FormatFound (a probe
// pass only) it is left at offset 0 again.
PassOutcome RunScanPass(RunState& state, Pass pass);

// A count that met an index only after the breaks it could have witnessed is made again, once,
// knowing it: the delivery pass begins knowing it, and the two must agree. True when the pass
// just made is such a count and none was made again yet; recounted remembers that one was.
bool CountToMakeAgain(const RunState& state, Pass pass, bool& recounted);

// The progress value after a read left the input at position, for a file of fileSize bytes.
std::uint32_t ProgressPercent(std::uint64_t position, std::uint64_t fileSize);
