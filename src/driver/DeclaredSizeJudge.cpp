// SPDX-License-Identifier: Apache-2.0
#include "driver/DeclaredSizeJudge.h"
#include "driver/ScanLimits.h"

#include <algorithm>

#include "graph/OutputLimits.h"

namespace {

std::size_t MediaKindIndex(ChunkKind kind) {
    switch (kind) {
        case ChunkKind::KeyFrame:
            return 0;
        case ChunkKind::OtherFrame:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

void DeclaredSizeJudge::Reset(std::uint64_t fileSize) {
    chains_.Reset(fileSize);
    // A file that changed its size between the passes may hold other bytes anywhere.
    if (fileSize != fileSize_) {
        looks_.clear();
        stretches_.clear();
    }
    fileSize_ = fileSize;
    largest_ = {};
}

SizeVerdict DeclaredSizeJudge::Judge(HANDLE input, const MatchedChunk& chunk) {
    const bool media = chunk.kind != ChunkKind::SkippedChunk;
    const std::uint32_t size = chunk.size;
    const std::uint64_t end = chunk.DataOffset() + size;
    const bool padded = (size & 1u) != 0;
    // No frame or sound block is this large; the multiplexers refuse far smaller chunks.
    if (media && size > static_cast<std::uint32_t>(kMaxPayloadBytes))
        return Rejected(chunk, SwallowedChain(input, chunk, std::min(end, fileSize_)));

    SizeVerdict taken;
    taken.taken = true;
    taken.takenSize = size;
    // To the end of the file or past it: the chunk must be the last real one. Whatever lies
    // in its bytes is looked at, as little as the chunk itself when it is real.
    if (end >= fileSize_ || (padded && end + 1 == fileSize_)) {
        if (std::optional<ChainStart> chain = SwallowedChain(input, chunk, fileSize_))
            return Rejected(chunk, chain);
        if (end > fileSize_ && media && end - fileSize_ > kMissingTailLimit)
            return Rejected(chunk, std::nullopt);
        taken.cutOff = end > fileSize_;
        taken.endsOnHeader = !taken.cutOff;
        return taken;
    }
    // Inside the file. A size that ends on a header is looked into only when it is larger than
    // any of its kind that did, so an intact file reads the bytes it jumps about as often as
    // a new largest frame comes along. Indexes, JUNK and sizes ending anywhere else are
    // always looked into: the look reads no further than the first chain.
    const bool onHeader = chains_.EndsOnAHeader(input, end, size);
    std::uint32_t* largest = media ? &largest_[MediaKindIndex(chunk.kind)] : nullptr;
    if (!onHeader || !largest || size > *largest) {
        if (std::optional<ChainStart> chain = SwallowedChain(input, chunk, end))
            return Rejected(chunk, chain);
    }
    if (onHeader && largest)
        *largest = std::max(*largest, size);
    taken.endsOnHeader = onHeader;
    return taken;
}

std::optional<ChainStart> DeclaredSizeJudge::SwallowedChain(HANDLE input, const MatchedChunk& chunk,
                                                            std::uint64_t to) {
    const auto remembered = looks_.find(chunk.headerOffset);
    if (remembered != looks_.end() && remembered->second.size == chunk.size &&
        remembered->second.to == to)
        return remembered->second.chain;
    const std::optional<ChainStart> chain = LookInto(input, chunk, to);
    if (looks_.size() < kMaxRememberedLooks)
        looks_[chunk.headerOffset] = {chunk.size, to, chain};
    return chain;
}

std::optional<ChainStart> DeclaredSizeJudge::FirstChain(HANDLE input, std::uint64_t from,
                                                        std::uint64_t to) {
    const auto remembered = stretches_.find(from);
    if (remembered != stretches_.end() && remembered->second.to == to)
        return remembered->second.chain;
    const std::optional<ChainStart> chain = chains_.FirstIn(input, from, to);
    if (stretches_.size() < kMaxRememberedLooks)
        stretches_[from] = {to, chain};
    return chain;
}

std::optional<ChainStart> DeclaredSizeJudge::LookInto(HANDLE input, const MatchedChunk& chunk,
                                                      std::uint64_t to) {
    const std::uint64_t data = chunk.DataOffset();
    std::optional<ChainStart> chain = chains_.FirstIn(input, data, to);
    // A JUNK chunk that wraps one whole chunk, ending where it ends, holds that chunk's bytes,
    // blanked out in place: its content, not chunks its size swallows.
    const std::uint64_t end = data + chunk.size;
    if (chain && chunk.junk && chain->offset == data &&
        (chain->dataEnd == end || chain->dataEnd + 1 == end))
        chain = chains_.FirstIn(input, data + 1, to);
    return chain;
}

SizeVerdict DeclaredSizeJudge::Rejected(const MatchedChunk& chunk,
                                        const std::optional<ChainStart>& chain) const {
    SizeVerdict verdict;
    verdict.rejected = true;
    if (chunk.kind == ChunkKind::SkippedChunk || !chain)
        return verdict;
    // The chain is where the next real chunk starts, so the chunk's own data ends there.
    const std::uint64_t kept = chain->offset - chunk.DataOffset();
    if (kept > 0 && kept <= static_cast<std::uint64_t>(kMaxPayloadBytes)) {
        verdict.taken = true;
        verdict.takenSize = static_cast<std::uint32_t>(kept);
    }
    return verdict;
}
