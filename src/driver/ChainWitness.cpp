// SPDX-License-Identifier: Apache-2.0
#include "driver/ChainWitness.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "driver/ChunkMatch.h"
#include "driver/IndexRuns.h"
#include "graph/OutputLimits.h"

namespace {

constexpr const char* kVideoIds[] = {"00dc", "00db"};
constexpr const char* kSoundId = "01wb";
// A size shorter by one or two bytes is told apart from a pad byte and a stray byte or two
// before the next chunk only by an index: the neighbours vouch for nothing closer than this.
constexpr std::uint32_t kMinShrink = 4;

int BytesApart(const std::uint8_t* id, const char* other) {
    int apart = 0;
    for (int i = 0; i < 4; ++i)
        apart += id[i] != static_cast<std::uint8_t>(other[i]) ? 1 : 0;
    return apart;
}

// An id a real chunk of a further stream has: a stream number past the video's and the
// sound's, and a type AVI streams use.
bool NamesAnotherStream(const std::uint8_t* id) {
    static constexpr const char* kTypes[] = {"wb", "dc", "db", "pc", "tx"};
    const bool ours = id[0] == '0' && (id[1] == '0' || id[1] == '1');
    return IsStreamChunkId(id) && !ours &&
           std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* type) { return id[2] == type[0] && id[3] == type[1]; });
}

}  // namespace

bool StreamOneByteAway(const std::uint8_t* header, ChunkKind& kind,
                       std::array<std::uint8_t, 4>& id) {
    if (IsMediaChunkId(header))
        return false;
    std::uint8_t taken[kHeaderSpan];
    std::memcpy(taken, header, kHeaderSpan);
    std::uint32_t size = 0;
    for (const char* video : kVideoIds) {
        if (BytesApart(header, video) != 1)
            continue;
        std::memcpy(taken, video, 4);
        if (MatchChunk(taken, kind, size)) {
            std::copy_n(taken, 4, id.begin());
            return true;
        }
    }
    // Another stream's chunk ("02wb", a second sound track) is no damage: only a frame's
    // signature is strong enough to take such a chunk as one of ours.
    if (BytesApart(header, kSoundId) != 1 || NamesAnotherStream(header))
        return false;
    std::memcpy(taken, kSoundId, 4);
    if (!MatchChunk(taken, kind, size) || size % static_cast<std::uint32_t>(kSampleFrameBytes) != 0)
        return false;
    std::copy_n(taken, 4, id.begin());
    return true;
}

std::optional<std::uint32_t> SizeBeforeDamage(HANDLE input, const MatchedChunk& chunk,
                                              DeclaredSizeJudge& judge, std::uint64_t fileSize) {
    const std::uint32_t declared = chunk.size;
    const std::uint64_t data = chunk.DataOffset();
    const std::uint64_t end = data + declared;
    if (end >= fileSize)
        return std::nullopt;
    // Chunk ids where the size ends (another stream's chunk, an index, a damaged header):
    // something stands there, so the size is not what is damaged.
    std::uint8_t there[5] = {};
    const std::size_t look = (declared & 1u) != 0 ? 5 : 4;
    if (!judge.Chains().Peek(input, end, there, std::min<std::uint64_t>(look, fileSize - end)) ||
        IsFourCc(there) || (look == 5 && IsFourCc(there + 1)))
        return std::nullopt;
    const std::uint64_t reach = data + static_cast<std::uint64_t>(kMaxPayloadBytes) + 2;
    const std::optional<ChainStart> chain = judge.FirstChain(input, end, std::min(reach, fileSize));
    if (!chain)
        return std::nullopt;
    // The chain starts right after the data, or behind the pad byte of an odd size.
    const std::uint64_t upToChain = chain->offset - data;
    for (const std::uint64_t size : {upToChain, upToChain - 1}) {
        if (size > static_cast<std::uint64_t>(kMaxPayloadBytes) || size < declared + kMinShrink)
            continue;
        const bool behindPad = size != upToChain;
        if (behindPad && (size & 1u) == 0)
            continue;
        if (std::has_single_bit(static_cast<std::uint32_t>(size) ^ declared))
            return static_cast<std::uint32_t>(size);
    }
    return std::nullopt;
}
