// SPDX-License-Identifier: Apache-2.0
// Little-endian field packing for RIFF structures, independent of the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/ByteOrder.h"

// Builds a structure's bytes in memory so they reach the sink in one write; each appender returns
// *this, so fields chain as in header.U32(id).U32(0).
class RiffBytes {
  public:
    RiffBytes() = default;
    // Only presizes the buffer; size() stays 0 until something is appended.
    explicit RiffBytes(std::size_t reserve) { bytes_.reserve(reserve); }

    RiffBytes& U8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    // Each wider field goes through a small stack buffer in little-endian order, so
    // U32(0x11223344) appends 44 33 22 11 on any host.
    RiffBytes& U16(std::uint16_t v) {
        std::uint8_t field[2];
        WriteLE16(field, v);
        return Raw(field, sizeof field);
    }
    RiffBytes& U32(std::uint32_t v) {
        std::uint8_t field[4];
        WriteLE32(field, v);
        return Raw(field, sizeof field);
    }
    RiffBytes& U64(std::uint64_t v) {
        std::uint8_t field[8];
        WriteLE64(field, v);
        return Raw(field, sizeof field);
    }
    RiffBytes& Raw(const std::uint8_t* data, std::size_t size) {
        bytes_.insert(bytes_.end(), data, data + size);
        return *this;
    }
    RiffBytes& Zeros(std::size_t count) {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    // Empties the buffer but keeps its capacity, so it can be refilled without reallocating.
    void clear() { bytes_.clear(); }

  private:
    std::vector<std::uint8_t> bytes_;
};
