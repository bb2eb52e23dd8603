// SPDX-License-Identifier: Apache-2.0
// What the scan does where the chain of chunks breaks, or where a media chunk's size cannot be
// right: it asks the witnesses in turn (an index the file holds, then the chunks around the
// place) and takes the chunk on their word, or leaves the place to the byte-by-byte scan. A
// witness never speaks over an intact header, and its chunk is judged like any other: it may
// not swallow real chunks.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/ChunkMatch.h"
#include "driver/DeclaredSizeJudge.h"
#include "driver/RunState.h"
#include "driver/ScanFindings.h"

struct WitnessedChunk {
    MatchedChunk matched;  // the kind and size the witness gave
    // The header as taken, with the id and size the witness gave, then the payload's first
    // 8 bytes.
    std::uint8_t header[kHeaderSpan] = {};
    RepairedHeader repaired;
};

// At offset, where the previous chunk's data ended (or a list header after it), stand 16 bytes
// that make no chunk header: a witness may say which chunk it is.
std::optional<WitnessedChunk> WitnessBreak(RunState& state, std::uint64_t offset,
                                           const std::uint8_t* header);

// The size a witness gives a media chunk whose declared size was rejected, or whose data ends
// on no header. Only the index is asked about a rejected size, and only where the chunk
// follows the previous one (atChainPoint); a shrunk size may also be restored by the chain.
std::optional<RepairedHeader> WitnessSize(RunState& state, const MatchedChunk& chunk,
                                          const std::uint8_t* header, bool atChainPoint,
                                          const SizeVerdict& verdict);
