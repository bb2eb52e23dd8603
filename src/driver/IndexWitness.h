// SPDX-License-Identifier: Apache-2.0
// The file's indexes as a second witness for chunks whose header is damaged. An index is never
// the first word on where a chunk lies: it is asked only where the scan found a break in the
// chain of chunks, and it is believed only when its entries agree with the chunks the file
// holds. One that does not (its offsets shifted, another capture's, another stream layout) is
// ignored as a whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "driver/ChainSearch.h"
#include "driver/IndexRuns.h"
#include "platform/win/FileApi.h"

// A chunk as an index names it.
struct IndexEntry {
    std::array<std::uint8_t, 4> id{};
    std::uint64_t headerOffset = 0;
    std::uint32_t size = 0;
};

class IndexWitness {
  public:
    // Starts a pass over a file of fileSize bytes. What earlier passes over a file of that size
    // learnt is kept; on the first, the file's headers are read for where its idx1 lies.
    void BeginPass(HANDLE input, std::uint64_t fileSize);

    // An index the pass met, with or without its header.
    void Learn(const IndexRun& run);

    // True when an index the pass met, and did not know when it began, is believed: a pass
    // that began with it would have had one more witness.
    bool BelievesAnIndexLearntDuringPass(HANDLE input, ChainSearch& chains);

    // The entry of a believed index that names a chunk of the scanned streams whose header
    // starts at headerOffset, and whose data, at the entry's size, ends where a header starts,
    // where the file ends, or where the index's next entry names a damaged header it vouches
    // for in turn. Asked in increasing offsets through a pass, so each index is read at most
    // once per pass.
    std::optional<IndexEntry> EntryAt(HANDLE input, std::uint64_t headerOffset,
                                      ChainSearch& chains);

    // Bytes of indexes read since the run began; for measurements.
    std::uint64_t BytesRead() const { return bytesRead_; }

  private:
    // An index the run knows of, what was decided about it, and where a pass reads it.
    struct Known {
        IndexRun run;
        bool learntThisPass = false;
        enum class Verdict { Unjudged, Believed, Ignored } verdict = Verdict::Unjudged;
        std::uint64_t base = 0;  // what its entries' offsets count from, once believed
        // A standard index: its stream's chunk id and the base its header gives.
        std::array<std::uint8_t, 4> chunkId{};
        std::uint64_t standardBase = 0;
        // Once believed: the headers its first and last entries name.
        std::uint64_t firstHeader = 0;
        std::uint64_t lastHeader = 0;
        // Before it is judged: where its first and last entries point, before any base of an
        // idx1 is added (spanHigh < spanLow: they cannot be read).
        bool spanRead = false;
        std::uint64_t spanLow = 1;
        std::uint64_t spanHigh = 0;
        // The pass's cursor: entries [cursorFirst, cursorFirst + cursorCount) decoded, the
        // next one to look at.
        std::unique_ptr<IndexEntry[]> cursor;
        std::uint64_t cursorFirst = 0;
        std::size_t cursorCount = 0;
        std::uint64_t cursorNext = 0;
    };

    bool MayName(HANDLE input, Known& index, std::uint64_t headerOffset);
    void Judge(HANDLE input, Known& index, ChainSearch& chains);
    // Whether entry number of the index, its offsets counted from base, agrees with the file
    // at its place: the header there is the one it names, or a damaged one whose chunk, at the
    // entry's size, ends where the file goes on (a header, its end, or the next entry's damaged
    // header that agrees in turn, up to a few in a row); never an intact chunk of another
    // scanned stream.
    bool Agrees(HANDLE input, const Known& index, std::uint64_t base, std::uint64_t number,
                const IndexEntry& entry, ChainSearch& chains, int inARow);
    std::size_t Agreeing(HANDLE input, Known& index, std::uint64_t base, ChainSearch& chains,
                         std::size_t& sampled);
    std::optional<IndexEntry> ReadEntry(HANDLE input, const Known& index, std::uint64_t number,
                                        std::uint64_t base);
    std::optional<IndexEntry> CursorAt(HANDLE input, Known& index, std::uint64_t headerOffset);

    std::uint64_t fileSize_ = 0;
    bool located_ = false;
    std::vector<Known> known_;
    std::unordered_set<std::uint64_t> knownOffsets_;
    std::vector<std::uint64_t> moviTypes_;
    std::uint64_t bytesRead_ = 0;
};
