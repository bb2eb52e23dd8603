// SPDX-License-Identifier: Apache-2.0
// Damage to a written capture, what it destroyed of the planted chunks, and so what a repair
// must still find: the expectations come from the plan, never from reading the damaged bytes
// the way a scan does.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "platform/win/ByteOrder.h"

namespace capture {

namespace {

// A scan reads one full window before it tests anything, so a shorter file gives nothing.
constexpr std::uint64_t kFirstWindow = 4096;
// A chunk is told by its 8-byte header and its payload's first 8 bytes; the file's last 16
// bytes are never tested, so those 16 bytes and one more must be in the file.
constexpr std::uint64_t kTestedBytes = 16;
// Promised limits for a damaged size: a frame or sound block above 256 MiB, or one that
// leaves more than 16 MiB missing past the end of the file, is not believed.
constexpr std::uint32_t kMaxMediaSize = 256u << 20;
constexpr std::uint64_t kMaxMissing = std::uint64_t{16} << 20;
// Payload sizes beyond this are not materialised by the expectation helpers.
constexpr std::uint64_t kMaxExpectedPayload = 256ull << 20;

bool IsMedia(const PlannedChunk& c) {
    return c.role == PlannedChunk::Role::Video || c.role == PlannedChunk::Role::Audio ||
           c.role == PlannedChunk::Role::Hidden;
}

bool IsFrame(const PlannedChunk& c) {
    return c.role == PlannedChunk::Role::Video || c.role == PlannedChunk::Role::Hidden;
}

// Planned chunks a scan takes when intact: media, JUNK, and the two indexes it jumps over
// (ix00 is not one of them: its entries are searched like any other bytes).
bool Taken(const PlannedChunk& c) {
    return IsMedia(c) || c.role == PlannedChunk::Role::Junk ||
           (c.role == PlannedChunk::Role::Index && (c.id == "idx1" || c.id == "ix01"));
}

}  // namespace

CaptureBuilder& CaptureBuilder::TruncateAt(std::uint64_t length) {
    damage_.push_back(Damage{Damage::Kind::Truncate, length, 0, {}});
    return *this;
}

CaptureBuilder& CaptureBuilder::TruncateInFrame(int frame, std::uint32_t payloadBytesKept) {
    return TruncateAt(Frame(frame).DataOffset() + payloadBytesKept);
}

CaptureBuilder& CaptureBuilder::ZeroRange(std::uint64_t offset, std::uint64_t length) {
    damage_.push_back(Damage{Damage::Kind::Zero, offset, length, {}});
    return *this;
}

CaptureBuilder& CaptureBuilder::ZeroHeaders() {
    return ZeroRange(0, MoviOffset());
}

CaptureBuilder& CaptureBuilder::ZeroHdrl() {
    Plan();
    return ZeroRange(hdrlOffset_, hdrlSize_);
}

CaptureBuilder& CaptureBuilder::Patch(std::uint64_t offset, std::vector<std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    damage_.push_back(Damage{Damage::Kind::Patch, offset, length, std::move(bytes)});
    return *this;
}

CaptureBuilder& CaptureBuilder::CorruptFrameSize(int frame, std::uint32_t size) {
    return CorruptChunkSize(Frame(frame), size);
}

CaptureBuilder& CaptureBuilder::CorruptAudioSize(int block, std::uint32_t size) {
    return CorruptChunkSize(AudioBlock(block), size);
}

CaptureBuilder& CaptureBuilder::CorruptChunkSize(const PlannedChunk& chunk, std::uint32_t size) {
    return Patch(chunk.offset + 4, Le32(size));
}

std::uint32_t CaptureBuilder::SizeToTheEnd(const PlannedChunk& chunk) {
    return static_cast<std::uint32_t>(FileSize() - chunk.DataOffset());
}

std::uint64_t CaptureBuilder::FileSize() {
    Plan();
    std::uint64_t size = fullSize_;
    for (const Damage& d : damage_) {
        if (d.kind == Damage::Kind::Truncate) {
            size = std::min(size, d.offset);
        }
    }
    return size;
}

void CaptureBuilder::ApplyDamage(std::uint64_t offset, std::vector<std::uint8_t>& bytes) const {
    const std::uint64_t end = offset + bytes.size();
    for (const Damage& d : damage_) {
        if (d.kind == Damage::Kind::Truncate) {
            continue;
        }
        // Overlap of [d.offset, d.offset + d.length) with [offset, end), without overflow.
        const std::uint64_t from = std::max(d.offset, offset);
        const std::uint64_t dEnd =
            d.length > UINT64_MAX - d.offset ? UINT64_MAX : d.offset + d.length;
        const std::uint64_t to = std::min(dEnd, end);
        if (from >= to) {
            continue;
        }
        for (std::uint64_t at = from; at < to; ++at) {
            bytes[at - offset] = d.kind == Damage::Kind::Zero ? 0 : d.bytes[at - d.offset];
        }
    }
}

// Each planned chunk against what the builder put there: its id overwritten or not, a frame's
// opening words overwritten or not, cut off before it can be told, and its size as damaged.
std::vector<CaptureBuilder::Survival> CaptureBuilder::Survivals() {
    const std::uint64_t fileSize = FileSize();
    std::vector<Survival> out(chunks_.size());
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const PlannedChunk& c = chunks_[i];
        Survival& s = out[i];
        if (c.offset + 4 > fileSize) {
            continue;
        }
        s.idIntact = ReadBytes(c.offset, 4) == PlantedBytes(c.offset, 4);
        if (!Taken(c) || c.offset + kTestedBytes >= fileSize) {
            continue;
        }
        s.size = ReadLE32(ReadBytes(c.offset + 4, 4).data());
        const bool opening =
            !IsFrame(c) || ReadBytes(c.DataOffset(), 8) == PlantedBytes(c.DataOffset(), 8);
        // A zero size names no data: no chunk. Any other size makes a header a scan judges.
        const bool sizeUsable = !IsMedia(c) || s.size != 0;
        s.found = s.idIntact && opening && sizeUsable;
    }
    return out;
}

// Where an intact file has a header the scan would take: a found chunk, or a RIFF or LIST
// header or an index whose id survived, with the 16 bytes a scan reads there inside the file.
bool CaptureBuilder::HeaderStandsAt(std::uint64_t offset, std::uint64_t fileSize,
                                    const std::vector<Survival>& survivals) const {
    for (std::size_t j = 0; j < chunks_.size(); ++j) {
        const PlannedChunk& c = chunks_[j];
        const bool listOrIndex =
            c.role == PlannedChunk::Role::List || c.role == PlannedChunk::Role::Index;
        if (c.offset == offset && (survivals[j].found || (listOrIndex && survivals[j].idIntact &&
                                                          c.offset + kTestedBytes <= fileSize)))
            return true;
    }
    return false;
}

// The first found chunk in [from, to) followed, where its data ends (behind the pad byte of an
// odd size), by a header or by the end of the file: real chunks that a damaged size reaching
// over them would swallow. A frame the builder hid inside the swallowing JUNK chunk is that
// chunk's own content.
std::optional<std::uint64_t> CaptureBuilder::ChainStartIn(std::uint64_t from, std::uint64_t to,
                                                          const std::vector<Survival>& survivals,
                                                          const PlannedChunk& swallower) {
    const std::uint64_t fileSize = FileSize();
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const PlannedChunk& first = chunks_[i];
        if (first.offset < from || first.offset >= to || !survivals[i].found) {
            continue;
        }
        const bool hidden = first.role == PlannedChunk::Role::Hidden &&
                            first.offset >= swallower.DataOffset() &&
                            first.offset < swallower.DataOffset() + swallower.size;
        if (hidden) {
            continue;
        }
        const std::uint32_t size = survivals[i].size;
        const std::uint64_t next = first.DataOffset() + size;
        const bool padded = (size & 1u) != 0;
        if (next == fileSize || (padded && next + 1 == fileSize) ||
            HeaderStandsAt(next, fileSize, survivals) ||
            (padded && HeaderStandsAt(next + 1, fileSize, survivals))) {
            return first.offset;
        }
    }
    return std::nullopt;
}

// The size a found chunk is taken at. A planted size is the truth, and a shrunk one only gives
// up the chunk's own bytes. A grown size is believed, wherever it ends, only when it swallows
// no real chunks; when it does, the chunk's own data ends where they begin, and a frame or
// sound block is kept up to there.
std::optional<std::uint32_t> CaptureBuilder::TakenSize(std::size_t chunk,
                                                       const std::vector<Survival>& survivals) {
    const PlannedChunk& c = chunks_[chunk];
    const std::uint32_t size = survivals[chunk].size;
    const std::uint64_t fileSize = FileSize();
    const std::uint64_t end = c.DataOffset() + size;
    const bool missingTooMuch = IsMedia(c) && end > fileSize && end - fileSize > kMaxMissing;
    if (size <= c.size) {
        return missingTooMuch ? std::nullopt : std::optional<std::uint32_t>(size);
    }
    if (const std::optional<std::uint64_t> chain =
            ChainStartIn(c.DataOffset(), std::min(end, fileSize), survivals, c)) {
        const std::uint64_t kept = *chain - c.DataOffset();
        if (IsMedia(c) && kept > 0 && kept <= kMaxMediaSize) {
            return static_cast<std::uint32_t>(kept);
        }
        return std::nullopt;
    }
    if (missingTooMuch || (IsMedia(c) && size > kMaxMediaSize)) {
        return std::nullopt;
    }
    return size;
}

std::vector<ExpectedChunk> CaptureBuilder::Expected(PlannedChunk::Role role, bool withPayloads) {
    Plan();
    std::vector<ExpectedChunk> out;
    if (FileSize() < kFirstWindow) {
        return out;
    }
    const std::vector<Survival> survivals = Survivals();
    std::uint64_t resume = 0;  // end of the data of the last chunk taken
    // Where the next chunk's header belongs: where the last one taken ended, behind its pad
    // byte, and past list headers that open there. Only there do witnesses speak.
    std::set<std::uint64_t> chainPoints;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const PlannedChunk& c = chunks_[i];
        if (c.offset < resume || !Taken(c)) {
            continue;
        }
        const bool atChainPoint = chainPoints.count(c.offset) > 0;
        const bool plantedMedia =
            c.role == PlannedChunk::Role::Video || c.role == PlannedChunk::Role::Audio;
        std::optional<std::uint32_t> taken;
        if (survivals[i].found) {
            taken = TakenSize(i, survivals);
            // A damaged size: the index, where the chunk follows the one before, or the chain
            // after a cleared bit, restores the planted one.
            if (plantedMedia && survivals[i].size != c.size &&
                ((atChainPoint && IndexVouches(c, survivals)) || ChainRestoresSize(i, survivals))) {
                taken = c.size;
            }
        } else if (plantedMedia && atChainPoint && OpeningIntact(c) &&
                   (IndexVouches(c, survivals) ||
                    (NeighboursVouchForId(c) && EndsWhereTheFileGoesOn(c, survivals)))) {
            // A damaged header a witness vouches for: the chunk as planted.
            taken = c.size;
        }
        // An index whose header was destroyed is still an index: its entries name chunks but
        // are none, and they are decoys in the plan.
        if (!taken) {
            continue;
        }
        const std::uint32_t size = *taken;
        resume = c.DataOffset() + size;
        chainPoints = ChainPointsAfter(resume, (size & 1u) != 0, survivals);
        const bool wanted = role == PlannedChunk::Role::Video ? IsFrame(c) : c.role == role;
        if (!wanted) {
            continue;
        }
        ExpectedChunk e;
        e.index = c.role == role ? c.index : -1;
        e.key = c.key;
        e.offset = c.offset;
        e.size = size;
        if (withPayloads) {
            if (size > kMaxExpectedPayload) {
                throw std::length_error("expected payload too large to materialise");
            }
            e.payload = ReadBytes(c.DataOffset(), size);
            e.payload.resize(size, 0);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<ExpectedChunk> CaptureBuilder::ExpectedVideo(bool withPayloads) {
    return Expected(PlannedChunk::Role::Video, withPayloads);
}

std::vector<ExpectedChunk> CaptureBuilder::ExpectedAudio(bool withPayloads) {
    return Expected(PlannedChunk::Role::Audio, withPayloads);
}

double CaptureBuilder::ExpectedAudioSampleFrames() {
    double total = 0.0;
    for (const ExpectedChunk& chunk : ExpectedAudio(false)) {
        // Sizes are counted as signed 32-bit, the way a scan reads them.
        total += static_cast<double>(static_cast<std::int32_t>(chunk.size) / 4);
    }
    return total;
}

bool CaptureBuilder::ExpectsEveryPlantedChunk() {
    const std::vector<ExpectedChunk> video = ExpectedVideo();
    const std::vector<ExpectedChunk> audio = ExpectedAudio();
    if (video.size() != static_cast<std::size_t>(FrameCount()) ||
        audio.size() != static_cast<std::size_t>(AudioBlockCount())) {
        return false;
    }
    for (std::size_t i = 0; i < video.size(); ++i) {
        if (video[i].index != static_cast<int>(i) ||
            video[i].payload != VideoPayload(static_cast<int>(i))) {
            return false;
        }
    }
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (audio[i].index != static_cast<int>(i) ||
            audio[i].payload != AudioPayload(static_cast<int>(i))) {
            return false;
        }
    }
    return true;
}

}  // namespace capture
