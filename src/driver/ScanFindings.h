// SPDX-License-Identifier: Apache-2.0
// What one pass met besides the chunks it took: the bytes no chunk claims, chunks cut off by
// the end of the file, sizes it refused. Kept for the run's report; every list holds its first
// entries only, so memory stays bounded whatever the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/IndexRuns.h"
#include "driver/ScanLimits.h"

// The first kMaxListedFindings entries of a list, and how many there were in all.
template <typename T>
struct CappedList {
    std::vector<T> items;
    std::int64_t count = 0;

    void Add(const T& item) {
        if (items.size() < kMaxListedFindings)
            items.push_back(item);
        ++count;
    }
    void Clear() {
        items.clear();
        count = 0;
    }
};

struct ByteRange {
    std::uint64_t start = 0;  // [start, end)
    std::uint64_t end = 0;
};

struct CutOffChunk {
    std::uint64_t offset = 0;  // of the chunk header
    std::uint32_t declaredSize = 0;
    std::uint64_t bytesPresent = 0;
};

struct RejectedSize {
    std::uint64_t offset = 0;  // of the chunk header
    std::array<char, 4> id{};
    std::uint32_t declaredSize = 0;
    std::uint32_t keptBytes = 0;  // of its data, up to where the next real chunk starts
};

// A chunk whose header was damaged, taken on a witness's word: its index's entry, or the chain
// of chunks around it.
struct RepairedHeader {
    enum class Witness { Index, Chain };
    std::uint64_t offset = 0;  // of the chunk header
    std::array<char, 4> idFound{};
    std::array<char, 4> idTaken{};
    std::uint32_t declaredSize = 0;  // as its size field reads
    std::uint32_t takenSize = 0;
    Witness witness = Witness::Chain;
};

struct ScanFindings {
    CappedList<ByteRange> unclaimed;  // merged, in file order
    std::uint64_t unclaimedBytes = 0;
    CappedList<CutOffChunk> cutOff;
    CappedList<RejectedSize> rejected;
    CappedList<IndexRun> indexes;  // every index the pass met, with or without its header
    CappedList<RepairedHeader> repaired;
    // Places where the chain of chunks broke and no witness could say what stood there: a
    // damaged header, or garbage.
    std::int64_t unwitnessedBreaks = 0;
    std::int64_t audioBlocks = 0;
    std::uint64_t zeroFilledBytes = 0;  // missing tails of chunks handed on zero-filled

    void Reset() { *this = ScanFindings{}; }

    // A taken chunk covers [start, end) (header, data and pad byte) of a file of fileSize bytes;
    // what lies between the previous one and it is unclaimed.
    void Claim(std::uint64_t start, std::uint64_t end, std::uint64_t fileSize);
    // The end of the pass: what follows the last taken chunk is unclaimed too.
    void Finish(std::uint64_t fileSize);

  private:
    void AddUnclaimed(std::uint64_t start, std::uint64_t end);
    std::uint64_t claimedUntil_ = 0;
};
