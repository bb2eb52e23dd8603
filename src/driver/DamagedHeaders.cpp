// SPDX-License-Identifier: Apache-2.0
#include "driver/DamagedHeaders.h"

#include <algorithm>
#include <cstring>

#include "driver/ChainWitness.h"
#include "driver/IndexRuns.h"
#include "platform/win/ByteOrder.h"

namespace {

std::array<char, 4> IdOf(const std::uint8_t* bytes) {
    return {static_cast<char>(bytes[0]), static_cast<char>(bytes[1]), static_cast<char>(bytes[2]),
            static_cast<char>(bytes[3])};
}

// The repair as reported: idFound and declaredSize come from the bytes as found, idTaken from the
// witnessed header (the same bytes when only the size was restored), and takenSize from the chunk
// as judged.
RepairedHeader Record(const MatchedChunk& taken, const std::uint8_t* found,
                      const std::uint8_t* takenId, RepairedHeader::Witness witness) {
    return RepairedHeader{.offset = taken.headerOffset,
                          .idFound = IdOf(found),
                          .idTaken = IdOf(takenId),
                          .declaredSize = ReadLE32(found + 4),
                          .takenSize = taken.size,
                          .witness = witness};
}

// The chunk at size, judged as any chunk is: taken whole, swallowing no real chunk, and
// ending where an intact file goes on (or, on an index's word, where it names the next
// damaged header).
bool TakenWhole(RunState& state, MatchedChunk& chunk, std::uint32_t size, bool indexVouches) {
    // Judge reads the size from the chunk, so it is set first; the chunk keeps this size even when
    // the verdict turns it down.
    chunk.size = size;
    const SizeVerdict verdict = state.sizeJudge.Judge(state.input, chunk);
    return verdict.taken && !verdict.rejected && !verdict.cutOff &&
           (verdict.endsOnHeader || indexVouches);
}

}  // namespace

// The witnesses are asked in order: the index, then the stream id one byte away. When neither
// speaks, the copy holds the bytes as found, which have already failed MatchChunk, so the place
// counts as an unwitnessed break.
std::optional<WitnessedChunk> WitnessBreak(RunState& state, std::uint64_t offset,
                                           const std::uint8_t* header) {
    ChunkKind kind{};
    std::uint32_t size = 0;
    // Something the scan takes or passes over stands there: no break.
    if (MatchChunk(header, kind, size) || IsListHeader(header) ||
        LooksLikeStandardIndexHeader(header))
        return std::nullopt;
    WitnessedChunk witnessed;
    std::memcpy(witnessed.header, header, kHeaderSpan);
    RepairedHeader::Witness witness = RepairedHeader::Witness::Index;
    std::array<std::uint8_t, 4> id{};
    if (const std::optional<IndexEntry> entry =
            state.indexWitness.EntryAt(state.input, offset, state.sizeJudge.Chains())) {
        // The index gives both id and size; the size goes into bytes 4 to 7 little-endian, so a
        // size of 0x1234 becomes 34 12 00 00.
        std::copy(entry->id.begin(), entry->id.end(), witnessed.header);
        for (int i = 0; i < 4; ++i)
            witnessed.header[4 + i] = static_cast<std::uint8_t>(entry->size >> (8 * i));
    } else if (StreamOneByteAway(header, kind, id)) {
        // Only the id is replaced here; the size stays as the damaged header declares it, and the
        // judge then decides whether it holds.
        std::copy(id.begin(), id.end(), witnessed.header);
        witness = RepairedHeader::Witness::Chain;
    }
    MatchedChunk& chunk = witnessed.matched;
    chunk.headerOffset = offset;
    // Only an index witness may end on a damaged header rather than an intact one.
    if (!MatchChunk(witnessed.header, chunk.kind, size) ||
        !TakenWhole(state, chunk, size, witness == RepairedHeader::Witness::Index)) {
        ++state.findings.unwitnessedBreaks;
        return std::nullopt;
    }
    // Both the found header and the witnessed one go into the record, so the report shows what was
    // there and what was taken.
    witnessed.repaired = Record(chunk, header, witnessed.header, witness);
    return witnessed;
}

std::optional<RepairedHeader> WitnessSize(RunState& state, const MatchedChunk& chunk,
                                          const std::uint8_t* header, bool atChainPoint,
                                          const SizeVerdict& verdict) {
    // A skipped chunk's size is never restored by a witness.
    if (chunk.kind == ChunkKind::SkippedChunk)
        return std::nullopt;
    ChainSearch& chains = state.sizeJudge.Chains();
    // The witnesses' sizes are judged on a copy, so the caller's chunk keeps its declared size
    // whatever they say.
    MatchedChunk taken = chunk;
    if (atChainPoint) {
        const std::optional<IndexEntry> entry =
            state.indexWitness.EntryAt(state.input, chunk.headerOffset, chains);
        // The index names this very chunk, its id as the header has it: only the size differs.
        if (entry && entry->size != chunk.size && std::memcmp(entry->id.data(), header, 4) == 0 &&
            TakenWhole(state, taken, entry->size, true))
            return Record(taken, header, header, RepairedHeader::Witness::Index);
    }
    // The chain is asked only about a size that was not rejected, that is, one whose data ends on
    // no header.
    if (!verdict.rejected) {
        if (const std::optional<std::uint32_t> size =
                SizeBeforeDamage(state.input, chunk, state.sizeJudge, state.fileSize);
            size && TakenWhole(state, taken, *size, false))
            return Record(taken, header, header, RepairedHeader::Witness::Chain);
    } else if (atChainPoint) {
        // A rejected size at a chain point that the index did not settle is counted; elsewhere
        // nothing is.
        ++state.findings.unwitnessedBreaks;
    }
    return std::nullopt;
}
