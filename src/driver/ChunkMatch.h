// SPDX-License-Identifier: Apache-2.0
// What the scanner recognises at one position: the chunk ids it takes and the payload
// signature that tells a compressed frame from bytes that only share its id.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ChunkKind { KeyFrame, OtherFrame, AudioBlock, SkippedChunk };

// Bytes a position needs: the chunk header and the first 8 bytes of the payload.
constexpr std::size_t kHeaderSpan = 16;

// The first offset in [from, end) whose byte can start a chunk id ('0', 'J' or 'i'), or end.
// The bytes up to end + 15 must be readable.
std::size_t FindChunkCandidate(const std::uint8_t* window, std::size_t from, std::size_t end);

// Tests the 16 bytes at header. On a match sets kind and the size field as read.
bool MatchChunk(const std::uint8_t* header, ChunkKind& kind, std::uint32_t& size);

// True for four bytes shaped like the ids an AVI uses: two digits and two letters, two letters
// and two digits, or three letters and a letter, digit or blank. This is what follows a chunk
// in a file whose structure is intact, whether the scan takes that next chunk or not.
bool LooksLikeChunkId(const std::uint8_t* bytes);
