// SPDX-License-Identifier: Apache-2.0
#include "driver/ChainSearch.h"

#include <algorithm>
#include <new>

#include "driver/ChunkMatch.h"
#include "driver/InputAt.h"

namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;

}  // namespace

void ChainSearch::Reset() {
    clearFrom_ = clearTo_ = 0;
    chainAt_ = kNone;
    bytesLookedAt_ = 0;
}

bool ChainSearch::StartsIn(HANDLE input, std::uint64_t from, std::uint64_t to,
                           std::uint64_t fileSize) {
    if (from >= to)
        return false;
    if (chainAt_ != kNone && chainAt_ >= from && chainAt_ < to)
        return true;
    // Start where the remembered clear stretch ends when the query begins inside it.
    std::uint64_t start = from;
    const bool extends = from >= clearFrom_ && from <= clearTo_;
    if (extends)
        start = std::max(from, clearTo_);
    if (start >= to)
        return false;
    const std::uint64_t found = Look(input, start, to, fileSize);
    if (!extends)
        clearFrom_ = start;
    clearTo_ = found == kNone ? to : found;
    if (found == kNone)
        return false;
    chainAt_ = found;
    return true;
}

std::uint64_t ChainSearch::Look(HANDLE input, std::uint64_t from, std::uint64_t to,
                                std::uint64_t fileSize) {
    // A chunk needs its 16 header bytes inside the file to be recognised at all.
    if (fileSize < kHeaderSpan)
        return kNone;
    to = std::min(to, fileSize - kHeaderSpan + 1);
    if (!block_) {
        block_.reset(new (std::nothrow) std::uint8_t[kBlockBytes]);
        if (!block_)
            return kNone;  // without room to look, the size is trusted as before
    }
    std::uint64_t blockStart = from;
    while (blockStart < to) {
        const std::size_t got = ReadInputAt(input, blockStart, block_.get(), kBlockBytes);
        bytesLookedAt_ += got;
        if (got < kHeaderSpan)
            return kNone;
        // Positions whose 16 bytes lie in this block; the next block starts at the first
        // position left out.
        const std::uint64_t blockEnd = blockStart + got;
        const std::size_t positions = static_cast<std::size_t>(
            std::min<std::uint64_t>(got - kHeaderSpan + 1, to - blockStart));
        std::size_t p = FindChunkCandidate(block_.get(), 0, positions);
        while (p < positions) {
            if (ChainsAfter(input, block_.get() + p, blockStart + p, blockStart, blockEnd,
                            fileSize))
                return blockStart + p;
            p = FindChunkCandidate(block_.get(), p + 1, positions);
        }
        blockStart += positions;
    }
    return kNone;
}

bool ChainSearch::ChainsAfter(HANDLE input, const std::uint8_t* header, std::uint64_t offset,
                              std::uint64_t blockStart, std::uint64_t blockEnd,
                              std::uint64_t fileSize) {
    ChunkKind kind{};
    std::uint32_t size = 0;
    if (!MatchChunk(header, kind, size))
        return false;
    // The next chunk starts right after the data, or one byte later behind a pad byte.
    const std::uint64_t next = offset + 8 + size;
    const int tries = (size & 1u) != 0 ? 2 : 1;
    for (int i = 0; i < tries; ++i) {
        const std::uint64_t at = next + static_cast<std::uint64_t>(i);
        if (at > fileSize || fileSize - at < kHeaderSpan)
            return false;
        std::uint8_t nextHeader[kHeaderSpan];
        const std::uint8_t* bytes = nullptr;
        // From the block only when all 16 bytes are in it; the next header may lie far
        // beyond it, where the block's bytes say nothing.
        if (at >= blockStart && at <= blockEnd && blockEnd - at >= kHeaderSpan) {
            bytes = header + (at - offset);
        } else {
            if (ReadInputAt(input, at, nextHeader, kHeaderSpan) != kHeaderSpan)
                return false;
            bytesLookedAt_ += kHeaderSpan;
            bytes = nextHeader;
        }
        ChunkKind nextKind{};
        std::uint32_t nextSize = 0;
        if (MatchChunk(bytes, nextKind, nextSize))
            return true;
    }
    return false;
}
