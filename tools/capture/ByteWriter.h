// SPDX-License-Identifier: Apache-2.0
// Little-endian bytes, FourCCs and RIFF chunks, built piece by piece so that a chunk lands at an
// exact offset: the one byte writer of the capture builder, the tests and the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace capture {

class ByteWriter {
  public:
    ByteWriter& U8(std::uint8_t value);
    ByteWriter& U16(std::uint16_t value);
    ByteWriter& U32(std::uint32_t value);
    ByteWriter& Id(const char* id);  // its first four characters
    ByteWriter& Append(const std::vector<std::uint8_t>& bytes);
    ByteWriter& Append(std::initializer_list<std::uint8_t> bytes);
    // Filler; the default holds no byte a chunk id can start with.
    ByteWriter& Fill(std::size_t count, std::uint8_t value = 0xAA);
    ByteWriter& FillTo(std::size_t offset, std::uint8_t value = 0xAA);
    ByteWriter& PadEven();
    ByteWriter& ChunkHeader(const char* id, std::uint32_t size);
    // Header with the payload's size (or a declared one), the payload, a pad byte for an odd
    // payload.
    ByteWriter& Chunk(const char* id, const std::vector<std::uint8_t>& payload);
    ByteWriter& Chunk(const char* id, std::uint32_t declaredSize,
                      const std::vector<std::uint8_t>& payload);
    ByteWriter& List(const char* type, const std::vector<std::uint8_t>& body);

    std::size_t Size() const { return data_.size(); }
    const std::vector<std::uint8_t>& Data() const { return data_; }

  private:
    std::vector<std::uint8_t> data_;
};

// The four bytes of a little-endian 32-bit value.
std::vector<std::uint8_t> Le32(std::uint32_t value);

}  // namespace capture
