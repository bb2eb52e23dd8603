// SPDX-License-Identifier: Apache-2.0
// Looks through a stretch of the input for real chunks: two that the scan would take, the
// second starting where the first one's data ends. A size field whose data would swallow
// such a chain is damaged, whatever the chunk behind it claims.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "platform/win/FileApi.h"

class ChainSearch {
  public:
    // Forgets what earlier looks learnt; called at the start of every pass.
    void Reset();

    // True when a chain starts at an offset in [from, to) of a file of fileSize bytes. The
    // input's position is left as it was. Looks are remembered, so a pass whose queries move
    // forward through the file reads each byte for them at most once.
    bool StartsIn(HANDLE input, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize);

    // Bytes read by looks since the last Reset; for measurements.
    std::uint64_t BytesLookedAt() const { return bytesLookedAt_; }

  private:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    // The first chain start in [from, to), or kNone.
    std::uint64_t Look(HANDLE input, std::uint64_t from, std::uint64_t to, std::uint64_t fileSize);
    bool ChainsAfter(HANDLE input, const std::uint8_t* header, std::uint64_t offset,
                     std::uint64_t blockStart, std::uint64_t blockEnd, std::uint64_t fileSize);

    std::uint64_t clearFrom_ = 0;  // no chain starts in [clearFrom_, clearTo_)
    std::uint64_t clearTo_ = 0;
    std::uint64_t chainAt_ = kNone;  // a known chain start
    std::uint64_t bytesLookedAt_ = 0;
    std::unique_ptr<std::uint8_t[]> block_;
};
