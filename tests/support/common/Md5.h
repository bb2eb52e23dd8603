// SPDX-License-Identifier: Apache-2.0
// MD5 of a byte span as lowercase hex, to compare with ffprobe's packet data hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace testsupport {

class Md5 {
  public:
    Md5();
    void Update(std::span<const std::uint8_t> bytes);
    std::string HexDigest();  // finishes the hash; call once

    static std::string Of(std::span<const std::uint8_t> bytes);

  private:
    void Block(const std::uint8_t* block);

    std::uint32_t state_[4];
    std::uint64_t length_ = 0;
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
};

}  // namespace testsupport
