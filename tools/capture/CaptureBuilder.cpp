// SPDX-License-Identifier: Apache-2.0
// A capture's options, structure and content: frame sizes, key frames, payloads and sound.
#include "capture/CaptureBuilder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "capture/ByteWriter.h"
#include "capture/CaptureFormat.h"
#include "platform/win/ByteOrder.h"

namespace capture {

std::vector<std::uint8_t> DecoyZeroSizeVideo() {
    // A header declaring size 0, followed by eight bytes shaped like a key frame's opening. The
    // zero size is what a scan must refuse.
    return ByteWriter().ChunkHeader("00dc", 0).Append({0, 1, 0, 2, 0, 2, 0, 0}).Data();
}

std::vector<std::uint8_t> DecoyBadSignature() {
    // The same opening as DecoyZeroSizeVideo except byte 6 is 1. It declares 100 bytes though only
    // eight follow.
    return ByteWriter().ChunkHeader("00dc", 100).Append({0, 1, 0, 2, 0, 2, 1, 0}).Data();
}

std::vector<std::uint8_t> DecoyZeroSizeAudio() {
    return ByteWriter().ChunkHeader("01wb", 0).Append({1, 2, 3, 4}).Data();
}

std::vector<std::uint8_t> DecoyListHeaders() {
    // Twenty bytes of headers only: LIST with size 0x1000, the movi type, then an ix00 header with
    // size 0x18. No body follows either header.
    return ByteWriter().ChunkHeader("LIST", 0x1000).Id("movi").ChunkHeader("ix00", 0x18).Data();
}

std::vector<std::uint8_t> RandomGarbage(std::size_t length, std::uint64_t seed) {
    // The seed is XORed with a fixed constant before seeding, and every generated byte passes
    // through SafeGarbageByte before it is stored.
    SplitMix64 rng(seed ^ 0x47415242414745ull);
    std::vector<std::uint8_t> out(length);
    for (std::uint8_t& b : out) {
        b = SafeGarbageByte(static_cast<std::uint8_t>(rng.Next()));
    }
    return out;
}

CaptureBuilder::CaptureBuilder(CaptureOptions options) : options_(std::move(options)) {
    // minFrameBytes is at least 8 because the damage checks compare a frame's first eight payload
    // bytes. framesPerAudioBlock and fpsNum are divisors later on. audioTailBytes must stay below
    // a whole sample frame. keyInterval is not checked here; IsKeyFrame clamps it.
    if (options_.frameCount < 0 || options_.minFrameBytes < 8 ||
        options_.maxFrameBytes < options_.minFrameBytes || options_.framesPerAudioBlock < 1 ||
        options_.fpsNum == 0 || options_.fpsDen == 0 ||
        options_.audioTailBytes >= kBytesPerSampleFrame) {
        throw std::invalid_argument("CaptureOptions out of range");
    }
}

CaptureBuilder ShapedCapture(CaptureOptions options,
                             const std::function<void(CaptureOptions&)>& shape,
                             const std::function<void(CaptureBuilder&)>& damage) {
    // shape runs before construction, so the range checks see the edited options. damage runs on
    // the built builder. An empty function is skipped.
    if (shape) {
        shape(options);
    }
    CaptureBuilder builder(std::move(options));
    if (damage) {
        damage(builder);
    }
    return builder;
}

CaptureBuilder& CaptureBuilder::GarbageBeforeFrame(int frame, std::vector<std::uint8_t> bytes) {
    RequireUnplanned();
    // Several calls for one frame add several entries, kept in call order.
    if (frame < 0 || frame >= options_.frameCount) {
        throw std::out_of_range("GarbageBeforeFrame: no such frame");
    }
    garbage_.emplace_back(frame, std::move(bytes));
    return *this;
}

CaptureBuilder& CaptureBuilder::GarbageAtMoviEnd(std::vector<std::uint8_t> bytes) {
    RequireUnplanned();
    // Frame -1 marks the end of movi.
    garbage_.emplace_back(-1, std::move(bytes));
    return *this;
}

CaptureBuilder& CaptureBuilder::UnfinalisedSizes() {
    RequireUnplanned();
    unfinalised_ = true;
    return *this;
}

CaptureBuilder& CaptureBuilder::DropIndex() {
    RequireUnplanned();
    options_.idx1 = false;
    return *this;
}

const std::vector<PlannedChunk>& CaptureBuilder::Chunks() {
    // The first accessor call runs Plan; from then on, every structural setter fails in
    // RequireUnplanned.
    Plan();
    return chunks_;
}

const PlannedChunk& CaptureBuilder::Frame(int frame) {
    Plan();
    if (frame < 0 || frame >= options_.frameCount) {
        throw std::out_of_range("no such frame");
    }
    // frameChunk_ maps a frame number to its position in chunks_.
    return chunks_[frameChunk_[frame]];
}

const PlannedChunk& CaptureBuilder::AudioBlock(int block) {
    Plan();
    if (block < 0 || block >= AudioBlockCount()) {
        throw std::out_of_range("no such audio block");
    }
    return chunks_[audioChunk_[block]];
}

const PlannedChunk& CaptureBuilder::Planted(const std::string& id, int nth) {
    Plan();
    for (const PlannedChunk& c : chunks_) {
        // nth counts down only on matching non-decoy chunks, so Planted("JUNK", 1) returns the
        // second planted JUNK. A negative nth never reaches zero and ends in the throw.
        if (c.role != PlannedChunk::Role::Decoy && c.id == id && nth-- == 0) {
            return c;
        }
    }
    throw std::out_of_range("no such planted chunk: " + id);
}

std::uint64_t CaptureBuilder::HdrlOffset() {
    Plan();
    return hdrlOffset_;
}

std::uint64_t CaptureBuilder::MoviOffset() {
    Plan();
    return moviOffset_;
}

std::uint64_t CaptureBuilder::FullSize() {
    Plan();
    return fullSize_;
}

int CaptureBuilder::AudioBlockCount() const {
    if (!options_.audio) {
        return 0;
    }
    const int n = options_.framesPerAudioBlock;
    // Ceiling division: 90 frames at 4 per block give (90 + 3) / 4 = 23 blocks, the last covering
    // two frames.
    return (options_.frameCount + n - 1) / n;
}

bool CaptureBuilder::IsKeyFrame(int frame) const {
    if (frame < options_.keyOffset) {
        return false;
    }
    // With keyOffset 3 and interval 15, frames 3, 18 and 33 are key frames and frames 0 to 2 are
    // not. An interval of 0 or less makes every frame from keyOffset on a key frame.
    const int interval = std::max(options_.keyInterval, 1);
    return (frame - options_.keyOffset) % interval == 0;
}

std::int32_t CaptureBuilder::FrameSize(int frame) const {
    const auto span = static_cast<std::uint64_t>(options_.maxFrameBytes - options_.minFrameBytes);
    const std::uint64_t r = Mix(options_.seed, 0x53495A45, static_cast<std::uint64_t>(frame));
    // The result lies in [min, max], both ends included. The + 1 keeps the modulus non-zero when
    // min equals max. The only inputs are the seed and the frame number, so repeated calls agree.
    return options_.minFrameBytes + static_cast<std::int32_t>(r % (span + 1));
}

KeyFrameOptions CaptureBuilder::KeyFrameOptionsFor(int frame) const {
    KeyFrameOptions k;
    k.size = FrameSize(frame);
    k.keyValue = options_.keyValue;
    k.sampleKind = options_.sampleKind;
    k.sizeTags = options_.sizeTags;
    k.width = options_.width;
    k.height = options_.height;
    k.format = options_.format;
    // A second argument different from the ones FrameSize and AudioPayload pass keeps the content
    // draw apart from the size and sound draws.
    k.seed = Mix(options_.seed, 0x56494445, static_cast<std::uint64_t>(frame));
    switch (options_.keyMetadata) {
        case KeyMetadata::None:
            break;
        case KeyMetadata::GuidAndCounter:
            k.frameCounter = static_cast<std::uint32_t>(frame);
            // GuidAndCounter sets the counter and then also takes the GUID. Tag69 sets no GUID,
            // which is what StampedPayload branches on.
            [[fallthrough]];
        case KeyMetadata::Guid:
            k.guid = options_.guid;
            break;
        case KeyMetadata::Tag69:
            k.tag69 = true;
            break;
    }
    return k;
}

std::vector<std::uint8_t> CaptureBuilder::VideoPayload(int frame) const {
    const KeyFrameOptions k = KeyFrameOptionsFor(frame);
    if (!IsKeyFrame(frame)) {
        return MakeOtherFrame(k.size, k.seed);
    }
    std::vector<std::uint8_t> payload = MakeKeyFrame(k);
    // MakeKeyFrame must fill exactly the drawn size; a size too small for the key frame's tags
    // throws here, not in the constructor.
    if (payload.size() != static_cast<std::size_t>(k.size)) {
        throw std::invalid_argument("minFrameBytes too small for the key frame's tags");
    }
    return payload;
}

std::vector<std::uint8_t> CaptureBuilder::StampedPayload(
    const ExpectedChunk& chunk, std::uint32_t frameNumber,
    const std::array<std::uint8_t, 16>& stampGuid,
    const std::array<std::uint8_t, 16>& newGuid) const {
    std::vector<std::uint8_t> payload = chunk.payload;
    // Chunks that are not planned frames (index -1), non-key chunks and frames not planned as key
    // frames come back as read.
    if (chunk.index < 0 || !chunk.key || !IsKeyFrame(chunk.index)) {
        return payload;
    }
    const KeyFrameOptions k = KeyFrameOptionsFor(chunk.index);
    const std::size_t guidAt = KeyFrameGuidValueOffset(k);
    if (k.guid) {
        // The GUID is overwritten only when all 16 bytes lie inside the payload, so a truncated
        // frame keeps what it has. A GUID frame never takes the tag-69 path.
        if (guidAt <= payload.size() && payload.size() - guidAt >= 16) {
            std::copy(stampGuid.begin(), stampGuid.end(),
                      payload.begin() + static_cast<std::ptrdiff_t>(guidAt));
        }
        return payload;
    }
    const std::size_t tag69At = KeyFrameTag69Offset(k);
    if (k.tag69 && tag69At <= payload.size() && payload.size() - tag69At >= 8) {
        const std::vector<std::uint8_t> block = InsertedMetadataBlock(newGuid, frameNumber);
        // The block goes in eight bytes after tag69At, past the tag and its word, and the payload
        // grows by the block's length.
        payload.insert(payload.begin() + static_cast<std::ptrdiff_t>(tag69At + 8), block.begin(),
                       block.end());
    }
    return payload;
}

std::uint64_t CaptureBuilder::CumulativeSampleFrames(int frames) const {
    // Audio time tracks video time exactly, so frames / audio duration gives back the rate.
    return static_cast<std::uint64_t>(frames) * kSampleRate * options_.fpsDen / options_.fpsNum;
}

std::uint32_t CaptureBuilder::AudioSampleFramesInBlock(int block) const {
    const int n = options_.framesPerAudioBlock;
    const int first = block * n;
    // The last block stops at frameCount: with 90 frames at 4 per block, block 22 covers frames 88
    // and 89.
    const int last = std::min(first + n, options_.frameCount);
    return static_cast<std::uint32_t>(CumulativeSampleFrames(last) - CumulativeSampleFrames(first));
}

std::uint32_t CaptureBuilder::AudioBlockBytes(int block) const {
    // Three sample frames with audioTailBytes 2 give 3 * 4 + 2 = 14 bytes.
    return AudioSampleFramesInBlock(block) * kBytesPerSampleFrame + options_.audioTailBytes;
}

std::vector<std::uint8_t> CaptureBuilder::AudioPayload(int block) const {
    // A partial frame at the end is the start of one more generated frame.
    const std::uint32_t frames =
        AudioSampleFramesInBlock(block) + (options_.audioTailBytes > 0 ? 1 : 0);
    // start is the absolute sample index, so both tones keep their phase across block boundaries.
    const std::uint64_t start = CumulativeSampleFrames(block * options_.framesPerAudioBlock);
    SplitMix64 rng(Mix(options_.seed, 0x41554449, static_cast<std::uint64_t>(block)));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * kBytesPerSampleFrame);
    constexpr double kTwoPi = 6.283185307179586;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(start + i) / kSampleRate;
        const std::uint64_t noise = rng.Next();
        // Amplitude stays below 0x3000, so no high byte is an id letter and no chunk id can
        // appear inside the samples.
        const auto left = static_cast<std::int16_t>(8000.0 * std::sin(kTwoPi * 440.0 * t) +
                                                    static_cast<int>(noise & 0x3FF) - 512);
        const auto right = static_cast<std::int16_t>(8000.0 * std::sin(kTwoPi * 660.0 * t) +
                                                     static_cast<int>((noise >> 16) & 0x3FF) - 512);
        std::uint8_t* p = out.data() + static_cast<std::size_t>(i) * kBytesPerSampleFrame;
        WriteLE16(p, static_cast<std::uint16_t>(left));
        WriteLE16(p + 2, static_cast<std::uint16_t>(right));
    }
    // Cuts the extra generated frame down to its first audioTailBytes bytes: the 16 bytes of four
    // frames become 14.
    out.resize(AudioBlockBytes(block));
    return out;
}

}  // namespace capture
