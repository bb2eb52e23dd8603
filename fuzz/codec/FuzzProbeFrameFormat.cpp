// SPDX-License-Identifier: Apache-2.0
// Fuzzes the frame format probe: byte 0 is sampleKind, bytes 1-6 the format left by an earlier
// probe (width, height, format, big-endian), the rest is the frame payload.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzCheck.h"
#include "codec/ProbeFrameFormat.h"
#include "platform/win/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHead = 7;
    if (size < kHead || size - kHead > 0x7FFFFFFF) {
        return 0;
    }
    const std::uint8_t sampleKind = data[0];
    FrameFormat format;
    format.width = ReadBE16(data + 1);
    format.height = ReadBE16(data + 3);
    format.format = ReadBE16(data + 5);
    const std::size_t length = size - kHead;
    std::unique_ptr<std::uint8_t[]> payload(new std::uint8_t[length]);
    std::memcpy(payload.get(), data + kHead, length);

    const bool ok =
        ProbeFrameFormat(payload.get(), static_cast<std::int32_t>(length), sampleKind, format);

    FUZZ_CHECK(ok == (format.width != 0 && format.height != 0));
    // The probe only reads.
    FUZZ_CHECK(length == 0 || std::memcmp(payload.get(), data + kHead, length) == 0);
    return 0;
}
