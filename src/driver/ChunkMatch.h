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

// True for a RIFF or LIST header: the id, a size, and a list type of four id characters. The
// first chunk of the list follows its 12 bytes.
bool IsListHeader(const std::uint8_t* bytes);

// Bytes from a list header to the first chunk inside it.
constexpr std::size_t kListHeaderBytes = 12;
