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

// One sample frame of the 48 kHz, 2-channel, 16-bit sound: what the outputs carry and the
// estimate counts.
constexpr std::int32_t kSampleFrameBytes = 4;

// True where the four bytes at id make an id the scan acts on: "JUNK", "idx1", "ix01", or '0', a
// digit and two letters (the media chunks, and the stream ids an index run starts with). Every id
// MatchChunk takes and every index the scan finds passes: a position that fails can make nothing.
inline bool IsCandidateId(const std::uint8_t* id) {
    const auto letter = [](std::uint8_t c) {
        return static_cast<std::uint8_t>((c | 0x20u) - 'a') < 26u;
    };
    switch (id[0]) {
        case '0':
            return static_cast<std::uint8_t>(id[1] - '0') < 10u && letter(id[2]) && letter(id[3]);
        case 'J':
            return id[1] == 'U' && id[2] == 'N' && id[3] == 'K';
        case 'i':
            return ((id[1] == 'd' && id[2] == 'x') || (id[1] == 'x' && id[2] == '0')) &&
                   id[3] == '1';
        default:
            return false;
    }
}

// Bits set for the bytes of window[at, at + 16) that can start a chunk id ('0', 'J' or 'i'): a
// first sieve, one load per 16 bytes, that lets most of a payload through untouched.
inline std::uint32_t FirstByteMask(const std::uint8_t* window, std::size_t at) {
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

#if defined(__SSE2__)
// Bytes of v in [low, low + count), as a byte mask. SSE2 compares signed bytes only: moving the
// range to start at -128 makes the unsigned test a signed one.
inline __m128i BytesInRange(__m128i v, std::uint8_t low, std::uint8_t count) {
    const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + count)));
}
#endif

// Bits set for the positions of window[at, at + 16) where IsCandidateId holds, all 16 tested at
// once. Reads window[at, at + 19).
inline std::uint32_t WholeIdMask(const std::uint8_t* window, std::size_t at) {
#if defined(__SSE2__)
    const auto load = [&](std::size_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at + i));
    };
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i b0 = load(0), b1 = load(1), b2 = load(2), b3 = load(3);
    const __m128i caseless = _mm_set1_epi8(0x20);
    const __m128i stream =
        _mm_and_si128(_mm_and_si128(is(b0, '0'), BytesInRange(b1, '0', 10)),
                      _mm_and_si128(BytesInRange(_mm_or_si128(b2, caseless), 'a', 26),
                                    BytesInRange(_mm_or_si128(b3, caseless), 'a', 26)));
    const __m128i junk = _mm_and_si128(_mm_and_si128(is(b0, 'J'), is(b1, 'U')),
                                       _mm_and_si128(is(b2, 'N'), is(b3, 'K')));
    const __m128i index = _mm_and_si128(_mm_and_si128(is(b0, 'i'), is(b3, '1')),
                                        _mm_or_si128(_mm_and_si128(is(b1, 'd'), is(b2, 'x')),
                                                     _mm_and_si128(is(b1, 'x'), is(b2, '0'))));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(stream, junk), index)));
#else
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < 16; ++i)
        if (IsCandidateId(window + at + i))
            mask |= 1u << i;
    return mask;
#endif
}

// Calls visit(p) for each offset p in [0, end) whose four bytes make a candidate id
// (IsCandidateId), in order, until visit returns true; returns that offset, or end. The bytes up
// to end + 15 must be readable. Garbage full of bytes that start an id ('0' above all) is thus
// turned away 16 positions at a time instead of one full match per byte.
template <typename Visit>
std::size_t ForEachCandidate(const std::uint8_t* window, std::size_t end, Visit visit) {
    std::size_t at = 0;
    for (;;) {
        // Runs of 16 bytes without a first byte are the common case: kept as tight as it goes.
        std::uint32_t mask = 0;
        while (at < end && (mask = FirstByteMask(window, at)) == 0)
            at += 16;
        if (at >= end)
            return end;
        // Positions past the end are not candidates, though their first bytes were looked at.
        if (end - at < 16)
            mask &= (1u << (end - at)) - 1u;
        if (end - at >= 4) {
            mask &= WholeIdMask(window, at);
        } else {
            // The last few positions: the 16-at-once test would read past what is readable, and
            // each id left starts before the end, so its four bytes are readable.
            for (std::uint32_t bits = mask; bits != 0; bits &= bits - 1u) {
                const int i = __builtin_ctz(bits);
                if (!IsCandidateId(window + at + static_cast<std::size_t>(i)))
                    mask &= ~(1u << i);
            }
        }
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
