// SPDX-License-Identifier: Apache-2.0
// What the scanner recognises at one position: the chunk ids it takes and the payload
// signature that tells a compressed frame from bytes that only share its id.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum class ChunkKind { KeyFrame, OtherFrame, AudioBlock, SkippedChunk };

// Bytes a position needs: the chunk header and the first 8 bytes of the payload.
constexpr std::size_t kHeaderSpan = 16;

// Bits set for the bytes of window[at, at + 16) that can start a chunk id ('0', 'J' or 'i').
inline std::uint32_t CandidateMask(const std::uint8_t* window, std::size_t at) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('J'))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('i')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
#else
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t b = window[at + i];
        if (b == '0' || b == 'J' || b == 'i')
            mask |= 1u << i;
    }
    return mask;
#endif
}

// Calls visit(p) for each offset p in [0, end) whose byte can start a chunk id, in order, until
// visit returns true; returns that offset, or end. The bytes up to end + 15 must be readable.
template <typename Visit>
std::size_t ForEachCandidate(const std::uint8_t* window, std::size_t end, Visit visit) {
    std::size_t at = 0;
    for (;;) {
        // Runs of 16 bytes without a candidate are the common case: kept as tight as it goes.
        std::uint32_t mask = 0;
        while (at < end && (mask = CandidateMask(window, at)) == 0)
            at += 16;
        if (at >= end)
            return end;
        // Positions past the end are not candidates, though their bytes were looked at.
        if (end - at < 16)
            mask &= (1u << (end - at)) - 1u;
        for (; mask != 0; mask &= mask - 1u) {
            const std::size_t p = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (visit(p))
                return p;
        }
        at += 16;
    }
}

// Tests the 16 bytes at header. On a match sets kind and the size field as read.
bool MatchChunk(const std::uint8_t* header, ChunkKind& kind, std::uint32_t& size);

// The ids of the chunks the scan hands on: "00dc", "00db" (video) and "01wb" (sound).
bool IsMediaChunkId(const std::uint8_t* id);

// Four characters a chunk id is made of (letters, digits, spaces): where a chunk header of some
// kind stands, rather than the middle of a payload.
bool IsFourCc(const std::uint8_t* id);

// True for a RIFF or LIST header: the id, a size, and a list type of four id characters. The
// first chunk of the list follows its 12 bytes.
bool IsListHeader(const std::uint8_t* bytes);

// Bytes from a list header to the first chunk inside it.
constexpr std::size_t kListHeaderBytes = 12;
