// SPDX-License-Identifier: Apache-2.0
// Writes nested RIFF chunks: Begin reserves a header, End patches its size and pads to even.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/mux/riff/RiffByteSink.h"
#include "platform/mux/riff/RiffFourCC.h"
#include "platform/win/HResult.h"

// Bytes written now and filled in later: where they start and how many there are.
struct RiffRoom {
    std::uint64_t position = 0;
    std::uint64_t size = 0;

    // The room of a reserved chunk without its 8-byte header: where its payload goes.
    RiffRoom Payload() const { return {position + 8, size - 8}; }
};

class RiffWriter {
  public:
    // Writing starts at `position` of the sink (0 for a new file).
    explicit RiffWriter(RiffByteSink& sink, std::uint64_t position = 0)
        : sink_(sink), position_(position) {}

    // Opens a chunk; its size is patched by the matching End.
    HRESULT Begin(FourCC id);
    // Opens a RIFF or LIST chunk with its form/list type (counted in its size).
    HRESULT BeginList(FourCC id, FourCC type);
    // Appends payload to the innermost open chunk.
    HRESULT Write(const void* data, std::size_t size);
    // Closes the innermost chunk: patches its size and adds the pad byte for odd sizes.
    HRESULT End();
    // A whole chunk in one call.
    HRESULT WriteChunk(FourCC id, const void* data, std::size_t size);
    // Overwrites bytes already written (header fields filled in at the end).
    HRESULT Patch(std::uint64_t position, const void* data, std::size_t size);

    // A chunk of size zero bytes, filled in later: returns its room, header included.
    RiffRoom Reserve(FourCC id, std::size_t size);
    // Overwrites a room with a structure of fixed layout, which must be exactly as large:
    // a header that gained or lost a field would run into the next chunk or leave stale bytes.
    HRESULT Fill(const RiffRoom& room, const void* data, std::size_t size);
    // Appends a structure of fixed layout to the innermost open chunk, with the same check
    // against the size its layout declares.
    HRESULT WriteLayout(const void* data, std::size_t size, std::size_t layoutSize);

    // Next append position.
    std::uint64_t Position() const { return position_; }
    HRESULT Status() const { return status_; }

  private:
    HRESULT Emit(const void* data, std::size_t size);
    HRESULT Fail(HRESULT status);
    // Debug builds stop at a structure that did not come out at its declared size; release
    // builds fail the file instead of writing it.
    HRESULT CheckLayout(std::size_t size, std::uint64_t declared);

    struct OpenChunk {
        std::uint64_t headerPosition;
        std::uint64_t payloadWritten;  // counted separately to cross-check the positions
    };

    RiffByteSink& sink_;
    std::uint64_t position_;
    std::vector<OpenChunk> open_;
    HRESULT status_ = S_OK;
};
