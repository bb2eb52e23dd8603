// SPDX-License-Identifier: Apache-2.0
// A heap copy of a frame with exactly the room the codec may use, so ASan catches any overrun.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace codectest {

class ExactBuffer {
  public:
    // Holds `bytes` followed by `spare` bytes of 0xEE.
    explicit ExactBuffer(const std::vector<std::uint8_t>& bytes, std::size_t spare = 0)
        : size_(bytes.size() + spare), data_(new std::uint8_t[size_]) {
        if (!bytes.empty()) {
            std::memcpy(data_.get(), bytes.data(), bytes.size());
        }
        std::memset(data_.get() + bytes.size(), 0xEE, spare);
    }

    std::uint8_t* Data() { return data_.get(); }
    std::vector<std::uint8_t> Bytes(std::size_t count) const {
        return std::vector<std::uint8_t>(data_.get(), data_.get() + count);
    }
    std::size_t Size() const { return size_; }

  private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

}  // namespace codectest
