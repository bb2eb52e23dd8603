// SPDX-License-Identifier: Apache-2.0
// Synthetic VQRZ + PCM AVI captures, healthy or damaged, with a record of what went in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/TagFrame.h"

namespace capture {

// What the key frames carry besides their size tags.
enum class KeyMetadata {
    None,            // neither a metadata chunk nor tag 69
    Guid,            // a metadata chunk with one GUID item (the same GUID in every key frame)
    GuidAndCounter,  // GUID item plus a UFRM item holding the frame's index
    Tag69,           // no metadata chunk; tag 69 plus one word, where a stamp inserts its block
};

struct CaptureOptions {
    int frameCount = 90;
    int keyInterval =
        15;             // frame i is a key frame when i >= keyOffset and (i - keyOffset) % it == 0
    int keyOffset = 0;  // >0 makes the capture start with other frames
    std::uint16_t width = 1280;
    std::uint16_t height = 720;
    SizeTags sizeTags = SizeTags::Width20Height21;
    std::optional<std::uint16_t> format = 1;
    std::uint16_t keyValue = 2;   // tag 1 value of key frames: 2 or 9
    std::uint8_t sampleKind = 0;  // tag 2 value of key frames
    std::uint32_t fpsNum = 30000;
    std::uint32_t fpsDen = 1001;
    std::int32_t minFrameBytes = 1500;  // each frame's size is drawn from [min, max]
    std::int32_t maxFrameBytes = 6000;
    bool audio = true;
    int framesPerAudioBlock = 1;  // one audio block ahead of every N frames, covering their time
    KeyMetadata keyMetadata = KeyMetadata::Guid;
    std::array<std::uint8_t, 16> guid{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                      0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF1, 0xF2};
    int dbEvery = 0;              // every N-th video chunk is written as "00db" instead of "00dc"
    int junkEvery = 0;            // a JUNK chunk after every N frames
    bool junkHidesFrame = false;  // those JUNK chunks contain a whole fake frame chunk
    bool recLists = false;        // each audio block and its frames wrapped in LIST 'rec '
    bool infoList = false;        // a LIST 'INFO' after hdrl
    bool idx1 = true;
    bool standardIndexes = false;        // ix00 / ix01 chunks at the end of movi
    std::uint32_t moviAlignment = 2048;  // JUNK pads the headers so movi starts on this boundary
    std::uint64_t seed = 1;
    // 0 to 3 bytes of a further, partial sample frame at the end of every audio block, which
    // then is not a whole number of 4-byte sample frames.
    std::uint32_t audioTailBytes = 0;
};

// One chunk the builder planned, at its place in the written file.
struct PlannedChunk {
    enum class Role {
        Video,
        Audio,
        Junk,
        Index,
        List,    // a RIFF or LIST header
        Hidden,  // a whole frame chunk inside a JUNK chunk's data
        Decoy,   // a chunk id inside header, index or garbage bytes: never a chunk of its own
    };
    Role role;
    std::string id;
    std::uint64_t offset = 0;  // of the 8-byte header
    std::uint32_t size = 0;    // declared size as written before damage
    int index = -1;            // frame or audio block number for Video / Audio
    bool key = false;
    std::uint64_t DataOffset() const { return offset + 8; }
};

// A chunk a scan of the damaged file should deliver, with its payload at its declared size.
struct ExpectedChunk {
    int index = -1;  // planned frame / audio block number; -1 for a chunk that is not one
    bool key = false;
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> payload;  // zero-filled past the end of the file
};

// Fixed byte sequences the scanner must reject; for GarbageBefore*.
std::vector<std::uint8_t> DecoyZeroSizeVideo();  // "00dc", size 0, then a key-frame signature
std::vector<std::uint8_t> DecoyBadSignature();   // "00dc", size 100, signature with byte 6 = 1
std::vector<std::uint8_t> DecoyZeroSizeAudio();  // "01wb", size 0
std::vector<std::uint8_t> DecoyListHeaders();    // "LIST....movi", "ix00" headers
std::vector<std::uint8_t> RandomGarbage(std::size_t length, std::uint64_t seed);  // no ids

class CaptureBuilder {
  public:
    explicit CaptureBuilder(CaptureOptions options = {});

    const CaptureOptions& Options() const { return options_; }

    // Structure: extra bytes between chunks, inside movi (they count in its size).
    CaptureBuilder& GarbageBeforeFrame(int frame, std::vector<std::uint8_t> bytes);
    CaptureBuilder& GarbageAtMoviEnd(std::vector<std::uint8_t> bytes);
    CaptureBuilder& UnfinalisedSizes();  // RIFF and LIST sizes left 0
    CaptureBuilder& DropIndex();         // no idx1 (and no index flag in avih)

    // Damage applied to the written bytes, in call order.
    CaptureBuilder& TruncateAt(std::uint64_t length);
    CaptureBuilder& TruncateInFrame(int frame, std::uint32_t payloadBytesKept);
    CaptureBuilder& ZeroRange(std::uint64_t offset, std::uint64_t length);
    CaptureBuilder& ZeroHeaders();  // everything before LIST movi
    CaptureBuilder& ZeroHdrl();     // the LIST hdrl chunk only
    CaptureBuilder& Patch(std::uint64_t offset, std::vector<std::uint8_t> bytes);
    CaptureBuilder& CorruptFrameSize(int frame, std::uint32_t size);
    CaptureBuilder& CorruptAudioSize(int block, std::uint32_t size);
    CaptureBuilder& CorruptChunkSize(const PlannedChunk& chunk, std::uint32_t size);
    // The size that makes the chunk's data end exactly where the file (as damaged so far) ends.
    std::uint32_t SizeToTheEnd(const PlannedChunk& chunk);

    // Layout: planned on first use; structure can no longer change after that.
    const std::vector<PlannedChunk>& Chunks();
    const PlannedChunk& Frame(int frame);
    const PlannedChunk& AudioBlock(int block);
    // The nth planned chunk with this id in file order, lists and indexes included, decoys not.
    const PlannedChunk& Planted(const std::string& id, int nth = 0);
    std::uint64_t HdrlOffset();
    std::uint64_t MoviOffset();  // of the "LIST" header of movi
    std::uint64_t FullSize();    // before truncation
    std::uint64_t FileSize();    // as written

    // Output.
    std::vector<std::uint8_t> Build();
    void WriteTo(const std::filesystem::path& path);
    // Damaged file bytes [offset, offset+length), cut at the end of the file.
    std::vector<std::uint8_t> ReadBytes(std::uint64_t offset, std::uint64_t length);

    // What went in, in file order.
    int FrameCount() const { return options_.frameCount; }
    int AudioBlockCount() const;
    bool IsKeyFrame(int frame) const;
    std::vector<std::uint8_t> VideoPayload(int frame) const;
    std::vector<std::uint8_t> AudioPayload(int block) const;
    std::uint32_t AudioSampleFramesInBlock(int block) const;  // whole sample frames only
    // The block's size: its whole sample frames and the partial frame of audioTailBytes.
    std::uint32_t AudioBlockBytes(int block) const;
    KeyFrameOptions KeyFrameOptionsFor(int frame) const;

    // A delivered key frame after the GUID stamp of a repair: a planned frame's GUID item set
    // to stampGuid, or, for tag-69 frames, the 40-byte block with newGuid and frameNumber
    // inserted one word after tag 69. frameNumber is the frame's position in ExpectedVideo().
    // Other chunks come back unchanged.
    std::vector<std::uint8_t> StampedPayload(const ExpectedChunk& chunk, std::uint32_t frameNumber,
                                             const std::array<std::uint8_t, 16>& stampGuid,
                                             const std::array<std::uint8_t, 16>& newGuid) const;

    // What a repair should take from the damaged file, from what was planted and what the damage
    // left of it: every planted frame and sound block whose id (and a frame's opening words)
    // survived, at its size as damaged, in file order; a planted frame chunk hidden in a JUNK
    // chunk whose header was destroyed; nothing from garbage or decoys. Key frames are as in
    // the file, before any GUID stamp.
    std::vector<ExpectedChunk> ExpectedVideo(bool withPayloads = true);
    std::vector<ExpectedChunk> ExpectedAudio(bool withPayloads = true);
    // Sum over the expected audio chunks of size / 4: the sample frames a scan counts.
    double ExpectedAudioSampleFrames();
    // True when those expectations are everything planted, byte for byte and nothing more:
    // what a repair of damage that witnesses vouch for must keep.
    bool ExpectsEveryPlantedChunk();

  private:
    // A stretch of the file: fixed bytes, zeros, or a payload generated on demand.
    struct Piece {
        enum class Kind { Static, Zeros, Video, Audio };
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        Kind kind = Kind::Static;
        int index = -1;
        std::vector<std::uint8_t> bytes;
    };
    struct Damage {
        enum class Kind { Truncate, Zero, Patch };
        Kind kind;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        std::vector<std::uint8_t> bytes;
    };
    // What the damage left of one planned chunk.
    struct Survival {
        bool found = false;      // its id, and a frame's opening words, as planted and testable
        bool idIntact = false;   // its four id bytes as planted
        std::uint32_t size = 0;  // its size field as damaged
    };
    class Layout;  // the pieces and chunks being laid out, in file order

    // Layout (CaptureLayout.cpp).
    void Plan();
    void RequireUnplanned() const;
    void PlanHeaders(Layout& layout);
    void PlanMovi(Layout& layout);
    void PlanIdx1(Layout& layout);
    void RecordDecoys();

    // Damage and what it destroyed (CaptureDamage.cpp).
    void ApplyDamage(std::uint64_t offset, std::vector<std::uint8_t>& bytes) const;
    std::vector<Survival> Survivals();
    // The size a scan takes a found chunk at: its size as damaged, the bytes up to the next
    // real chunk when that size swallows real chunks, or nothing.
    std::optional<std::uint32_t> TakenSize(std::size_t chunk,
                                           const std::vector<Survival>& survivals);
    std::optional<std::uint64_t> ChainStartIn(std::uint64_t from, std::uint64_t to,
                                              const std::vector<Survival>& survivals,
                                              const PlannedChunk& swallower);
    bool HeaderStandsAt(std::uint64_t offset, std::uint64_t fileSize,
                        const std::vector<Survival>& survivals) const;
    // Witnesses of a planted media chunk whose header was damaged (CaptureWitnesses.cpp).
    bool Untouched(std::uint64_t offset, std::uint64_t length);
    bool EndsWhereTheFileGoesOn(const PlannedChunk& c, const std::vector<Survival>& survivals);
    bool IndexVouchesFor(const PlannedChunk& c);
    bool IndexVouches(const PlannedChunk& c, const std::vector<Survival>& survivals);
    const PlannedChunk* PlannedAt(std::uint64_t offset) const;
    bool IdxChainsOn(const PlannedChunk& c, const std::vector<Survival>& survivals, int inARow);
    bool OpeningIntact(const PlannedChunk& c);
    std::set<std::uint64_t> ChainPointsAfter(std::uint64_t end, bool odd,
                                             const std::vector<Survival>& survivals);
    bool NeighboursVouchForId(const PlannedChunk& c);
    bool ChainRestoresSize(std::size_t chunk, const std::vector<Survival>& survivals);
    std::vector<ExpectedChunk> Expected(PlannedChunk::Role role, bool withPayloads);

    // File writing (CaptureFile.cpp).
    std::vector<std::uint8_t> PieceBytes(const Piece& piece) const;
    std::vector<std::uint8_t> PlantedBytes(std::uint64_t offset, std::uint64_t length) const;
    template <typename Sink>
    void Emit(Sink&& sink);

    // Content (CaptureBuilder.cpp).
    std::int32_t FrameSize(int frame) const;
    std::uint64_t CumulativeSampleFrames(int frames) const;

    CaptureOptions options_;
    std::vector<std::pair<int, std::vector<std::uint8_t>>> garbage_;  // frame -1 = movi end
    bool unfinalised_ = false;
    std::vector<Damage> damage_;
    std::vector<Piece> pieces_;
    std::vector<PlannedChunk> chunks_;
    std::vector<std::size_t> frameChunk_;
    std::vector<std::size_t> audioChunk_;
    std::uint64_t hdrlOffset_ = 0;
    std::uint64_t hdrlSize_ = 0;
    std::uint64_t moviOffset_ = 0;
    std::uint64_t fullSize_ = 0;
    bool planned_ = false;
};

// A capture made from base options, an edit of them and damage, each edit optional: how the
// tables of cases describe theirs.
CaptureBuilder ShapedCapture(CaptureOptions options,
                             const std::function<void(CaptureOptions&)>& shape,
                             const std::function<void(CaptureBuilder&)>& damage);

}  // namespace capture
