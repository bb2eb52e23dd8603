// SPDX-License-Identifier: Apache-2.0
// Builds VQRZ compressed frames word by word, plus ready-made key and other frames for captures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// One little-endian item of a frame's metadata chunk.
struct MetadataItem {
    std::string fourcc;
    char type = 0;
    std::vector<std::uint8_t> value;
};

MetadataItem GuidItem(const std::array<std::uint8_t, 16>& guid);  // "GUID", 'G', 16 bytes
MetadataItem FrameCounterItem(std::uint32_t counter);             // "UFRM", 'L', 4 bytes LE

// The bytes of a metadata item list as they sit after the chunk's header word (padded to 4).
std::vector<std::uint8_t> MetadataItemBytes(const std::vector<MetadataItem>& items);

class TagFrame {
  public:
    // One big-endian word: the tag as a signed 16-bit number (-0x4002 is fine), then the value.
    TagFrame& Word(int tag, std::uint16_t value);
    TagFrame& Raw(std::uint32_t word);
    TagFrame& Bytes(std::initializer_list<std::uint8_t> bytes);
    TagFrame& Bytes(const std::vector<std::uint8_t>& bytes);
    // Header word (0x4002, or -0x4002 when negated) whose value counts the item words, then items.
    TagFrame& Metadata(const std::vector<MetadataItem>& items, bool negated = false);
    // Plain filler words (tags 0x30..0x3F) derived from the seed until the frame holds
    // totalSize bytes; a size that is not a multiple of 4 ends with 1 to 3 loose bytes.
    TagFrame& FillTo(std::int32_t totalSize, std::uint64_t seed);

    const std::vector<std::uint8_t>& Data() const { return data_; }
    std::int32_t Size() const { return static_cast<std::int32_t>(data_.size()); }

  private:
    std::vector<std::uint8_t> data_;
};

// Which tags carry the frame size in a key frame.
enum class SizeTags {
    Width20Height21,  // tag 20 width, tag 21 height
    Width20Height85,  // tag 20 width, tag 85 height
    Units27And28,     // tag 27 width / 8, tag 28 height / 8 (no tag 20)
    None,             // no size tags at all
};

struct KeyFrameOptions {
    std::int32_t size = 4096;     // total payload bytes; grown if the tags need more
    std::uint16_t keyValue = 2;   // tag 1 value: 2 or 9
    std::uint8_t sampleKind = 0;  // tag 2 value; that many filler words follow it
    SizeTags sizeTags = SizeTags::Width20Height21;
    std::uint16_t width = 1920;               // written as is (tag 20) or divided by 8 (tag 27)
    std::uint16_t height = 1080;              // written as is (tag 21/85) or divided by 8 (tag 28)
    std::optional<std::uint16_t> format = 1;  // tag 71, omitted when empty
    // A metadata chunk with a GUID item (and a UFRM item when frameCounter is set).
    std::optional<std::array<std::uint8_t, 16>> guid;
    std::optional<std::uint32_t> frameCounter;
    bool negatedMetadata = false;
    bool tag69 = false;  // tag 69 followed by one word, where the stamp inserts its block
    std::uint64_t seed = 0;
};

std::vector<std::uint8_t> MakeKeyFrame(const KeyFrameOptions& options);

// Where MakeKeyFrame puts things, for building expectations; npos when absent.
std::size_t KeyFrameTag69Offset(const KeyFrameOptions& options);      // the tag-69 word
std::size_t KeyFrameGuidValueOffset(const KeyFrameOptions& options);  // the GUID item's 16 bytes

// The 40-byte metadata block a stamp inserts: negated 0x4002 header, GUID item, UFRM counter.
std::vector<std::uint8_t> InsertedMetadataBlock(const std::array<std::uint8_t, 16>& guid,
                                                std::uint32_t counter);
// Tag 1 value 1, tag 19 value seed % 256, then filler up to size bytes (at least 8).
std::vector<std::uint8_t> MakeOtherFrame(std::int32_t size, std::uint64_t seed);

// Maps a random byte away from the first letters of the chunk ids a scanner recognises.
std::uint8_t SafeGarbageByte(std::uint8_t b);

// Small deterministic generator shared by the frame and capture builders.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
};

}  // namespace capture
