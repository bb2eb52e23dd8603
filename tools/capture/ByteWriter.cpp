// SPDX-License-Identifier: Apache-2.0
#include "capture/ByteWriter.h"

#include <stdexcept>

#include "platform/win/ByteOrder.h"

namespace capture {

ByteWriter& ByteWriter::U8(std::uint8_t value) {
    data_.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::U16(std::uint16_t value) {
    std::uint8_t field[2];
    // Little-endian: U16(0x1234) appends 0x34, then 0x12.
    WriteLE16(field, value);
    data_.insert(data_.end(), field, field + sizeof field);
    return *this;
}

ByteWriter& ByteWriter::U32(std::uint32_t value) {
    std::uint8_t field[4];
    WriteLE32(field, value);
    data_.insert(data_.end(), field, field + sizeof field);
    return *this;
}

ByteWriter& ByteWriter::Id(const char* id) {
    // Copies exactly four bytes and never the terminator, so id must have at least four readable
    // characters.
    data_.insert(data_.end(), id, id + 4);
    return *this;
}

ByteWriter& ByteWriter::Append(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::Append(std::initializer_list<std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

ByteWriter& ByteWriter::Fill(std::size_t count, std::uint8_t value) {
    data_.insert(data_.end(), count, value);
    return *this;
}

ByteWriter& ByteWriter::FillTo(std::size_t offset, std::uint8_t value) {
    // An offset equal to the current size appends nothing. From size 10, FillTo(16) appends six
    // filler bytes. Any offset below the size throws instead of cutting data.
    if (offset < data_.size()) {
        throw std::logic_error("FillTo goes backwards");
    }
    return Fill(offset - data_.size(), value);
}

ByteWriter& ByteWriter::PadEven() {
    // Makes the total length even, at most one zero byte, as RIFF chunks are word-aligned.
    if (data_.size() % 2 != 0) {
        U8(0);
    }
    return *this;
}

ByteWriter& ByteWriter::ChunkHeader(const char* id, std::uint32_t size) {
    return Id(id).U32(size);
}

ByteWriter& ByteWriter::Chunk(const char* id, const std::vector<std::uint8_t>& payload) {
    return Chunk(id, static_cast<std::uint32_t>(payload.size()), payload);
}

ByteWriter& ByteWriter::Chunk(const char* id, std::uint32_t declaredSize,
                              const std::vector<std::uint8_t>& payload) {
    // The declared size goes into the header as given and may disagree with the payload, which
    // lets a test write a broken size. The pad byte follows the real payload length: 5 payload
    // bytes declared as 100 still give 8 + 5 + 1 = 14 bytes.
    ChunkHeader(id, declaredSize).Append(payload);
    if (payload.size() % 2 != 0) {
        U8(0);
    }
    return *this;
}

ByteWriter& ByteWriter::List(const char* type, const std::vector<std::uint8_t>& body) {
    // The size field counts the four-byte type and the body, so a 12-byte body gives 16. The body
    // is not padded here.
    return Id("LIST").U32(static_cast<std::uint32_t>(body.size() + 4)).Id(type).Append(body);
}

std::vector<std::uint8_t> Le32(std::uint32_t value) {
    // Le32(0x01020304) gives {0x04, 0x03, 0x02, 0x01}.
    return ByteWriter().U32(value).Data();
}

}  // namespace capture
