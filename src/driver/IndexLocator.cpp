// SPDX-License-Identifier: Apache-2.0
#include "driver/IndexLocator.h"
#include "driver/ScanLimits.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "driver/ChunkMatch.h"
#include "driver/InputAt.h"
#include "platform/win/ByteOrder.h"

namespace {

bool IdIs(const std::uint8_t* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

struct Header {
    std::uint8_t bytes[kListHeaderBytes];
    std::uint64_t offset = 0;
    std::uint32_t Size() const { return ReadLE32(bytes + 4); }
    // Where the next chunk starts: after the data and an odd size's pad byte.
    std::uint64_t Next() const { return offset + 8 + Size() + (Size() & 1u); }
};

bool ReadHeader(HANDLE input, std::uint64_t offset, std::uint64_t fileSize, Header& header) {
    header.offset = offset;
    return offset < fileSize && fileSize - offset >= kListHeaderBytes &&
           ReadInputAt(input, offset, header.bytes, kListHeaderBytes) == kListHeaderBytes;
}

// The idx1 that follows a movi list, when its header is there.
void TakeIdx1After(HANDLE input, const Header& movi, std::uint64_t fileSize,
                   LocatedIndexes& found) {
    // Behind the pad byte of an odd size, or right after it where the writer added none.
    const std::uint64_t end = movi.offset + 8 + movi.Size();
    Header idx1;
    if (!(ReadHeader(input, movi.Next(), fileSize, idx1) && IdIs(idx1.bytes, "idx1")) &&
        !(ReadHeader(input, end, fileSize, idx1) && IdIs(idx1.bytes, "idx1")))
        return;
    const std::uint64_t data = idx1.offset + 8;
    const std::uint64_t present = std::min<std::uint64_t>(idx1.Size(), fileSize - data);
    found.indexes.push_back(IndexRun{
        .kind = IndexRun::Kind::Idx1Entries, .offset = data, .entries = present / kIdx1EntryBytes});
}

void TakeMovi(HANDLE input, const Header& movi, std::uint64_t fileSize, LocatedIndexes& found) {
    found.moviTypes.push_back(movi.offset + 8);
    TakeIdx1After(input, movi, fileSize, found);
}

// The RIFF parts from offset 0 on, each walked chunk by chunk for its movi list.
void WalkRiffParts(HANDLE input, std::uint64_t fileSize, LocatedIndexes& found) {
    std::uint64_t at = 0;
    for (int part = 0; part < kMaxRiffParts; ++part) {
        Header riff;
        if (!ReadHeader(input, at, fileSize, riff) || !IdIs(riff.bytes, "RIFF"))
            return;
        // An unfinished file leaves its sizes 0: its chunks run to the end of the file.
        const std::uint64_t end =
            riff.Size() == 0 ? fileSize : std::min(fileSize, riff.offset + 8 + riff.Size());
        std::uint64_t child = at + kListHeaderBytes;
        for (int i = 0; i < kMaxChunksPerPart && child < end; ++i) {
            Header chunk;
            if (!ReadHeader(input, child, fileSize, chunk))
                break;
            if (IdIs(chunk.bytes, "LIST") && IdIs(chunk.bytes + 8, "movi")) {
                TakeMovi(input, chunk, fileSize, found);
                break;
            }
            child = chunk.Next();
        }
        if (riff.Size() == 0)
            return;
        at = riff.Next();
    }
}

// The first "LIST....movi" near the start of a file whose RIFF header is damaged.
void SearchMovi(HANDLE input, std::uint64_t fileSize, LocatedIndexes& found) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMoviSearchBytes, fileSize));
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[wanted]);
    if (!bytes)
        return;
    const std::size_t got = ReadInputAt(input, 0, bytes.get(), wanted);
    const std::uint8_t* const start = bytes.get();
    // The string_view search rather than memmem, which the Windows C library lacks.
    const std::string_view searched(reinterpret_cast<const char*>(start), got);
    for (std::size_t typeAt = searched.find("movi", 8); typeAt != std::string_view::npos;
         typeAt = searched.find("movi", typeAt + 1)) {
        if (IdIs(start + typeAt - 8, "LIST")) {
            Header movi;
            std::memcpy(movi.bytes, start + typeAt - 8, kListHeaderBytes);
            movi.offset = typeAt - 8;
            TakeMovi(input, movi, fileSize, found);
            return;
        }
    }
}

}  // namespace

LocatedIndexes LocateIndexes(HANDLE input, std::uint64_t fileSize) {
    LocatedIndexes found;
    WalkRiffParts(input, fileSize, found);
    // Headers before movi zeroed or overwritten: the movi list itself may still be there.
    if (found.moviTypes.empty())
        SearchMovi(input, fileSize, found);
    return found;
}
