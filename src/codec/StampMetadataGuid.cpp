// SPDX-License-Identifier: Apache-2.0
#include "codec/StampMetadataGuid.h"

#include <array>
#include <cstring>
#include <limits>

#include "codec/FindTag.h"
#include "platform/win/ByteOrder.h"

namespace {

constexpr std::uint16_t kTagMetadataChunk = 0x4002;
constexpr std::uint16_t kTagMetadataAnchor = 69;

using FourCC = std::array<std::uint8_t, 4>;
constexpr FourCC kFourCCGuid = {'G', 'U', 'I', 'D'};
constexpr FourCC kFourCCFrameCounter = {'U', 'F', 'R', 'M'};
constexpr std::uint8_t kItemTypeGuid = 'G';
constexpr std::uint8_t kItemTypeLong = 'L';

constexpr std::int64_t kItemHeadSize = 8;
constexpr std::uint32_t kGuidValueSize = 16;

// Tag -0x4002 (the negated metadata-chunk tag) counting the 9 words that follow.
constexpr std::array<std::uint8_t, 4> kInsertedHeaderWord = {0xBF, 0xFE, 0x00, 0x09};

// Offset of the 16-byte value of the chunk's "GUID" item, or -1 when there is no usable one.
// Only the payload's end bounds the walk: the chunk's own count is not trusted to fit it.
std::int64_t FindGuidItemValue(const std::uint8_t* buffer, std::int32_t length,
                               std::int64_t chunkStart, std::uint16_t chunkWords) {
    // The chunk's byte length wraps at 16 bits, as the format's writers compute it.
    const std::int32_t chunkBytes = static_cast<std::uint16_t>(chunkWords * 4u);
    std::int64_t item = chunkStart;
    std::int32_t consumed = 0;
    // The first item is examined even when the chunk claims no bytes.
    do {
        if (length - item < kItemHeadSize) {
            return -1;
        }
        const std::uint8_t* head = buffer + item;
        const std::uint32_t size = ReadLE24(head + 4);
        if (std::memcmp(head, kFourCCGuid.data(), kFourCCGuid.size()) == 0) {
            const std::int64_t value = item + kItemHeadSize;
            if (size != kGuidValueSize || length - value < kGuidValueSize) {
                return -1;
            }
            return value;
        }
        const std::int32_t step =
            static_cast<std::int32_t>(kItemHeadSize + ((size + 3u) & 0xFFFFFCu));
        item += step;
        consumed += step;
    } while (consumed < chunkBytes);
    return -1;
}

StampOutcome StampGuidItem(std::uint8_t* value, GuidStampState& guidState) {
    if (!guidState.stampGuidSet) {
        // The first GUID met becomes the run's; that frame keeps it as it is.
        guidState.stampGuid = GuidFromBytes(value);
        guidState.stampGuidSet = true;
        return StampOutcome::GuidAdopted;
    }
    const std::array<std::uint8_t, 16> stamp = GuidToBytes(guidState.stampGuid);
    if (std::memcmp(value, stamp.data(), stamp.size()) != 0) {
        std::memcpy(value, stamp.data(), stamp.size());
    }
    return StampOutcome::GuidWritten;
}

void WriteMetadataBlock(std::uint8_t* block, const GUID& newGuid, std::int32_t frameNumber) {
    std::uint8_t* p = block;
    std::memcpy(p, kInsertedHeaderWord.data(), 4);
    p += 4;
    std::memcpy(p, kFourCCGuid.data(), 4);
    WriteLE24(p + 4, kGuidValueSize);
    p[7] = kItemTypeGuid;
    const std::array<std::uint8_t, 16> guid = GuidToBytes(newGuid);
    std::memcpy(p + 8, guid.data(), guid.size());
    p += 8 + guid.size();
    std::memcpy(p, kFourCCFrameCounter.data(), 4);
    WriteLE24(p + 4, 4);
    p[7] = kItemTypeLong;
    WriteLE32(p + 8, static_cast<std::uint32_t>(frameNumber));
}

}  // namespace

std::int32_t StampMetadataGuid(std::uint8_t* buffer, std::int32_t length, GuidStampState& guidState,
                               std::int32_t frameNumber, StampOutcome* outcome) {
    StampOutcome ignored = StampOutcome::Unchanged;
    StampOutcome& done = outcome ? *outcome : ignored;
    done = StampOutcome::Unchanged;
    std::uint16_t chunkWords = 0;
    const std::uint8_t* after = nullptr;
    if (FindTag(buffer, length, kTagMetadataChunk, &chunkWords, &after)) {
        const std::int64_t value = FindGuidItemValue(buffer, length, after - buffer, chunkWords);
        if (value >= 0) {
            done = StampGuidItem(buffer + value, guidState);
        }
        return length;
    }

    if (!FindTag(buffer, length, kTagMetadataAnchor, nullptr, &after)) {
        return length;
    }
    // The block goes one whole word past the tag-69 word; without that word in the payload the
    // frame is left as it is, as is a length whose grown size would not fit the result.
    const std::int64_t insertAt = (after - buffer) + 4;
    if (insertAt > length ||
        length > std::numeric_limits<std::int32_t>::max() - kInsertedMetadataBlockSize) {
        return length;
    }
    std::memmove(buffer + insertAt + kInsertedMetadataBlockSize, buffer + insertAt,
                 static_cast<std::size_t>(length - insertAt));
    WriteMetadataBlock(buffer + insertAt, guidState.newGuid, frameNumber);
    done = StampOutcome::BlockInserted;
    return length + kInsertedMetadataBlockSize;
}
