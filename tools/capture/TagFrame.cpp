// SPDX-License-Identifier: Apache-2.0
#include "capture/TagFrame.h"

#include <stdexcept>

#include "platform/win/ByteOrder.h"

namespace capture {

std::uint8_t SafeGarbageByte(std::uint8_t b) {
    // '0', 'J' and 'i' start every chunk id the scanner knows; keeping them out of loose bytes
    // means no id can appear there by chance.
    return (b == '0' || b == 'J' || b == 'i') ? static_cast<std::uint8_t>(b + 1) : b;
}

// The 16 GUID bytes become the item's value as they are, so with its 8-byte header the item fills
// 24 bytes and needs no padding.
MetadataItem GuidItem(const std::array<std::uint8_t, 16>& guid) {
    return MetadataItem{"GUID", 'G', std::vector<std::uint8_t>(guid.begin(), guid.end())};
}

// The counter is stored little-endian in 4 bytes, which makes a 12-byte item.
MetadataItem FrameCounterItem(std::uint32_t counter) {
    std::vector<std::uint8_t> value(4);
    WriteLE32(value.data(), counter);
    return MetadataItem{"UFRM", 'L', value};
}

// Each item is laid out as its four FourCC bytes, a 24-bit little-endian value size, the type byte
// and the value, then zero-padded to a multiple of 4. A GUID item takes 24 bytes and a UFRM item
// takes 12.
std::vector<std::uint8_t> MetadataItemBytes(const std::vector<MetadataItem>& items) {
    std::vector<std::uint8_t> out;
    for (const MetadataItem& item : items) {
        if (item.fourcc.size() != 4) {
            throw std::invalid_argument("metadata FourCC must have 4 characters");
        }
        if (item.value.size() > 0xFFFFFF) {
            throw std::invalid_argument("metadata value too large for a 24-bit size");
        }
        out.insert(out.end(), item.fourcc.begin(), item.fourcc.end());
        std::uint8_t sizeAndType[4];
        WriteLE24(sizeAndType, static_cast<std::uint32_t>(item.value.size()));
        sizeAndType[3] = static_cast<std::uint8_t>(item.type);
        out.insert(out.end(), sizeAndType, sizeAndType + sizeof sizeAndType);
        out.insert(out.end(), item.value.begin(), item.value.end());
        // A 5-byte value gives 8 + 5 = 13 bytes, padded with 3 zeros to 16. Every item then starts
        // on a word boundary, and Metadata's word count stays exact.
        while (out.size() % 4 != 0) {
            out.push_back(0);
        }
    }
    return out;
}

// The tag goes through int16 so a negative tag keeps its two's-complement bits: -0x4002 becomes
// 0xBFFE, and with value 3 the word 0xBFFE0003 is written big-endian.
TagFrame& TagFrame::Word(int tag, std::uint16_t value) {
    const auto t = static_cast<std::uint16_t>(static_cast<std::int16_t>(tag));
    return Raw((static_cast<std::uint32_t>(t) << 16) | value);
}

TagFrame& TagFrame::Raw(std::uint32_t word) {
    std::uint8_t bytes[4];
    WriteBE32(bytes, word);
    data_.insert(data_.end(), bytes, bytes + sizeof bytes);
    return *this;
}

TagFrame& TagFrame::Bytes(std::initializer_list<std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

TagFrame& TagFrame::Bytes(const std::vector<std::uint8_t>& bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
    return *this;
}

// Padding makes the body a whole number of words, so words counts every item byte. The header word
// is written before the body.
TagFrame& TagFrame::Metadata(const std::vector<MetadataItem>& items, bool negated) {
    const std::vector<std::uint8_t> body = MetadataItemBytes(items);
    const std::size_t words = body.size() / 4;
    if (words > 0xFFFF) {
        throw std::invalid_argument("metadata chunk too large for a 16-bit word count");
    }
    Word(negated ? -0x4002 : 0x4002, static_cast<std::uint16_t>(words));
    return Bytes(body);
}

TagFrame& TagFrame::FillTo(std::int32_t totalSize, std::uint64_t seed) {
    SplitMix64 rng(seed);
    // Whole words are written only while at least 4 bytes remain: with Size() 20 and totalSize 31,
    // 11 / 4 = 2 words bring the frame to 28 bytes.
    if (Size() <= totalSize - 4) {
        // Written in place: big captures fill hundreds of megabytes this way.
        const std::size_t words = static_cast<std::size_t>(totalSize - Size()) / 4;
        std::size_t at = data_.size();
        data_.resize(at + words * 4);
        for (std::size_t w = 0; w < words; ++w, at += 4) {
            const std::uint64_t r = rng.Next();
            // Bytes 0 and 1 form the big-endian tag 0x0030 to 0x003F from the value's low nibble.
            // Bytes 2 and 3, taken from bits 16 to 31 of the random value, form the word's value.
            data_[at] = 0;
            data_[at + 1] = static_cast<std::uint8_t>(0x30 + (r & 0x0F));
            data_[at + 2] = static_cast<std::uint8_t>(r >> 24);
            data_[at + 3] = static_cast<std::uint8_t>(r >> 16);
        }
    }
    // The 0 to 3 bytes still missing come from one random value, lowest byte first, each passed
    // through SafeGarbageByte; the 31-byte example takes three. A frame already longer than
    // totalSize is left as it is.
    const std::uint64_t tail = rng.Next();
    for (int i = 0; Size() < totalSize; ++i) {
        data_.push_back(SafeGarbageByte(static_cast<std::uint8_t>(tail >> (8 * i))));
    }
    return *this;
}

std::vector<std::uint8_t> MakeKeyFrame(const KeyFrameOptions& options) {
    if (options.keyValue != 2 && options.keyValue != 9) {
        throw std::invalid_argument("key frame tag 1 value must be 2 or 9");
    }
    SplitMix64 rng(options.seed ^ 0x4B45594652414D45ull);
    TagFrame frame;
    frame.Word(1, options.keyValue).Word(2, options.sampleKind);
    // The words counted by tag 2 are skipped by every walk; give them plain content.
    for (int i = 0; i < options.sampleKind; ++i) {
        frame.Word(0x30, static_cast<std::uint16_t>(rng.Next()));
    }
    // Units27And28 stores the size in eighths, so 1920 by 1080 gives 240 and 135. None writes no
    // size words, which WordsBeforeMetadata matches by counting 0.
    switch (options.sizeTags) {
        case SizeTags::Width20Height21:
            frame.Word(20, options.width).Word(21, options.height);
            break;
        case SizeTags::Width20Height85:
            frame.Word(20, options.width).Word(85, options.height);
            break;
        case SizeTags::Units27And28:
            frame.Word(27, static_cast<std::uint16_t>(options.width / 8))
                .Word(28, static_cast<std::uint16_t>(options.height / 8));
            break;
        case SizeTags::None:
            break;
    }
    if (options.format) {
        frame.Word(71, *options.format);
    }
    // The UFRM item is added only together with a GUID; a frameCounter without a guid writes
    // nothing.
    if (options.guid) {
        std::vector<MetadataItem> items{GuidItem(*options.guid)};
        if (options.frameCounter) {
            items.push_back(FrameCounterItem(*options.frameCounter));
        }
        frame.Metadata(items, options.negatedMetadata);
    }
    // The tag-69 words come after the metadata chunk, and KeyFrameTag69Offset counts on this
    // order.
    if (options.tag69) {
        frame.Word(69, 0).Word(0x31, static_cast<std::uint16_t>(rng.Next()));
    }
    // The filler goes last so the tags keep the offsets computed below. A size smaller than the
    // tags leaves the frame at the tags' length.
    frame.FillTo(options.size, rng.Next());
    return frame.Data();
}

namespace {

// Words MakeKeyFrame writes ahead of the metadata chunk.
std::size_t WordsBeforeMetadata(const KeyFrameOptions& options) {
    // Tags 1 and 2 always come first, then sampleKind filler words, two size words unless None,
    // and the format word when it is set; the defaults give 2 + 0 + 2 + 1 = 5.
    const std::size_t sizeWords = options.sizeTags == SizeTags::None ? 0 : 2;
    return 2 + options.sampleKind + sizeWords + (options.format ? 1 : 0);
}

}  // namespace

// With the defaults and a GUID: 4 * 5 = 20 bytes of words, plus 4 for the metadata header word and
// 8 for the item's FourCC, size and type, gives 32.
std::size_t KeyFrameGuidValueOffset(const KeyFrameOptions& options) {
    if (!options.guid) {
        return static_cast<std::size_t>(-1);
    }
    // Header word, then the GUID item's FourCC, size and type.
    return 4 * WordsBeforeMetadata(options) + 4 + 8;
}

std::size_t KeyFrameTag69Offset(const KeyFrameOptions& options) {
    if (!options.tag69) {
        return static_cast<std::size_t>(-1);
    }
    std::size_t offset = 4 * WordsBeforeMetadata(options);
    if (options.guid) {
        // A metadata chunk ahead of tag 69 adds its header word 4, the GUID item's 24 and the UFRM
        // item's 12, matching MetadataItemBytes' layout.
        offset += 4 + 24 + (options.frameCounter ? 12 : 0);
    }
    return offset;
}

// 4 for the header word + 24 for the GUID item + 12 for the UFRM item = 40 bytes, always with the
// negated header.
std::vector<std::uint8_t> InsertedMetadataBlock(const std::array<std::uint8_t, 16>& guid,
                                                std::uint32_t counter) {
    TagFrame block;
    block.Metadata({GuidItem(guid), FrameCounterItem(counter)}, true);
    return block.Data();
}

// The two tag words take 8 bytes, so a smaller size still yields 8. The tag-19 value is seed %
// 256: seed 300 gives 44.
std::vector<std::uint8_t> MakeOtherFrame(std::int32_t size, std::uint64_t seed) {
    TagFrame frame;
    frame.Word(1, 1).Word(19, static_cast<std::uint16_t>(seed % 256));
    frame.FillTo(size, seed ^ 0x4F54484552465241ull);
    return frame.Data();
}

}  // namespace capture
