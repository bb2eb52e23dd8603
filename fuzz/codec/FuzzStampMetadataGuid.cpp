// SPDX-License-Identifier: Apache-2.0
// Fuzzes the metadata GUID stamp: byte 0 holds flags (bit 0: stampGuid already set), bytes 1-4 the
// frame number (little-endian), the rest is the frame payload, copied into a buffer with exactly
// the 40 spare bytes the caller keeps.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "codec/FindTag.h"
#include "codec/StampMetadataGuid.h"
#include "platform/win/ByteOrder.h"

namespace {

constexpr std::array<std::uint8_t, 16> kNew = {0x4E, 0x45, 0x57, 0x21, 1, 2,  3,  4,
                                               5,    6,    7,    8,    9, 10, 11, 12};
constexpr std::array<std::uint8_t, 16> kStamp = {0x53, 0x54, 0x4D, 0x50, 21, 22, 23, 24,
                                                 25,   26,   27,   28,   29, 30, 31, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 5;
    constexpr std::size_t kSpare = kInsertedMetadataBlockSize;
    if (size < kHead || size - kHead > 0x7FFFFFFF - kSpare) {
        return 0;
    }
    const bool stampSet = (data[0] & 1) != 0;
    const auto frameNumber = static_cast<std::int32_t>(ReadLE32(data + 1));
    const std::uint8_t* frame = data + kHead;
    const std::size_t length = size - kHead;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length + kSpare]);
    std::memcpy(buffer.get(), frame, length);
    std::memset(buffer.get() + length, 0xEE, kSpare);

    GuidStampState state;
    state.newGuid = GuidFromBytes(kNew.data());
    if (stampSet) {
        state.stampGuid = GuidFromBytes(kStamp.data());
        state.stampGuidSet = true;
    }

    const auto l = static_cast<std::int32_t>(length);
    const std::int32_t result = StampMetadataGuid(buffer.get(), l, state, frameNumber);

    FUZZ_CHECK(GuidToBytes(state.newGuid) == kNew);
    if (result == l) {
        // Only a GUID item's 16 bytes may change, and only into the set stampGuid.
        std::size_t first = length;
        std::size_t last = 0;
        for (std::size_t i = 0; i < length; ++i) {
            if (buffer[i] != frame[i]) {
                first = i < first ? i : first;
                last = i;
            }
        }
        for (std::size_t i = length; i < length + kSpare; ++i) {
            FUZZ_CHECK(buffer[i] == 0xEE);
        }
        if (first < length) {
            FUZZ_CHECK(stampSet);
            FUZZ_CHECK(last - first < 16);
        }
        return 0;
    }
    FUZZ_CHECK(result == l + static_cast<std::int32_t>(kSpare));
    FUZZ_CHECK(state.stampGuidSet == stampSet);  // insertion never adopts
    // Inserted: the original bytes around a 40-byte block one word past the tag-69 word.
    const std::uint8_t* after = nullptr;
    FUZZ_CHECK(FindTag(frame, l, 69, nullptr, &after));
    const std::size_t at = static_cast<std::size_t>(after - frame) + 4;
    FUZZ_CHECK(at <= length);
    const std::uint8_t* out = buffer.get();
    FUZZ_CHECK(std::memcmp(out, frame, at) == 0);
    FUZZ_CHECK(std::memcmp(out + at + kSpare, frame + at, length - at) == 0);
    FUZZ_CHECK(out[at] == 0xBF && out[at + 1] == 0xFE && out[at + 2] == 0 && out[at + 3] == 9);
    FUZZ_CHECK(std::memcmp(out + at + 12, kNew.data(), 16) == 0);
    FUZZ_CHECK(std::memcmp(out + at + 36, data + 1, 4) == 0);
    return 0;
}
