// SPDX-License-Identifier: Apache-2.0
#include "driver/IndexRuns.h"
#include "driver/ScanLimits.h"

#include <algorithm>

#include "driver/InputAt.h"
#include "platform/win/ByteOrder.h"

namespace {

// The flags an idx1 entry may carry: AVIIF_LIST, AVIIF_TWOCC, AVIIF_KEYFRAME, the FIRSTPART and
// LASTPART bits, AVIIF_NO_TIME, and the bits left to compressors. A chunk size of 7 or 8 (the
// only sizes that put real chunks 16 bytes apart) has bits outside them, so real chunks never
// read as a run of entries.
constexpr std::uint32_t kIdx1Flags = 0x0FFF0000u | 0x173u;

constexpr std::size_t kStandardIndexFieldsBytes = 24;  // what the size counts before the entries
constexpr std::uint8_t kIndexOfChunks = 1;

constexpr bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsLetter(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Counts entries of entryBytes each from offset, at most limit, while accept says yes to each
// (it sees the entry and the one before it, or null for the first).
template <typename Accept>
std::uint64_t CountEntries(HANDLE input, std::uint64_t offset, std::uint64_t fileSize,
                           std::size_t entryBytes, std::uint64_t limit, Accept accept) {
    std::uint8_t block[kIndexReadBytes];
    std::uint8_t previous[16];
    std::uint64_t count = 0;
    while (count < limit && offset < fileSize) {
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(kIndexReadBytes / entryBytes * entryBytes, fileSize - offset));
        const std::size_t got = ReadInputAt(input, offset, block, wanted);
        const std::size_t whole = got / entryBytes;
        if (whole == 0)
            break;
        for (std::size_t i = 0; i < whole && count < limit; ++i) {
            const std::uint8_t* entry = block + i * entryBytes;
            if (!accept(entry, count == 0 ? nullptr : previous))
                return count;
            std::copy(entry, entry + entryBytes, previous);
            ++count;
        }
        offset += whole * entryBytes;
    }
    return count;
}

bool Idx1EntryFollows(const std::uint8_t* entry, const std::uint8_t* previous) {
    return LooksLikeIdx1Entry(entry) &&
           (previous == nullptr || ReadLE32(entry + 8) > ReadLE32(previous + 8));
}

}  // namespace

bool IsStreamChunkId(const std::uint8_t* id) {
    return IsDigit(id[0]) && IsDigit(id[1]) && IsLetter(id[2]) && IsLetter(id[3]);
}

std::uint64_t IndexRun::End() const {
    if (kind == Kind::Idx1Entries)
        return offset + entries * kIdx1EntryBytes;
    return offset + kStandardIndexHeaderBytes + entries * kStandardIndexEntryBytes;
}

bool LooksLikeIdx1Entry(const std::uint8_t* entry) {
    const bool id = IsStreamChunkId(entry) ||
                    (entry[0] == 'r' && entry[1] == 'e' && entry[2] == 'c' && entry[3] == ' ');
    return id && (ReadLE32(entry + 4) & ~kIdx1Flags) == 0 && ReadLE32(entry + 12) <= 0x7FFFFFFFu;
}

bool Idx1RunStartsAt(const std::uint8_t* twoEntries) {
    return Idx1EntryFollows(twoEntries, nullptr) &&
           Idx1EntryFollows(twoEntries + kIdx1EntryBytes, twoEntries);
}

IndexRun FollowIdx1Entries(HANDLE input, std::uint64_t offset, std::uint64_t fileSize) {
    IndexRun run;
    run.kind = IndexRun::Kind::Idx1Entries;
    run.offset = offset;
    run.entries =
        CountEntries(input, offset, fileSize, kIdx1EntryBytes, UINT64_MAX, Idx1EntryFollows);
    return run;
}

bool LooksLikeStandardIndexHeader(const std::uint8_t* headerStart) {
    const std::uint32_t declared = ReadLE32(headerStart + 4);
    const std::uint32_t entries = ReadLE32(headerStart + 12);
    return ReadLE16(headerStart + 8) == kStandardIndexEntryBytes / 4 && headerStart[10] == 0 &&
           headerStart[11] == kIndexOfChunks && entries > 0 &&
           declared >= kStandardIndexFieldsBytes &&
           (declared - kStandardIndexFieldsBytes) / kStandardIndexEntryBytes >= entries;
}

IndexRun FollowStandardIndex(HANDLE input, std::uint64_t offset, std::uint64_t fileSize) {
    IndexRun run;
    run.kind = IndexRun::Kind::StandardIndex;
    run.offset = offset;
    std::uint8_t header[kStandardIndexHeaderBytes];
    if (offset >= fileSize || ReadInputAt(input, offset, header, sizeof header) != sizeof header ||
        !LooksLikeStandardIndexHeader(header))
        return run;
    // Each entry is a chunk's offset from the base and its size; chunks follow in file order.
    run.entries = CountEntries(
        input, offset + kStandardIndexHeaderBytes, fileSize, kStandardIndexEntryBytes,
        ReadLE32(header + 12), [](const std::uint8_t* entry, const std::uint8_t* previous) {
            return previous == nullptr || ReadLE32(entry) > ReadLE32(previous);
        });
    return run;
}
