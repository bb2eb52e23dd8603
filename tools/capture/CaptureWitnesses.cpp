// SPDX-License-Identifier: Apache-2.0
// Which planted chunks whose header was damaged a repair must still take as planted: where the
// capture's own index survived to vouch for them, or where only one byte of the id or one bit
// of a size field was lost between intact neighbours. Told from what was planted and what the
// damage touched.
#include <algorithm>
#include <bit>
#include <string>

#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "platform/win/ByteOrder.h"

namespace capture {

namespace {

// The largest frame or sound block a repair takes.
constexpr std::uint32_t kMaxMediaSize = 256u << 20;
// The bytes a scan reads to tell a chunk: its header and the payload's first 8 bytes.
constexpr std::uint64_t kTestedBytes = 16;
// A size shorter by less than this is told from a pad byte and stray bytes only by an index.
constexpr std::uint32_t kMinShrink = 4;
constexpr std::uint64_t kListHeaderBytes = 12;

bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Four characters of a chunk id: where something stands rather than the middle of a payload.
bool IsFourCc(const std::uint8_t* id) {
    return std::all_of(id, id + 4,
                       [](std::uint8_t c) { return IsDigit(c) || IsLetter(c) || c == ' '; });
}

// A real chunk of a third or later stream: "02wb", "11tx".
bool NamesAFurtherStream(const std::uint8_t* id) {
    const std::string type{static_cast<char>(id[2]), static_cast<char>(id[3])};
    const bool ours = id[0] == '0' && (id[1] == '0' || id[1] == '1');
    return IsDigit(id[0]) && IsDigit(id[1]) && !ours &&
           (type == "wb" || type == "dc" || type == "db" || type == "pc" || type == "tx");
}

}  // namespace

bool CaptureBuilder::Untouched(std::uint64_t offset, std::uint64_t length) {
    if (offset + length > FileSize()) {
        return false;
    }
    return std::none_of(damage_.begin(), damage_.end(), [&](const Damage& d) {
        return d.kind != Damage::Kind::Truncate && d.offset < offset + length &&
               offset < d.offset + d.length;
    });
}

bool CaptureBuilder::OpeningIntact(const PlannedChunk& c) {
    return c.role != PlannedChunk::Role::Video ||
           ReadBytes(c.DataOffset(), 8) == PlantedBytes(c.DataOffset(), 8);
}

// The planted chunk's data ends where the file goes on: on a header a scan takes, a list or
// index header, or the end of the file, right there or behind an odd size's pad byte.
bool CaptureBuilder::EndsWhereTheFileGoesOn(const PlannedChunk& c,
                                            const std::vector<Survival>& survivals) {
    const std::uint64_t fileSize = FileSize();
    const std::uint64_t end = c.DataOffset() + c.size;
    const bool padded = (c.size & 1u) != 0;
    return end == fileSize || HeaderStandsAt(end, fileSize, survivals) ||
           (padded && (end + 1 == fileSize || HeaderStandsAt(end + 1, fileSize, survivals)));
}

// The first planted chunk at offset that is not a decoy, or none. Chunks are in file order:
// those planted at an offset are found by halving.
const PlannedChunk* CaptureBuilder::PlannedAt(std::uint64_t offset) const {
    auto it = std::lower_bound(
        chunks_.begin(), chunks_.end(), offset,
        [](const PlannedChunk& chunk, std::uint64_t at) { return chunk.offset < at; });
    for (; it != chunks_.end() && it->offset == offset; ++it) {
        if (it->role != PlannedChunk::Role::Decoy) {
            return &*it;
        }
    }
    return nullptr;
}

// Where the planted chunk ends, idx1 names the next chunk, whose header is damaged too and
// which ends where the file goes on, or, a few in a row, at the next such chunk.
bool CaptureBuilder::IdxChainsOn(const PlannedChunk& c, const std::vector<Survival>& survivals,
                                 int inARow) {
    constexpr int kMaxDamagedInARow = 8;
    if (!options_.idx1 || inARow + 1 >= kMaxDamagedInARow) {
        return false;
    }
    const PlannedChunk* next = PlannedAt(c.DataOffset() + c.size + (c.size & 1u));
    if (next == nullptr ||
        (next->role != PlannedChunk::Role::Video && next->role != PlannedChunk::Role::Audio)) {
        return false;
    }
    const std::size_t j = static_cast<std::size_t>(next - chunks_.data());
    return !survivals[j].found && IndexVouchesFor(*next) && OpeningIntact(*next) &&
           (EndsWhereTheFileGoesOn(*next, survivals) || IdxChainsOn(*next, survivals, inARow + 1));
}

// The capture's own index lists the chunk and its entries came through undamaged: idx1 behind a
// movi list whose header survived (its offsets count from there), or the standard index of the
// chunk's stream. The passes meet it before delivery: a repair that estimates the rate counts
// the capture again once it knows the index.
bool CaptureBuilder::IndexVouchesFor(const PlannedChunk& c) {
    if (options_.idx1) {
        const PlannedChunk& idx1 = Planted("idx1");
        if (Untouched(moviOffset_, kListHeaderBytes) && Untouched(idx1.DataOffset(), idx1.size)) {
            return true;
        }
    }
    if (options_.standardIndexes) {
        const PlannedChunk& index = Planted(c.role == PlannedChunk::Role::Video ? "ix00" : "ix01");
        if (Untouched(index.offset, 8 + std::uint64_t{index.size})) {
            return true;
        }
    }
    return false;
}

bool CaptureBuilder::IndexVouches(const PlannedChunk& c, const std::vector<Survival>& survivals) {
    return IndexVouchesFor(c) &&
           (EndsWhereTheFileGoesOn(c, survivals) || IdxChainsOn(c, survivals, 0));
}

// One byte of the id lost, the size intact: a frame's opening words still tell it; a sound
// block needs whole sample frames, and an id that names a further stream is no damage.
bool CaptureBuilder::NeighboursVouchForId(const PlannedChunk& c) {
    const std::vector<std::uint8_t> found = ReadBytes(c.offset, 8);
    if (found.size() < 8 || ReadLE32(found.data() + 4) != c.size) {
        return false;
    }
    int changed = 0;
    for (int i = 0; i < 4; ++i) {
        changed += found[static_cast<std::size_t>(i)] !=
                           static_cast<std::uint8_t>(c.id[static_cast<std::size_t>(i)])
                       ? 1
                       : 0;
    }
    if (changed != 1) {
        return false;
    }
    return c.role == PlannedChunk::Role::Video ||
           (!NamesAFurtherStream(found.data()) && c.size % 4 == 0);
}

// One bit of a size field cleared: where the shrunk size ends there is no chunk id, and the
// first chain after it starts where the planted chunk ends.
bool CaptureBuilder::ChainRestoresSize(std::size_t chunk, const std::vector<Survival>& survivals) {
    const PlannedChunk& c = chunks_[chunk];
    const std::uint32_t planted = c.size;
    const std::uint32_t damaged = survivals[chunk].size;
    const std::uint64_t fileSize = FileSize();
    const std::uint64_t end = c.DataOffset() + damaged;
    if (damaged + kMinShrink > planted || !std::has_single_bit(planted ^ damaged) ||
        planted > kMaxMediaSize || end + 5 > fileSize) {
        return false;
    }
    const std::vector<std::uint8_t> there = ReadBytes(end, 5);
    if (IsFourCc(there.data()) || ((damaged & 1u) != 0 && IsFourCc(there.data() + 1))) {
        return false;
    }
    const std::uint64_t next = c.DataOffset() + planted + (planted & 1u);
    const std::optional<std::uint64_t> chain = ChainStartIn(
        end, std::min<std::uint64_t>(fileSize, c.DataOffset() + kMaxMediaSize + 2), survivals, c);
    return chain && *chain == next;
}

std::set<std::uint64_t> CaptureBuilder::ChainPointsAfter(std::uint64_t end, bool odd,
                                                         const std::vector<Survival>& survivals) {
    const std::uint64_t fileSize = FileSize();
    std::set<std::uint64_t> points;
    const auto listAt = [&](std::uint64_t at) {
        const PlannedChunk* list = PlannedAt(at);
        return list != nullptr && list->role == PlannedChunk::Role::List &&
               survivals[static_cast<std::size_t>(list - chunks_.data())].idIntact &&
               at + kTestedBytes <= fileSize;
    };
    for (std::uint64_t at : {end, end + (odd ? 1u : 0u)}) {
        while (listAt(at)) {
            at += kListHeaderBytes;
        }
        points.insert(at);
    }
    return points;
}

}  // namespace capture
