// SPDX-License-Identifier: Apache-2.0
#include "codec/ProbeFrameFormat.h"

#include "codec/FindTag.h"

namespace {

// When the width tag is present, tags 85, 21 and 71 complete the format; otherwise the block-count
// tags 27 and 28 are used.
constexpr std::uint16_t kTagWidth = 20;
constexpr std::uint16_t kTagHeight = 85;
constexpr std::uint16_t kTagHeightRounded = 21;
constexpr std::uint16_t kTagFormat = 71;
constexpr std::uint16_t kTagWidthBlocks = 27;
constexpr std::uint16_t kTagHeightBlocks = 28;
constexpr std::uint8_t kSampleKindHalfSize = 4;

// Frames coded at 1088 lines (a whole number of 16-line blocks) show 1080.
constexpr std::uint16_t ShownHeight(std::uint16_t height) {
    // Applied to the rounded-height tag and to block-derived heights, always before any doubling:
    // 68 blocks give 544, shown as 540.
    return height == 544 ? 540 : height;
}

// Wraps at 16 bits: 40000 doubles to 14464.
constexpr std::uint16_t Doubled(std::uint16_t v) {
    return static_cast<std::uint16_t>(v * 2u);
}

}  // namespace

bool ProbeFrameFormat(const std::uint8_t* payload, std::int32_t length, std::uint8_t sampleKind,
                      FrameFormat& frameFormat) {
    std::uint16_t value = 0;
    if (FindTag(payload, length, kTagWidth, &value)) {
        frameFormat.width = value;
        // Tag 85 wins; tag 21 is read only when 85 is absent.
        if (FindTag(payload, length, kTagHeight, &value)) {
            frameFormat.height = value;
        } else if (FindTag(payload, length, kTagHeightRounded, &value)) {
            frameFormat.height = ShownHeight(value);
        }
        // Left alone when tag 71 is absent, so a format from an earlier probe still decides the
        // doubling below.
        if (FindTag(payload, length, kTagFormat, &value)) {
            frameFormat.format = value;
        }
        // Formats 101 to 104 double both dimensions, e.g. 960 by 540 becomes 1920 by 1080.
        if (frameFormat.format >= 101 && frameFormat.format <= 104) {
            frameFormat.width = Doubled(frameFormat.width);
            frameFormat.height = Doubled(frameFormat.height);
        }
    } else {
        if (FindTag(payload, length, kTagWidthBlocks, &value)) {
            // Block counts are in 8-pixel units: 240 gives 1920.
            frameFormat.width = static_cast<std::uint16_t>(value * 8u);
        }
        if (FindTag(payload, length, kTagHeightBlocks, &value)) {
            frameFormat.height = ShownHeight(static_cast<std::uint16_t>(value * 8u));
        }
        // On this path the doubling depends on the sample kind, not on the format number.
        if (sampleKind == kSampleKindHalfSize) {
            frameFormat.width = Doubled(frameFormat.width);
            frameFormat.height = Doubled(frameFormat.height);
        }
    }
    // Fields whose tags were not found keep the caller's values, so an earlier probe's width and
    // height alone can make this true.
    return frameFormat.width != 0 && frameFormat.height != 0;
}
