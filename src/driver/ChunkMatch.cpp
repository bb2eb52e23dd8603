// SPDX-License-Identifier: Apache-2.0
#include "driver/ChunkMatch.h"

#include "platform/win/ByteOrder.h"

namespace {

// Compares four bytes at p with the first four characters of a five-character literal; the
// literal's terminating NUL is never compared.
constexpr bool IdIs(const std::uint8_t* p, const char (&id)[5]) {
    return p[0] == static_cast<std::uint8_t>(id[0]) && p[1] == static_cast<std::uint8_t>(id[1]) &&
           p[2] == static_cast<std::uint8_t>(id[2]) && p[3] == static_cast<std::uint8_t>(id[3]);
}

constexpr bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool IsDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// A space counts as an id character, so ids padded with trailing spaces pass IsFourCc.
constexpr bool IsIdCharacter(std::uint8_t c) {
    return IsLetter(c) || IsDigit(c) || c == ' ';
}

}  // namespace

// The size is read little-endian before any id test, so it is set even when nothing matches;
// switching on the first byte rejects most positions with one comparison.
bool MatchChunk(const std::uint8_t* header, ChunkKind& kind, std::uint32_t& size) {
    size = ReadLE32(header + 4);
    switch (header[0]) {
        case 'J':
            if (IdIs(header, "JUNK")) {
                kind = ChunkKind::SkippedChunk;
                return true;
            }
            return false;
        case 'i':
            if (IdIs(header, "idx1") || IdIs(header, "ix01")) {
                kind = ChunkKind::SkippedChunk;
                return true;
            }
            return false;
        case '0': {
            // A zero size is no chunk. A negative one (top bit set) is a header with a damaged
            // size, which the size's judge rejects: never taken as it stands, it cannot move
            // the scan backwards.
            if (size == 0)
                return false;
            if (IdIs(header, "00dc") || IdIs(header, "00db")) {
                const std::uint8_t* payload = header + 8;
                // Frame signature on the first eight payload bytes: bytes 0-2 must be 00 01 00,
                // and bytes 4 and 6 must be zero. Byte 3 together with byte 5 then picks the kind,
                // and byte 7 is never tested. For example, 00 01 00 02 00 02 00 xx is a key frame.
                if (payload[0] != 0x00 || payload[1] != 0x01 || payload[2] != 0x00 ||
                    payload[4] != 0x00 || payload[6] != 0x00)
                    return false;
                if ((payload[3] == 0x02 || payload[3] == 0x09) && payload[5] == 0x02) {
                    kind = ChunkKind::KeyFrame;
                    return true;
                }
                if (payload[3] == 0x01 && payload[5] == 0x13) {
                    kind = ChunkKind::OtherFrame;
                    return true;
                }
                return false;
            }
            // Sound blocks carry no payload signature: any nonzero size is taken.
            if (IdIs(header, "01wb")) {
                kind = ChunkKind::AudioBlock;
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

bool IsMediaChunkId(const std::uint8_t* id) {
    return IdIs(id, "00dc") || IdIs(id, "00db") || IdIs(id, "01wb");
}

bool IsFourCc(const std::uint8_t* id) {
    return IsIdCharacter(id[0]) && IsIdCharacter(id[1]) && IsIdCharacter(id[2]) &&
           IsIdCharacter(id[3]);
}

// Only the list type's first character must be a letter, and the size field in bytes 4-7 is not
// checked.
bool IsListHeader(const std::uint8_t* bytes) {
    if (!IdIs(bytes, "LIST") && !IdIs(bytes, "RIFF"))
        return false;
    const std::uint8_t* type = bytes + 8;
    return IsLetter(type[0]) && IsIdCharacter(type[1]) && IsIdCharacter(type[2]) &&
           IsIdCharacter(type[3]);
}
