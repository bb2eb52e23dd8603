// Damage to a written capture, what it destroyed of the planted chunks, and so what a repair
// must still find: the expectations come from the plan, never from reading the damaged bytes
// the way a scan does.
#include <algorithm>
#include <stdexcept>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"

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
    return Patch(Frame(frame).offset + 4, Le32(size));
}

CaptureBuilder& CaptureBuilder::CorruptAudioSize(int block, std::uint32_t size) {
    return Patch(AudioBlock(block).offset + 4, Le32(size));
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
        s.size = ReadLe32(ReadBytes(c.offset + 4, 4).data());
        const bool opening =
            !IsFrame(c) || ReadBytes(c.DataOffset(), 8) == PlantedBytes(c.DataOffset(), 8);
        // A zero size names no data; media sizes are signed, so the top bit makes them negative.
        const bool sizeUsable = !IsMedia(c) || (s.size != 0 && s.size <= 0x7FFFFFFFu);
        s.found = s.idIntact && opening && sizeUsable;
    }
    return out;
}

// Two found chunks, the second where the first one's data ends, the first starting in
// [from, to): real chunks that a damaged size reaching over them would swallow.
bool CaptureBuilder::ChainStartsIn(std::uint64_t from, std::uint64_t to,
                                   const std::vector<Survival>& survivals) const {
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const PlannedChunk& first = chunks_[i];
        if (first.offset < from || first.offset >= to || !survivals[i].found) {
            continue;
        }
        // The next chunk starts where the data ends, or behind the pad byte of an odd size.
        const std::uint32_t size = survivals[i].size;
        const std::uint64_t next = first.DataOffset() + size;
        for (std::size_t j = 0; j < chunks_.size(); ++j) {
            if (survivals[j].found && (chunks_[j].offset == next ||
                                       ((size & 1u) != 0 && chunks_[j].offset == next + 1))) {
                return true;
            }
        }
    }
    return false;
}

// Whether a found chunk is taken at its size as damaged. A planted size is the truth, and a
// shrunk one only gives up the chunk's own bytes. A grown size costs at most its own chunk:
// it is believed when it ends at the end of the file or where a planted id still stands, and
// otherwise only when it swallows no real chunks.
bool CaptureBuilder::SizeBelieved(std::size_t chunk, const std::vector<Survival>& survivals) {
    const PlannedChunk& c = chunks_[chunk];
    const std::uint32_t size = survivals[chunk].size;
    const std::uint64_t fileSize = FileSize();
    const std::uint64_t end = c.DataOffset() + size;
    if (IsMedia(c) && end > fileSize && end - fileSize > kMaxMissing) {
        return false;
    }
    if (size <= c.size) {
        return true;
    }
    if (IsMedia(c) && size > kMaxMediaSize) {
        return false;
    }
    if (end >= fileSize) {
        return end == fileSize || !ChainStartsIn(c.DataOffset(), fileSize, survivals);
    }
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const bool there =
            chunks_[i].offset == end || ((size & 1u) != 0 && chunks_[i].offset == end + 1);
        if (there && survivals[i].idIntact) {
            return true;
        }
    }
    return !ChainStartsIn(c.DataOffset(), end, survivals);
}

std::vector<ExpectedChunk> CaptureBuilder::Expected(PlannedChunk::Role role, bool withPayloads) {
    Plan();
    std::vector<ExpectedChunk> out;
    if (FileSize() < kFirstWindow) {
        return out;
    }
    const std::vector<Survival> survivals = Survivals();
    std::uint64_t resume = 0;  // end of the data of the last chunk taken
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const PlannedChunk& c = chunks_[i];
        if (c.offset < resume || !Taken(c)) {
            continue;
        }
        if (!survivals[i].found) {
            // Its entries are chunk headers (sound blocks among them) that a scan would then
            // read; the plan does not follow them.
            if (c.role == PlannedChunk::Role::Index && c.offset + kTestedBytes < FileSize()) {
                throw std::logic_error("expectations for an index with a destroyed header");
            }
            continue;
        }
        if (!SizeBelieved(i, survivals)) {
            continue;
        }
        const std::uint32_t size = survivals[i].size;
        resume = c.DataOffset() + size;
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

}  // namespace capture
