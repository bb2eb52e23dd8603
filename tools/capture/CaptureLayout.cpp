// SPDX-License-Identifier: Apache-2.0
// Where everything of a capture goes: headers, the movi list with its frames, sound blocks,
// JUNK and garbage, the indexes, and the chunk ids that land inside those bytes.
#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "capture/CaptureFormat.h"
#include "platform/win/ByteOrder.h"

namespace capture {

namespace {

// idx1 entry flag marking a keyframe.
constexpr std::uint32_t kAviifKeyframe = 0x10;
// avih flags: the file has an idx1 index, and its streams are interleaved.
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;

// The ids a raw chunk scan acts on; any of them inside written bytes is a decoy to record.
constexpr const char* kScannedIds[] = {"00dc", "00db", "01wb", "JUNK", "idx1", "ix01"};

using Entries = std::vector<std::pair<std::uint64_t, std::uint32_t>>;  // data offset, size

std::vector<std::uint8_t> MainHeader(const CaptureOptions& o, std::uint32_t maxFrame,
                                     std::uint32_t maxAudio) {
    ByteWriter avih;
    // Microseconds per frame. For example, with fpsNum 30000 and fpsDen 1001, this gives 1000000 *
    // 1001 / 30000 = 33366.
    avih.U32(static_cast<std::uint32_t>(1000000ull * o.fpsDen / o.fpsNum));  // microseconds
    // The largest frame times the frame rate, plus 192000 when there is sound, which is 48000
    // sample frames of 4 bytes each.
    avih.U32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(maxFrame) * o.fpsNum / o.fpsDen +
                                        (o.audio ? 192000 : 0)));  // max bytes per second
    avih.U32(0);                                                   // padding granularity
    avih.U32((o.idx1 ? kAvifHasIndex : 0) | kAvifIsInterleaved);
    avih.U32(static_cast<std::uint32_t>(o.frameCount));  // total frames
    avih.U32(0);                                         // initial frames
    avih.U32(o.audio ? 2 : 1);                           // streams
    // Plus 8 for the chunk header that precedes the largest payload.
    avih.U32(std::max(maxFrame, maxAudio) + 8);          // suggested buffer size
    avih.U32(o.width).U32(o.height);
    for (int i = 0; i < 4; ++i) {
        avih.U32(0);  // reserved
    }
    return avih.Data();
}

std::vector<std::uint8_t> VideoStreamList(const CaptureOptions& o, std::uint32_t maxFrame) {
    ByteWriter strh;
    // The stream type followed by the handler fourcc.
    strh.Id("vids").Id("VQRZ");
    strh.U32(0);                                         // flags
    strh.U16(0).U16(0);                                  // priority, language
    strh.U32(0);                                         // initial frames
    // Scale then rate, so rate / scale is the frame rate.
    strh.U32(o.fpsDen).U32(o.fpsNum);                    // scale, rate
    strh.U32(0);                                         // start
    strh.U32(static_cast<std::uint32_t>(o.frameCount));  // length
    strh.U32(maxFrame);                                  // suggested buffer size
    strh.U32(0xFFFFFFFF);                                // quality
    strh.U32(0);                                         // sample size
    strh.U16(0).U16(0).U16(o.width).U16(o.height);       // frame rectangle

    ByteWriter strf;  // BITMAPINFOHEADER
    // BITMAPINFOHEADER is 40 bytes. The image size below assumes 3 bytes per pixel, matching the
    // 24-bit count.
    strf.U32(40).U32(o.width).U32(o.height);
    strf.U16(1).U16(24);  // planes, bit count
    strf.Id("VQRZ");
    strf.U32(static_cast<std::uint32_t>(o.width) * o.height * 3);  // image size
    for (int i = 0; i < 4; ++i) {
        strf.U32(0);  // resolution and palette
    }
    ByteWriter strl;
    strl.Chunk("strh", strh.Data()).Chunk("strf", strf.Data());
    return ByteWriter().List("strl", strl.Data()).Data();
}

std::vector<std::uint8_t> AudioStreamList(std::uint64_t totalSampleFrames, std::uint32_t maxAudio) {
    ByteWriter strh;
    strh.Id("auds");
    strh.U32(0);                                              // handler
    strh.U32(0);                                              // flags
    strh.U16(0).U16(0);                                       // priority, language
    strh.U32(0);                                              // initial frames
    // With scale 4 and rate 192000, one stream unit is one 4-byte sample frame, so the length
    // below counts sample frames.
    strh.U32(kBytesPerSampleFrame);                           // scale
    strh.U32(kSampleRate * kBytesPerSampleFrame);             // rate
    strh.U32(0);                                              // start
    strh.U32(static_cast<std::uint32_t>(totalSampleFrames));  // length
    strh.U32(maxAudio);                                       // suggested buffer size
    strh.U32(0xFFFFFFFF);                                     // quality
    strh.U32(kBytesPerSampleFrame);                           // sample size
    for (int i = 0; i < 4; ++i) {
        strh.U16(0);  // frame rectangle
    }
    ByteWriter strf;  // WAVEFORMATEX, PCM
    // PCM format tag 1 with 2 channels, followed by block align 4, 16 bits per sample and no extra
    // format bytes.
    strf.U16(1).U16(2).U32(kSampleRate).U32(kSampleRate * kBytesPerSampleFrame);
    strf.U16(kBytesPerSampleFrame).U16(16).U16(0);
    ByteWriter strl;
    strl.Chunk("strh", strh.Data()).Chunk("strf", strf.Data());
    return ByteWriter().List("strl", strl.Data()).Data();
}

std::vector<std::uint8_t> InfoList() {
    const std::string software = "vorlin test capture";
    // The ISFT string is stored with its terminating null.
    std::vector<std::uint8_t> isft(software.begin(), software.end());
    isft.push_back(0);
    return ByteWriter().List("INFO", ByteWriter().Chunk("ISFT", isft).Data()).Data();
}

}  // namespace

// Appends pieces and planned chunks at the running file position.
class CaptureBuilder::Layout {
  public:
    // Holds references to the builder's vectors. pos_ starts at 0, so recorded offsets are file
    // offsets only when a fresh Layout begins at the start of the file.
    Layout(std::vector<Piece>& pieces, std::vector<PlannedChunk>& chunks)
        : pieces_(pieces), chunks_(chunks) {}

    std::uint64_t Position() const { return pos_; }

    // Returns the piece's index so a caller can patch its bytes later, as SetListSize does.
    std::size_t Static(std::vector<std::uint8_t> bytes) {
        Piece piece;
        piece.offset = pos_;
        piece.length = bytes.size();
        piece.bytes = std::move(bytes);
        pos_ += piece.length;
        pieces_.push_back(std::move(piece));
        return pieces_.size() - 1;
    }
    // Stores no bytes; PieceBytes makes them on demand from kind and index.
    void Generated(Piece::Kind kind, int index, std::uint64_t length) {
        Piece piece;
        piece.offset = pos_;
        piece.length = length;
        piece.kind = kind;
        piece.index = index;
        pos_ += length;
        pieces_.push_back(std::move(piece));
    }
    // A planned chunk whose header starts here.
    void Plan(PlannedChunk::Role role, const char* id, std::uint32_t size, int index = -1,
              bool key = false) {
        // Records pos_ before anything is appended, so Plan must come before the Static call that
        // writes the header.
        chunks_.push_back(PlannedChunk{role, id, pos_, size, index, key});
    }
    // A RIFF or LIST header whose size is filled in later.
    std::size_t ListHeader(const char* id, const char* type) {
        // List sizes are planned as 0.
        Plan(PlannedChunk::Role::List, id, 0);
        return Static(ByteWriter().Id(id).U32(0).Id(type).Data());
    }
    void SetListSize(std::size_t piece, std::uint64_t end) {
        // The size field sits at bytes 4 to 7 and counts everything after it. For example, a list
        // at 12 ending at 212 gets 192.
        WriteLE32(pieces_[piece].bytes.data() + 4,
                  static_cast<std::uint32_t>(end - pieces_[piece].offset - 8));
    }
    // A chunk of generated payload, and its pad byte.
    void GeneratedChunk(PlannedChunk::Role role, const char* id, Piece::Kind kind, int index,
                        std::uint32_t size, bool key) {
        Plan(role, id, size, index, key);
        Static(ByteWriter().ChunkHeader(id, size).Data());
        Generated(kind, index, size);
        // An odd-sized payload is followed by a pad byte that its size field does not count.
        if (size % 2 != 0) {
            Static({0});
        }
    }

  private:
    std::vector<Piece>& pieces_;
    std::vector<PlannedChunk>& chunks_;
    std::uint64_t pos_ = 0;
};

void CaptureBuilder::RequireUnplanned() const {
    // Once planned_ is set, pieces_ and chunks_ are fixed and no longer match any later structure
    // change.
    if (planned_) {
        throw std::logic_error("capture structure must be set before its layout is used");
    }
}

void CaptureBuilder::Plan() {
    // Plan appends to pieces_ and chunks_ without clearing them, so this guard keeps it from
    // running twice.
    if (planned_) {
        return;
    }
    Layout layout(pieces_, chunks_);
    const std::size_t riff = layout.ListHeader("RIFF", "AVI ");
    PlanHeaders(layout);
    PlanMovi(layout);
    // PlanIdx1 reads the video and audio chunks and moviOffset_ left by PlanMovi, so it must
    // follow it.
    if (options_.idx1) {
        PlanIdx1(layout);
    }
    fullSize_ = layout.Position();
    // When unfinalised_ is set, the RIFF size stays 0.
    if (!unfinalised_) {
        layout.SetListSize(riff, fullSize_);
    }
    // Runs last because it scans every static byte that has been written.
    RecordDecoys();
    planned_ = true;
}

// hdrl, the optional INFO list, and the JUNK that puts movi on its boundary.
void CaptureBuilder::PlanHeaders(Layout& layout) {
    const CaptureOptions& o = options_;
    // The largest frame and sound block feed the buffer-size and data-rate fields of the headers.
    std::uint32_t maxFrame = 0;
    for (int i = 0; i < o.frameCount; ++i) {
        maxFrame = std::max(maxFrame, static_cast<std::uint32_t>(FrameSize(i)));
    }
    std::uint32_t maxAudio = 0;
    for (int b = 0; b < AudioBlockCount(); ++b) {
        maxAudio = std::max(maxAudio, AudioBlockBytes(b));
    }
    ByteWriter hdrl;
    hdrl.Chunk("avih", MainHeader(o, maxFrame, maxAudio));
    hdrl.Append(VideoStreamList(o, maxFrame));
    if (o.audio) {
        hdrl.Append(AudioStreamList(CumulativeSampleFrames(o.frameCount), maxAudio));
    }
    hdrlOffset_ = layout.Position();
    // The planned size is the hdrl contents plus 4 for the "hdrl" type fourcc.
    layout.Plan(PlannedChunk::Role::List, "LIST", static_cast<std::uint32_t>(hdrl.Size() + 4));
    std::vector<std::uint8_t> hdrlBytes = ByteWriter().List("hdrl", hdrl.Data()).Data();
    hdrlSize_ = hdrlBytes.size();
    layout.Static(std::move(hdrlBytes));

    if (o.infoList) {
        std::vector<std::uint8_t> info = InfoList();
        // InfoList includes its own 8-byte header, which the size excludes.
        layout.Plan(PlannedChunk::Role::List, "LIST", static_cast<std::uint32_t>(info.size() - 8));
        layout.Static(std::move(info));
    }

    // Padding so that movi starts on the alignment boundary, as recorders do.
    if (o.moviAlignment > 0) {
        const std::uint64_t after = layout.Position() + 8;
        // JUNK's data begins at after, and pad bytes follow, so movi starts on the boundary. For
        // example, at position 2000 with alignment 2048, after is 2008, pad is 40, and movi begins
        // at 2048. A zero pad still writes an empty JUNK chunk, and an odd pad gets no pad byte.
        const std::uint64_t pad = (o.moviAlignment - after % o.moviAlignment) % o.moviAlignment;
        layout.Plan(PlannedChunk::Role::Junk, "JUNK", static_cast<std::uint32_t>(pad));
        layout.Static(ByteWriter().ChunkHeader("JUNK", static_cast<std::uint32_t>(pad)).Data());
        layout.Generated(Piece::Kind::Zeros, -1, pad);
    }
}

// The movi list: per group, its sound block then its frames, with garbage and JUNK between
// them, then the garbage at its end and the standard indexes.
void CaptureBuilder::PlanMovi(Layout& layout) {
    const CaptureOptions& o = options_;
    // The offset of movi's LIST header, which serves as the base for the standard indexes.
    moviOffset_ = layout.Position();
    const std::size_t movi = layout.ListHeader("LIST", "movi");

    // Inserts every garbage_ entry keyed to this frame, in stored order; key -1 places garbage
    // after the last group. Garbage is not planned as a chunk, so RecordDecoys catches any scanned
    // ids inside it.
    auto garbageBefore = [&](int frame) {
        for (auto& [at, bytes] : garbage_) {
            if (at == frame) {
                layout.Static(bytes);
            }
        }
    };

    Entries videoIndex;
    Entries audioIndex;
    // Ceiling division. For example, 10 frames at 4 per block give 3 groups: frames 0 to 3, 4 to
    // 7, and 8 to 9.
    const int groups = (o.frameCount + o.framesPerAudioBlock - 1) / o.framesPerAudioBlock;
    int videoChunkNumber = 0;
    for (int g = 0; g < groups; ++g) {
        std::size_t rec = 0;
        if (o.recLists) {
            rec = layout.ListHeader("LIST", "rec ");
        }
        if (o.audio) {
            const std::uint32_t size = AudioBlockBytes(g);
            // Index entries point at the payload, 8 bytes past the chunk header.
            audioIndex.emplace_back(layout.Position() + 8, size);
            layout.GeneratedChunk(PlannedChunk::Role::Audio, "01wb", Piece::Kind::Audio, g, size,
                                  false);
        }
        const int first = g * o.framesPerAudioBlock;
        const int last = std::min(first + o.framesPerAudioBlock, o.frameCount);
        for (int i = first; i < last; ++i) {
            garbageBefore(i);
            const auto size = static_cast<std::uint32_t>(FrameSize(i));
            ++videoChunkNumber;
            // The count starts at 1 and runs across all groups. With dbEvery 3, video chunks 3, 6
            // and 9 are written as "00db".
            const char* id = (o.dbEvery > 0 && videoChunkNumber % o.dbEvery == 0) ? "00db" : "00dc";
            videoIndex.emplace_back(layout.Position() + 8, size);
            layout.GeneratedChunk(PlannedChunk::Role::Video, id, Piece::Kind::Video, i, size,
                                  IsKeyFrame(i));
            // Counted by frame index. With junkEvery 5, JUNK follows frames 4, 9 and so on.
            if (o.junkEvery > 0 && (i + 1) % o.junkEvery == 0) {
                // The default content is 24 zero bytes. With junkHidesFrame, it is instead a full
                // 00dc chunk: an 8-byte header plus a 32-byte frame, 40 bytes in all.
                std::vector<std::uint8_t> content(24, 0);
                if (o.junkHidesFrame) {
                    content = ByteWriter()
                                  .ChunkHeader("00dc", 32)
                                  .Append(MakeOtherFrame(32, static_cast<std::uint64_t>(i)))
                                  .Data();
                }
                const auto junkSize = static_cast<std::uint32_t>(content.size());
                layout.Plan(PlannedChunk::Role::Junk, "JUNK", junkSize);
                // The JUNK payload starts with the hidden 00dc header, so that chunk is recorded
                // at this offset.
                const std::uint64_t junkData = layout.Position() + 8;
                layout.Static(ByteWriter().Chunk("JUNK", content).Data());
                if (o.junkHidesFrame) {
                    // Pushed straight into chunks_ after the JUNK piece. chunks_ stays out of
                    // offset order until RecordDecoys sorts it.
                    chunks_.push_back(
                        PlannedChunk{PlannedChunk::Role::Hidden, "00dc", junkData, 32, -1, false});
                }
            }
        }
        // Each rec list is sized only after all its group's chunks are appended.
        if (o.recLists && !unfinalised_) {
            layout.SetListSize(rec, layout.Position());
        }
    }
    garbageBefore(-1);

    if (o.standardIndexes) {
        auto standardIndex = [&](const char* ixId, const char* chunkId, const Entries& entries,
                                 bool video) {
            const std::uint64_t base = moviOffset_;
            ByteWriter w;
            w.U16(2).U8(0).U8(1);  // longs per entry, index subtype, index type
            w.U32(static_cast<std::uint32_t>(entries.size()));
            w.Id(chunkId);
            // The 64-bit base is split into low and high halves. Entry offsets below are relative
            // to it.
            w.U32(static_cast<std::uint32_t>(base)).U32(static_cast<std::uint32_t>(base >> 32));
            w.U32(0);  // reserved
            for (std::size_t e = 0; e < entries.size(); ++e) {
                w.U32(static_cast<std::uint32_t>(entries[e].first - base));
                // Entry e is frame e because videoIndex holds one entry per frame in order.
                // Non-key frames set bit 31 of the size.
                const bool delta = video && !IsKeyFrame(static_cast<int>(e));
                w.U32(entries[e].second | (delta ? 0x80000000u : 0));
            }
            layout.Plan(PlannedChunk::Role::Index, ixId, static_cast<std::uint32_t>(w.Size()));
            layout.Static(ByteWriter().Chunk(ixId, w.Data()).Data());
        };
        // ix00 names "00dc" as its chunk id even when some frames are written as "00db".
        standardIndex("ix00", "00dc", videoIndex, true);
        if (o.audio) {
            standardIndex("ix01", "01wb", audioIndex, false);
        }
    }

    // Patched after the indexes, so movi's size covers them.
    if (!unfinalised_) {
        layout.SetListSize(movi, layout.Position());
    }
}

void CaptureBuilder::PlanIdx1(Layout& layout) {
    ByteWriter w;
    // idx1 offsets are relative to the "movi" type fourcc. For example, with movi at 2048 and the
    // first chunk at 2060, the entry is 4.
    const std::uint64_t base = moviOffset_ + 8;
    for (const PlannedChunk& c : chunks_) {
        // Only video and audio chunks get idx1 entries, so Hidden, JUNK, list and index chunks are
        // skipped.
        if (c.role != PlannedChunk::Role::Video && c.role != PlannedChunk::Role::Audio) {
            continue;
        }
        w.Id(c.id.c_str());
        // Audio entries always carry the keyframe flag, while video entries carry it only for key
        // frames.
        w.U32((c.role == PlannedChunk::Role::Audio || c.key) ? kAviifKeyframe : 0);
        w.U32(static_cast<std::uint32_t>(c.offset - base));
        w.U32(c.size);
    }
    layout.Plan(PlannedChunk::Role::Index, "idx1", static_cast<std::uint32_t>(w.Size()));
    layout.Static(ByteWriter().Chunk("idx1", w.Data()).Data());
}

// Ids that appear inside written header, index or garbage bytes are decoys: a scan sees them
// too, and the tests judge them.
void CaptureBuilder::RecordDecoys() {
    // Scans each static piece of at least 4 bytes, at every byte position, for each scanned id.
    // Generated payloads are not scanned.
    std::vector<PlannedChunk> decoys;
    std::set<std::uint64_t> known;
    for (const PlannedChunk& c : chunks_) {
        known.insert(c.offset);
    }
    for (const Piece& piece : pieces_) {
        if (piece.kind != Piece::Kind::Static || piece.bytes.size() < 4) {
            continue;
        }
        for (std::size_t at = 0; at + 4 <= piece.bytes.size(); ++at) {
            for (const char* id : kScannedIds) {
                if (std::memcmp(piece.bytes.data() + at, id, 4) != 0) {
                    continue;
                }
                const std::uint64_t offset = piece.offset + at;
                // A match at a planned chunk's offset is that chunk itself and is not counted as a
                // decoy.
                if (known.count(offset) == 0) {
                    const std::uint32_t size =
                        at + 8 <= piece.bytes.size() ? ReadLE32(piece.bytes.data() + at + 4) : 0;
                    decoys.push_back(
                        PlannedChunk{PlannedChunk::Role::Decoy, id, offset, size, -1, false});
                }
            }
        }
    }
    chunks_.insert(chunks_.end(), decoys.begin(), decoys.end());
    // Stable sorting keeps planned order for chunks that share an offset.
    std::stable_sort(
        chunks_.begin(), chunks_.end(),
        [](const PlannedChunk& a, const PlannedChunk& b) { return a.offset < b.offset; });
    // Built after the sort because sorting moves entries. Each frame and sound block maps to its
    // chunk's position in chunks_, defaulting to 0 when no chunk is found.
    frameChunk_.assign(static_cast<std::size_t>(options_.frameCount), 0);
    audioChunk_.assign(static_cast<std::size_t>(AudioBlockCount()), 0);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        if (chunks_[c].role == PlannedChunk::Role::Video) {
            frameChunk_[static_cast<std::size_t>(chunks_[c].index)] = c;
        } else if (chunks_[c].role == PlannedChunk::Role::Audio) {
            audioChunk_[static_cast<std::size_t>(chunks_[c].index)] = c;
        }
    }
}

}  // namespace capture
