// SPDX-License-Identifier: Apache-2.0
#include "driver/ChainSearch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver/ChunkMatch.h"
#include "driver/IndexRuns.h"
#include "driver/InputAt.h"
#include "driver/ScanLimits.h"

void ChainSearch::Reset(std::uint64_t fileSize) {
    fileSize_ = fileSize;
    clearFrom_ = clearTo_ = 0;
    found_.reset();
    bytesLookedAt_ = 0;
    blockStart_ = 0;
    blockLength_ = 0;
}

std::optional<ChainStart> ChainSearch::FirstIn(HANDLE input, std::uint64_t from, std::uint64_t to) {
    if (from >= to)
        return std::nullopt;
    // Start where the remembered stretch ends when the query begins inside it.
    std::uint64_t start = from;
    if (from >= clearFrom_ && from <= clearTo_) {
        if (found_)
            return found_->offset < to ? found_ : std::nullopt;
        start = clearTo_;
    } else {
        clearFrom_ = clearTo_ = from;
    }
    if (start >= to)
        return std::nullopt;
    found_ = Look(input, start, to);
    clearTo_ = found_ ? found_->offset : to;
    return found_;
}

bool ChainSearch::HeaderAt(HANDLE input, std::uint64_t offset) {
    // A header needs 16 bytes in the file to be taken by the scan.
    std::uint8_t bytes[kHeaderSpan];
    if (!Peek(input, offset, bytes, kHeaderSpan))
        return false;
    ChunkKind kind{};
    std::uint32_t size = 0;
    return MatchChunk(bytes, kind, size) || IsListHeader(bytes) ||
           LooksLikeStandardIndexHeader(bytes);
}

bool ChainSearch::EndsOnAHeader(HANDLE input, std::uint64_t dataEnd, std::uint32_t size) {
    const int tries = (size & 1u) != 0 ? 2 : 1;
    for (int i = 0; i < tries; ++i) {
        const std::uint64_t at = dataEnd + static_cast<std::uint64_t>(i);
        if (at == fileSize_ || HeaderAt(input, at))
            return true;
    }
    return false;
}

bool ChainSearch::Peek(HANDLE input, std::uint64_t offset, std::uint8_t* out, std::size_t count) {
    if (offset > fileSize_ || fileSize_ - offset < count || count > kHeaderSpan)
        return false;
    if (Holds(offset, count)) {
        std::copy_n(block_.get() + (offset - blockStart_), count, out);
        return true;
    }
    if (ReadInputAt(input, offset, out, count) != count)
        return false;
    bytesLookedAt_ += count;
    return true;
}

std::optional<ChainStart> ChainSearch::Look(HANDLE input, std::uint64_t from, std::uint64_t to) {
    // A chunk needs its 16 header bytes inside the file to be recognised at all.
    if (fileSize_ < kHeaderSpan)
        return std::nullopt;
    // The stretch and the header where it ends, behind a pad byte too: what the judge of a
    // size peeks at next.
    const std::uint64_t lookedUntil = std::min(to, fileSize_) + kHeaderSpan + 1;
    to = std::min(to, fileSize_ - kHeaderSpan + 1);
    // A chain usually starts within a few bytes of where a look begins: the first read is
    // small, and each further one doubles, so a look reads at most about twice what it checks.
    std::size_t load = kChainSearchFirstBytes;
    std::uint64_t at = from;
    while (at < to) {
        if (!Holds(at, kHeaderSpan)) {
            if (!Load(input, at, lookedUntil, load))
                return std::nullopt;
            load = std::min(load * 2, kChainSearchBlockBytes);
        }
        // Positions whose 16 bytes lie in this block; the next round starts at the first one
        // left out, which the block read there holds.
        const std::size_t inBlock = static_cast<std::size_t>(at - blockStart_);
        const std::size_t positions = static_cast<std::size_t>(
            std::min<std::uint64_t>(blockLength_ - inBlock - kHeaderSpan + 1, to - at));
        const std::uint8_t* bytes = block_.get() + inBlock;
        std::optional<ChainStart> chain;
        ForEachCandidate(bytes, positions, [&](std::size_t p) {
            chain = ChainAt(input, at + p, bytes + p);
            return chain.has_value();
        });
        if (chain)
            return chain;
        at += positions;
    }
    return std::nullopt;
}

std::optional<ChainStart> ChainSearch::ChainAt(HANDLE input, std::uint64_t offset,
                                               const std::uint8_t* header) {
    ChunkKind kind{};
    std::uint32_t size = 0;
    if (!MatchChunk(header, kind, size))
        return std::nullopt;
    const ChainStart chain{offset, offset + 8 + size};
    // The next chunk starts right after the data, or one byte later behind a pad byte. A
    // complete chunk that ends the file ends a chain too.
    if (EndsOnAHeader(input, chain.dataEnd, size))
        return chain;
    return std::nullopt;
}

bool ChainSearch::Holds(std::uint64_t offset, std::size_t count) const {
    return offset >= blockStart_ && blockLength_ >= count &&
           offset - blockStart_ <= blockLength_ - count;
}

bool ChainSearch::Load(HANDLE input, std::uint64_t offset, std::uint64_t until, std::size_t count) {
    if (!block_) {
        block_.reset(new (std::nothrow) std::uint8_t[kChainSearchBlockBytes]);
        if (!block_)
            return false;  // without room to look, the size is trusted as before
    }
    // Only the bytes the pass took the file to hold: a file growing meanwhile adds nothing.
    until = std::min(until, fileSize_);
    if (offset >= until)
        return false;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(count, kChainSearchBlockBytes), until - offset));
    // What the last block holds from offset on (the header a look ended on) is kept, not read
    // again.
    std::size_t kept = 0;
    if (offset >= blockStart_ && offset - blockStart_ < blockLength_) {
        const auto from = static_cast<std::size_t>(offset - blockStart_);
        kept = std::min(blockLength_ - from, wanted);
        std::memmove(block_.get(), block_.get() + from, kept);
    }
    const std::size_t got =
        kept < wanted ? ReadInputAt(input, offset + kept, block_.get() + kept, wanted - kept) : 0;
    bytesLookedAt_ += got;
    blockStart_ = offset;
    blockLength_ = kept + got;
    return blockLength_ >= kHeaderSpan;
}
