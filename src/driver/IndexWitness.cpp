// SPDX-License-Identifier: Apache-2.0
#include "driver/IndexWitness.h"
#include "driver/ScanLimits.h"

#include <algorithm>
#include <cstring>

#include "driver/ChunkMatch.h"
#include "driver/IndexLocator.h"
#include "driver/InputAt.h"
#include "graph/OutputLimits.h"
#include "platform/win/ByteOrder.h"

namespace {

// Of those, the share that must agree: a few may name chunks whose header is damaged too.
constexpr std::size_t kAgreeingEighths = 7;

// A standard index's entry marks a chunk that is not a key frame in its size's top bit.
constexpr std::uint32_t kDeltaFrameFlag = 0x80000000u;
// "rec " lists are indexed too; they are no chunk of a stream.
constexpr std::uint8_t kRecList[4] = {'r', 'e', 'c', ' '};

bool IsIdx1(const IndexRun& run) {
    return run.kind == IndexRun::Kind::Idx1Entries;
}

std::size_t EntryBytes(const IndexRun& run) {
    return IsIdx1(run) ? kIdx1EntryBytes : kStandardIndexEntryBytes;
}

std::uint64_t FirstEntryOffset(const IndexRun& run) {
    return IsIdx1(run) ? run.offset : run.offset + kStandardIndexHeaderBytes;
}

// The number of the k-th of count entries spread evenly from the first to the last of n.
std::uint64_t Spread(std::uint64_t k, std::uint64_t count, std::uint64_t n) {
    if (count < 2)
        return 0;
    const std::uint64_t span = n - 1;
    const std::uint64_t steps = count - 1;
    return span / steps * k + span % steps * k / steps;
}

// The entry at raw of an index of this kind, its offsets counted from base, and for a standard
// index of the stream chunkId. One that names nothing has size 0.
IndexEntry Decode(const IndexRun& run, const std::uint8_t* raw, std::uint64_t base,
                  const std::array<std::uint8_t, 4>& chunkId) {
    IndexEntry entry;
    if (IsIdx1(run)) {
        std::copy_n(raw, 4, entry.id.begin());
        entry.headerOffset = base + ReadLE32(raw + 8);
        entry.size = ReadLE32(raw + 12);
        return entry;
    }
    // A standard index names where the chunk's data starts, eight bytes after its header.
    const std::uint64_t data = base + ReadLE32(raw);
    entry.id = chunkId;
    if (data >= 8) {
        entry.headerOffset = data - 8;
        entry.size = ReadLE32(raw + 4) & ~kDeltaFrameFlag;
    }
    return entry;
}

}  // namespace

void IndexWitness::BeginPass(HANDLE input, std::uint64_t fileSize) {
    // A file that changed its size between the passes may hold other bytes anywhere.
    if (!located_ || fileSize != fileSize_) {
        known_.clear();
        knownOffsets_.clear();
        fileSize_ = fileSize;
        const LocatedIndexes located = LocateIndexes(input, fileSize);
        moviTypes_ = located.moviTypes;
        if (moviTypes_.size() > kMaxMoviTypes)
            moviTypes_.resize(kMaxMoviTypes);
        for (const IndexRun& run : located.indexes)
            Learn(run);
        located_ = true;
    }
    for (Known& index : known_) {
        index.learntThisPass = false;
        index.cursorFirst = index.cursorNext = 0;
        index.cursorCount = 0;
    }
}

void IndexWitness::Learn(const IndexRun& run) {
    if (known_.size() >= kMaxKnownIndexes || run.entries == 0 ||
        !knownOffsets_.insert(run.offset).second)
        return;
    Known index;
    index.run = run;
    // An index the end of the file cut off holds the entries before the cut.
    const std::uint64_t first = FirstEntryOffset(run);
    index.run.entries =
        first >= fileSize_ ? 0 : std::min(run.entries, (fileSize_ - first) / EntryBytes(run));
    if (index.run.entries == 0)
        return;
    index.learntThisPass = true;
    known_.push_back(std::move(index));
}

bool IndexWitness::BelievesAnIndexLearntDuringPass(HANDLE input, ChainSearch& chains) {
    for (Known& index : known_) {
        if (!index.learntThisPass)
            continue;
        if (index.verdict == Known::Verdict::Unjudged)
            Judge(input, index, chains);
        if (index.verdict == Known::Verdict::Believed)
            return true;
    }
    return false;
}

std::optional<IndexEntry> IndexWitness::EntryAt(HANDLE input, std::uint64_t headerOffset,
                                                ChainSearch& chains) {
    for (Known& index : known_) {
        // Judged the first time it could name the place: a file full of indexes judges only
        // those around its damage.
        if (index.verdict == Known::Verdict::Unjudged && MayName(input, index, headerOffset))
            Judge(input, index, chains);
        if (index.verdict != Known::Verdict::Believed || headerOffset < index.firstHeader ||
            headerOffset > index.lastHeader)
            continue;
        const std::optional<IndexEntry> entry = CursorAt(input, index, headerOffset);
        if (entry && IsMediaChunkId(entry->id.data()) &&
            Agrees(input, index, index.base, index.cursorNext, *entry, chains, 0))
            return entry;
    }
    return std::nullopt;
}

bool IndexWitness::Agrees(HANDLE input, const Known& index, std::uint64_t base,
                          std::uint64_t number, const IndexEntry& entry, ChainSearch& chains,
                          int inARow) {
    if (entry.size == 0 || entry.size > static_cast<std::uint32_t>(kMaxPayloadBytes))
        return false;
    std::uint8_t header[kHeaderSpan];
    if (!chains.Peek(input, entry.headerOffset, header, kHeaderSpan))
        return false;
    const std::uint32_t size = ReadLE32(header + 4);
    const bool sameId = std::memcmp(header, entry.id.data(), 4) == 0;
    if (sameId && size == entry.size)
        return true;
    // An intact chunk of another of the scanned streams stands there: the index describes
    // another layout, not a damaged header.
    const std::uint64_t data = entry.headerOffset + 8;
    if (!sameId && IsMediaChunkId(header) && size != 0 &&
        size <= static_cast<std::uint32_t>(kMaxPayloadBytes) &&
        chains.EndsOnAHeader(input, data + size, size))
        return false;
    const std::uint64_t end = data + entry.size;
    if (chains.EndsOnAHeader(input, end, entry.size))
        return true;
    // Damaged headers in a row: the next entry names the next one, and vouches for it.
    if (inARow + 1 >= kMaxDamagedInARow)
        return false;
    const std::optional<IndexEntry> next = ReadEntry(input, index, number + 1, base);
    return next && IsMediaChunkId(next->id.data()) &&
           (next->headerOffset == end ||
            ((entry.size & 1u) != 0 && next->headerOffset == end + 1)) &&
           Agrees(input, index, base, number + 1, *next, chains, inARow + 1);
}

bool IndexWitness::MayName(HANDLE input, Known& index, std::uint64_t headerOffset) {
    if (!index.spanRead) {
        index.spanRead = true;
        // The headers its first and last entries name: an idx1's counted from 0, a standard
        // index's from the base its header gives.
        std::uint64_t ownBase = 0;
        if (!IsIdx1(index.run)) {
            std::uint8_t header[kStandardIndexHeaderBytes];
            if (ReadInputAt(input, index.run.offset, header, sizeof header) != sizeof header)
                return false;
            ownBase = ReadLE64(header + 20);
        }
        const std::optional<IndexEntry> first = ReadEntry(input, index, 0, ownBase);
        const std::optional<IndexEntry> last =
            ReadEntry(input, index, index.run.entries - 1, ownBase);
        if (!first || !last)
            return false;
        index.spanLow = std::min(first->headerOffset, last->headerOffset);
        index.spanHigh = std::max(first->headerOffset, last->headerOffset);
    }
    if (index.spanHigh < index.spanLow)
        return false;
    const auto within = [&](std::uint64_t base) {
        return headerOffset >= base && headerOffset - base >= index.spanLow &&
               headerOffset - base <= index.spanHigh;
    };
    if (!IsIdx1(index.run))
        return within(0);
    return within(0) || std::any_of(moviTypes_.begin(), moviTypes_.end(), within);
}

void IndexWitness::Judge(HANDLE input, Known& index, ChainSearch& chains) {
    index.verdict = Known::Verdict::Ignored;
    std::vector<std::uint64_t> bases;
    if (IsIdx1(index.run)) {
        // Offsets count from the "movi" of the movi list, or from the start of the file.
        bases.push_back(0);
        bases.insert(bases.end(), moviTypes_.begin(), moviTypes_.end());
    } else {
        std::uint8_t header[kStandardIndexHeaderBytes];
        if (ReadInputAt(input, index.run.offset, header, sizeof header) != sizeof header ||
            !LooksLikeStandardIndexHeader(header) || !IsMediaChunkId(header + 16))
            return;
        bytesRead_ += sizeof header;
        std::copy_n(header + 16, 4, index.chunkId.begin());
        index.standardBase = ReadLE64(header + 20);
        bases.push_back(index.standardBase);
    }
    std::size_t best = 0;
    for (const std::uint64_t base : bases) {
        std::size_t sampled = 0;
        const std::size_t agreeing = Agreeing(input, index, base, chains, sampled);
        if (sampled >= 2 && agreeing * 8 >= sampled * kAgreeingEighths && agreeing > best) {
            best = agreeing;
            index.base = base;
            index.verdict = Known::Verdict::Believed;
        }
    }
    if (index.verdict != Known::Verdict::Believed)
        return;
    const std::optional<IndexEntry> first = ReadEntry(input, index, 0, index.base);
    const std::optional<IndexEntry> last =
        ReadEntry(input, index, index.run.entries - 1, index.base);
    if (!first || !last) {
        index.verdict = Known::Verdict::Ignored;
        return;
    }
    index.firstHeader = std::min(first->headerOffset, last->headerOffset);
    index.lastHeader = std::max(first->headerOffset, last->headerOffset);
}

std::size_t IndexWitness::Agreeing(HANDLE input, Known& index, std::uint64_t base,
                                   ChainSearch& chains, std::size_t& sampled) {
    const std::uint64_t entries = index.run.entries;
    const std::uint64_t count = std::min(entries, kSampledEntries);
    std::size_t agreeing = 0;
    std::size_t disagreeing = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t number = Spread(k, count, entries);
        const std::optional<IndexEntry> entry = ReadEntry(input, index, number, base);
        // Entries of other streams, and dropped frames of size 0, name nothing to check.
        if (!entry || !IsMediaChunkId(entry->id.data()) || entry->size == 0)
            continue;
        ++sampled;
        if (Agrees(input, index, base, number, *entry, chains, 0)) {
            ++agreeing;
        } else if (++disagreeing * (8 - kAgreeingEighths) * 8 > count) {
            break;  // the share can no longer be reached: a wrong index costs a few reads
        }
    }
    return agreeing;
}

std::optional<IndexEntry> IndexWitness::ReadEntry(HANDLE input, const Known& index,
                                                  std::uint64_t number, std::uint64_t base) {
    const std::size_t bytes = EntryBytes(index.run);
    if (number >= index.run.entries)
        return std::nullopt;
    const std::uint64_t at = FirstEntryOffset(index.run) + number * bytes;
    std::uint8_t raw[kIdx1EntryBytes];
    if (at > fileSize_ || fileSize_ - at < bytes || ReadInputAt(input, at, raw, bytes) != bytes)
        return std::nullopt;
    bytesRead_ += bytes;
    return Decode(index.run, raw, base, index.chunkId);
}

std::optional<IndexEntry> IndexWitness::CursorAt(HANDLE input, Known& index,
                                                 std::uint64_t headerOffset) {
    if (!index.cursor)
        index.cursor = std::make_unique<IndexEntry[]>(kCursorEntries);
    for (;;) {
        while (index.cursorNext < index.cursorFirst + index.cursorCount) {
            const IndexEntry& entry = index.cursor[index.cursorNext - index.cursorFirst];
            if (entry.headerOffset > headerOffset)
                return std::nullopt;
            if (entry.headerOffset == headerOffset && entry.size != 0 &&
                std::memcmp(entry.id.data(), kRecList, 4) != 0)
                return entry;
            ++index.cursorNext;
        }
        // The next entries, read in one go.
        const std::uint64_t left =
            index.run.entries - std::min(index.run.entries, index.cursorNext);
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kCursorEntries));
        const std::size_t bytes = EntryBytes(index.run);
        const std::uint64_t at = FirstEntryOffset(index.run) + index.cursorNext * bytes;
        std::uint8_t raw[kCursorEntries * kIdx1EntryBytes];
        const std::size_t got =
            wanted == 0 || at >= fileSize_ ? 0 : ReadInputAt(input, at, raw, wanted * bytes);
        bytesRead_ += got;
        const std::size_t whole = got / bytes;
        if (whole == 0)
            return std::nullopt;
        index.cursorFirst = index.cursorNext;
        index.cursorCount = whole;
        for (std::size_t i = 0; i < whole; ++i)
            index.cursor[i] = Decode(index.run, raw + i * bytes, index.base, index.chunkId);
    }
}
