// SPDX-License-Identifier: Apache-2.0
// Indexes told by their entries rather than their chunk header: runs of idx1 entries and
// OpenDML standard indexes (ix##), whether their header is intact or damaged. Their entries
// name chunks but are none, so the scan jumps over them; what they list is kept as found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/FileApi.h"

struct IndexRun {
    enum class Kind { Idx1Entries, StandardIndex };
    Kind kind = Kind::Idx1Entries;
    // Idx1 entries: the first entry. A standard index: its chunk header.
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;

    std::uint64_t End() const;
};

// "00dc", "01wb", "02tx": a stream number and a two-letter type.
bool IsStreamChunkId(const std::uint8_t* id);

// Bytes of one idx1 entry: chunk id, flags, offset, size.
constexpr std::size_t kIdx1EntryBytes = 16;

// True when the 16 bytes read as an idx1 entry: a stream chunk id (or "rec "), flags that
// AVI defines, and a size a chunk can have.
bool LooksLikeIdx1Entry(const std::uint8_t* entry);

// True when the 32 bytes read as two idx1 entries in file order: where a run of them starts.
bool Idx1RunStartsAt(const std::uint8_t* twoEntries);

// The idx1 entries from offset on, each one an entry and each one naming a chunk after the
// last. The run must start with two such entries (Idx1RunStartsAt).
IndexRun FollowIdx1Entries(HANDLE input, std::uint64_t offset, std::uint64_t fileSize);

// Bytes from a standard index's header to its chunk id, the field a scan meets first.
constexpr std::size_t kStandardIndexIdOffset = 16;
// A standard index's header: fcc, size, longs per entry, subtype, type, entries in use, chunk
// id, base offset, reserved; then an offset and a size per entry.
constexpr std::size_t kStandardIndexHeaderBytes = 32;
constexpr std::size_t kStandardIndexEntryBytes = 8;

// True when the 16 bytes at headerStart open a standard index of chunks: any id, a size that
// holds the entries in use, two longs per entry, and entries in use. The stream chunk id that
// follows them is the index's field, not a chunk.
bool LooksLikeStandardIndexHeader(const std::uint8_t* headerStart);

// The standard index whose header starts at offset (LooksLikeStandardIndexHeader said so): the
// entries it declares, as far as each one names a chunk after the last.
IndexRun FollowStandardIndex(HANDLE input, std::uint64_t offset, std::uint64_t fileSize);
