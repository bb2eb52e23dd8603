// SPDX-License-Identifier: Apache-2.0
// Whether a chunk's declared size is believed before the scan jumps over it, and, when it is
// not, where the chunk's data really ends if the input shows it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "driver/ChainSearch.h"
#include "driver/ChunkMatch.h"
#include "platform/win/FileApi.h"

// A chunk header the scan matched.
struct MatchedChunk {
    ChunkKind kind{};
    bool junk = false;  // a JUNK chunk, which may hold a whole chunk blanked out in place
    std::uint64_t headerOffset = 0;
    std::uint32_t size = 0;  // as declared
    std::uint64_t DataOffset() const { return headerOffset + 8; }
};

struct SizeVerdict {
    bool taken = false;     // the scan takes the chunk at takenSize
    bool rejected = false;  // the declared size cannot be right
    bool cutOff = false;    // taken, though the file ends inside its data
    // Taken, and its data ends where an intact file goes on: a header or the end of the file.
    bool endsOnHeader = false;
    std::uint32_t takenSize = 0;  // the declared size, or what a rejected one is kept at
};

class DeclaredSizeJudge {
  public:
    // Starts a pass over a file of fileSize bytes. What earlier passes over a file of that size
    // looked into is remembered.
    void Reset(std::uint64_t fileSize);

    // A size is believed only when no chain of real chunks starts inside the bytes it would
    // jump over. A rejected frame or sound block whose data is followed by a chain inside its
    // declared bytes is kept up to where that chain starts, all of it the input's own bytes.
    SizeVerdict Judge(HANDLE input, const MatchedChunk& chunk);

    // The first chain that starts in [from, to), as ChainSearch finds it, remembered across
    // the passes like the looks into sizes.
    std::optional<ChainStart> FirstChain(HANDLE input, std::uint64_t from, std::uint64_t to);

    const ChainSearch& Chains() const { return chains_; }
    ChainSearch& Chains() { return chains_; }

  private:
    std::optional<ChainStart> SwallowedChain(HANDLE input, const MatchedChunk& chunk,
                                             std::uint64_t to);
    std::optional<ChainStart> LookInto(HANDLE input, const MatchedChunk& chunk, std::uint64_t to);
    SizeVerdict Rejected(const MatchedChunk& chunk, const std::optional<ChainStart>& chain) const;

    // What a look into one chunk's bytes found. Every pass over the same file judges the same
    // chunks the same way, so a run looks into each chunk once, not once per pass.
    struct RememberedLook {
        std::uint32_t size = 0;
        std::uint64_t to = 0;
        std::optional<ChainStart> chain;
    };

    ChainSearch chains_;
    std::uint64_t fileSize_ = 0;
    // The largest size, per media kind, taken so far in the pass with a header where its data
    // ended.
    std::array<std::uint32_t, 3> largest_{};
    std::unordered_map<std::uint64_t, RememberedLook> looks_;  // by header offset
    struct RememberedStretch {
        std::uint64_t to = 0;
        std::optional<ChainStart> chain;
    };
    std::unordered_map<std::uint64_t, RememberedStretch> stretches_;  // by where they start
};
