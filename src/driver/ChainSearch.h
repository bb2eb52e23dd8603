// SPDX-License-Identifier: Apache-2.0
// Looks through a stretch of the input for real chunks. A chain is a chunk the scan would take
// whose data end is followed, there or behind the pad byte of an odd size, by another header
// the scan would take, or by the end of the file. A size field whose data would swallow a chain
// is damaged, whatever the chunk behind it claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/win/FileApi.h"

// Where a chain starts: its first chunk's header, and where that chunk's data ends by its size.
struct ChainStart {
    std::uint64_t offset = 0;
    std::uint64_t dataEnd = 0;
};

class ChainSearch {
  public:
    // Forgets what earlier looks learnt; every look of the pass stays inside fileSize bytes.
    void Reset(std::uint64_t fileSize);

    // The first chain that starts at an offset in [from, to). The input's position is left as
    // it was. Looks are remembered, so a pass whose queries move forward through the file reads
    // each byte for them at most once.
    std::optional<ChainStart> FirstIn(HANDLE input, std::uint64_t from, std::uint64_t to);

    // True when a header the scan would take, a RIFF or LIST header, or an OpenDML standard
    // index starts at offset: what an intact file holds where a chunk's data ends.
    bool HeaderAt(HANDLE input, std::uint64_t offset);

    // True when the data of a chunk of this size ends where an intact file goes on: on a header,
    // or at the end of the file, right at dataEnd or behind an odd size's pad byte.
    bool EndsOnAHeader(HANDLE input, std::uint64_t dataEnd, std::uint32_t size);

    // Reads count bytes (at most 16) at offset, from the last block when it holds them. False
    // when the file does not hold them all.
    bool Peek(HANDLE input, std::uint64_t offset, std::uint8_t* out, std::size_t count);

    // Bytes read by looks and peeks since the last Reset; for measurements.
    std::uint64_t BytesLookedAt() const { return bytesLookedAt_; }

  private:
    std::optional<ChainStart> Look(HANDLE input, std::uint64_t from, std::uint64_t to);
    std::optional<ChainStart> ChainAt(HANDLE input, std::uint64_t offset,
                                      const std::uint8_t* header);
    bool Holds(std::uint64_t offset, std::size_t count) const;
    // Makes the block hold the bytes from offset up to until, at most count of them.
    bool Load(HANDLE input, std::uint64_t offset, std::uint64_t until, std::size_t count);

    std::uint64_t fileSize_ = 0;
    // No chain starts in [clearFrom_, clearTo_); found_, when set, starts at clearTo_.
    std::uint64_t clearFrom_ = 0;
    std::uint64_t clearTo_ = 0;
    std::optional<ChainStart> found_;
    std::uint64_t bytesLookedAt_ = 0;
    // The bytes of the last block read: [blockStart_, blockStart_ + blockLength_).
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};
