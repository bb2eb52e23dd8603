// SPDX-License-Identifier: Apache-2.0
// Fuzzes the tag walk: bytes 0-1 pick the wanted tag, the rest is the frame payload.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "codec/FindTag.h"
#include "codec/TagWord.h"
#include "platform/win/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > 0x7FFFFFFF) {
        return 0;
    }
    const auto wanted = ReadBE16(data);
    const std::size_t length = size - 2;
    // Exactly sized, so any read past the payload is a heap overflow.
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[length]);
    std::memcpy(payload.get(), data + 2, length);

    std::uint16_t value = 0xBEEF;
    const std::uint8_t* position = nullptr;
    const bool found =
        FindTag(payload.get(), static_cast<std::int32_t>(length), wanted, &value, &position);

    if (!found) {
        FUZZ_CHECK(position == payload.get());
        FUZZ_CHECK(value == 0xBEEF);
        return 0;
    }
    // A match lies wholly inside the payload and is the word just before the position.
    const std::size_t after = static_cast<std::size_t>(position - payload.get());
    FUZZ_CHECK(after >= 4 && after <= length && after % 4 == 0);
    const TagWord word = SplitTagWord(ReadBE32(position - 4));
    FUZZ_CHECK(static_cast<int>(TagMagnitude(word.tag)) == wanted);
    FUZZ_CHECK(word.value == value);
    return 0;
}
