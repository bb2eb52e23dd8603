// One pass over the raw bytes of the input, finding media chunks by their ids in a sliding
// window and counting, probing, stamping or delivering them as the pass kind asks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/RunState.h"

enum class ChunkKind { KeyFrame, OtherFrame, AudioBlock, SkippedChunk };

enum class PassOutcome { EndOfFile, FormatFound };

// The input must stand at offset 0. On FormatFound it is left at offset 0 again.
PassOutcome RunScanPass(RunState& state);

// The first offset in [from, end) whose byte can start a chunk id ('0', 'J' or 'i'), or end.
// The bytes up to end + 15 must be readable.
std::size_t FindChunkCandidate(const std::uint8_t* window, std::size_t from, std::size_t end);

// Tests the 16 bytes at header. On a match sets kind and the size field as read.
bool MatchChunk(const std::uint8_t* header, ChunkKind& kind, std::uint32_t& size);

// The progress value after a read left the input at position, for a file of fileSize bytes.
std::uint32_t ProgressPercent(std::uint64_t position, std::uint64_t fileSize);
