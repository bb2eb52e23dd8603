// SPDX-License-Identifier: Apache-2.0
// The capture's bytes, as planted or as damaged: whole, as a file, or a slice.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "capture/CaptureBuilder.h"

namespace capture {

// Builds a piece's undamaged bytes from its kind. A Static piece returns its stored bytes, a Zeros
// piece returns piece.length zero bytes, and a Video or Audio piece is generated from piece.index.
std::vector<std::uint8_t> CaptureBuilder::PieceBytes(const Piece& piece) const {
    switch (piece.kind) {
        case Piece::Kind::Static:
            return piece.bytes;
        case Piece::Kind::Zeros:
            return std::vector<std::uint8_t>(piece.length, 0);
        case Piece::Kind::Video:
            return VideoPayload(piece.index);
        case Piece::Kind::Audio:
            return AudioPayload(piece.index);
    }
    // Reached only for a kind outside the four enumerators, which then yields no bytes.
    return {};
}

template <typename Sink>
void CaptureBuilder::Emit(Sink&& sink) {
    // Plan fills pieces_ on its first call and returns at once on later calls, so it must run
    // before the loop reads pieces_.
    Plan();
    const std::uint64_t fileSize = FileSize();
    for (const Piece& piece : pieces_) {
        // Layout appends pieces at rising offsets. Once one piece starts at or past the file size,
        // so does every later one, and all of them are dropped.
        if (piece.offset >= fileSize) {
            break;
        }
        std::vector<std::uint8_t> bytes = PieceBytes(piece);
        // Damage is applied with the piece's absolute offset and before trimming, so damage
        // positions are file positions.
        ApplyDamage(piece.offset, bytes);
        // For example, with fileSize 100, a 20-byte piece at offset 90 has room 10, and only its
        // first 10 bytes are kept.
        const std::uint64_t room = fileSize - piece.offset;
        if (bytes.size() > room) {
            bytes.resize(room);
        }
        sink(bytes);
    }
}

// Concatenates the pieces in file order. Reserving FileSize up front lets the inserts run without
// regrowth.
std::vector<std::uint8_t> CaptureBuilder::Build() {
    std::vector<std::uint8_t> out;
    out.reserve(FileSize());
    Emit([&](const std::vector<std::uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    });
    return out;
}

namespace {

// Mode "wb" truncates any existing file and writes binary, with no newline translation.
std::FILE* OpenForWriting(const std::filesystem::path& path) {
#if defined(_WIN32)
    return _wfopen(path.c_str(), L"wb");  // Windows names are UTF-16
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace

void CaptureBuilder::WriteTo(const std::filesystem::path& path) {
    // The fclose deleter closes the file if a sink call throws partway through Emit.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenForWriting(path), &std::fclose);
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "open " + path.string());
    }
    Emit([&](const std::vector<std::uint8_t>& bytes) {
        // Empty pieces skip fwrite. A short write throws with the errno left by fwrite.
        if (!bytes.empty() &&
            std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
            throw std::system_error(errno, std::generic_category(), "write " + path.string());
        }
    });
    // The pointer is released before closing, so the deleter won't close it a second time. This
    // lets fclose's result be checked, since flushing buffered writes can fail there.
    std::FILE* raw = file.release();
    if (std::fclose(raw) != 0) {
        throw std::system_error(errno, std::generic_category(), "close " + path.string());
    }
}

namespace {

// Bytes [offset, offset + length) of the pieces, each made by bytesOf.
template <typename Piece, typename BytesOf>
std::vector<std::uint8_t> Slice(const std::vector<Piece>& pieces, std::uint64_t offset,
                                std::uint64_t length, BytesOf bytesOf) {
    // Requires pieces sorted by offset, and bytesOf must return at least piece.length bytes for
    // each piece.
    std::vector<std::uint8_t> out;
    out.reserve(length);
    const std::uint64_t end = offset + length;
    // First piece that ends after offset.
    auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                               [](std::uint64_t value, const Piece& piece) {
                                   // The comparator makes upper_bound find the first piece whose
                                   // end lies past offset. For example, with pieces [0,10) and
                                   // [10,30), offset 10 selects the second piece.
                                   return value < piece.offset + piece.length;
                               });
    // Stops at the first piece that starts at or after end.
    for (; it != pieces.end() && it->offset < end; ++it) {
        const std::vector<std::uint8_t> bytes = bytesOf(*it);
        // from and to are piece-relative. For a piece at 10 of length 20 and a range [15,25), from
        // is 5 and to is 15.
        const std::uint64_t from = std::max(offset, it->offset) - it->offset;
        const std::uint64_t to = std::min(end, it->offset + it->length) - it->offset;
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return out;
}

}  // namespace

// Returns the same bytes Build would put at this range, damaged and clipped at FileSize. Each
// overlapping piece is generated in full and then sliced.
std::vector<std::uint8_t> CaptureBuilder::ReadBytes(std::uint64_t offset, std::uint64_t length) {
    Plan();
    const std::uint64_t fileSize = FileSize();
    if (offset >= fileSize) {
        return {};
    }
    return Slice(pieces_, offset, std::min(length, fileSize - offset), [&](const Piece& piece) {
        std::vector<std::uint8_t> bytes = PieceBytes(piece);
        ApplyDamage(piece.offset, bytes);
        return bytes;
    });
}

// What the builder put at [offset, offset + length), before any damage or truncation.
std::vector<std::uint8_t> CaptureBuilder::PlantedBytes(std::uint64_t offset,
                                                       std::uint64_t length) const {
    // Uses fullSize_ and undamaged bytes. Being const, it relies on Plan having already filled
    // pieces_ and fullSize_.
    if (offset >= fullSize_) {
        return {};
    }
    return Slice(pieces_, offset, std::min(length, fullSize_ - offset),
                 [&](const Piece& piece) { return PieceBytes(piece); });
}

}  // namespace capture
