// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/AtomWriter.h"

#include <cassert>
#include <cstring>
#include <limits>

#include "platform/mux/quicktime/QuickTimeAtoms.h"
#include "platform/win/ByteOrder.h"
#include "platform/win/FirstFailure.h"
#include "platform/win/WinError.h"

void AtomWriter::Raw(const void* data, std::size_t size) {
    // Append's result is not checked here; a failed write shows up later through Status, which
    // reads the file's own status.
    if (size > 0)
        file_.Append(data, size);
}

void AtomWriter::U16(std::uint16_t value) {
    std::uint8_t bytes[2];
    // Atom fields are stored big-endian whatever the host order.
    WriteBE16(bytes, value);
    Raw(bytes, 2);
}

void AtomWriter::U32(std::uint32_t value) {
    std::uint8_t bytes[4];
    WriteBE32(bytes, value);
    Raw(bytes, 4);
}

void AtomWriter::U64(std::uint64_t value) {
    std::uint8_t bytes[8];
    WriteBE64(bytes, value);
    Raw(bytes, 8);
}

void AtomWriter::Zeros(std::size_t count) {
    static const std::uint8_t kZeros[64] = {};
    while (count > 0) {
        // The zeros go out in pieces of at most 64 bytes: Zeros(150) appends 64, 64 and then 22.
        std::size_t part = count < sizeof(kZeros) ? count : sizeof(kZeros);
        Raw(kZeros, part);
        count -= part;
    }
}

void AtomWriter::PascalString(const char* text, std::size_t fieldSize) {
    std::size_t length = std::strlen(text);
    if (length > 255)
        length = 255;
    // The count byte takes one byte of the field. With fieldSize 32, a 40-character text is cut to
    // 31 bytes and gets no padding; a 4-character text gets count 4 and then 27 zeros, 32 bytes in
    // all.
    if (fieldSize > 0 && length > fieldSize - 1)
        length = fieldSize - 1;
    U8(static_cast<std::uint8_t>(length));
    Raw(text, length);
    if (fieldSize > length + 1)
        Zeros(fieldSize - length - 1);
}

void AtomWriter::Begin(AtomType type) {
    // start records the position of the size word, so End can go back and patch it.
    open_.push_back({Position(), type, false, false});
    U32(0);  // patched by End
    U32(type);
}

void AtomWriter::BeginFull(AtomType type, std::uint8_t version, std::uint32_t flags) {
    Begin(type);
    // The version goes in the top byte and the flags in the low 24 bits; any higher flag bits are
    // dropped.
    U32((static_cast<std::uint32_t>(version) << 24) | (flags & 0xFFFFFFu));
}

void AtomWriter::BeginExtensible(AtomType type, bool forceLargeSize) {
    open_.push_back({Position(), type, true, forceLargeSize});
    // These 8 bytes form a complete `wide` atom, and the real header starts at start + 8.
    U32(8);
    U32(atom::kWide);
    U32(0);  // patched by End
    U32(type);
}

HRESULT AtomWriter::End(std::uint64_t layoutSize) {
    // After a failed write the position stops short; the failure is reported instead.
    assert(FAILED(Status()) || (!open_.empty() && Position() - open_.back().start == layoutSize));
    (void)layoutSize;
    return End();
}

HRESULT AtomWriter::End() {
    assert(!open_.empty());
    if (open_.empty())
        return KeepFirstFailure(failure_, E_UNEXPECTED);
    // The atom is popped before the status check, so an End after a failure still closes one level
    // and the nesting stays balanced.
    const OpenAtom atom = open_.back();
    open_.pop_back();
    const std::uint64_t end = Position();
    if (FAILED(Status()))
        return Status();
    assert(end >= atom.start);

    std::uint8_t header[16];
    if (atom.extensible) {
        // If 1000 bytes were written from start, innerSize is 992. That is patched at start + 8,
        // and the `wide` atom stays as a separate 8-byte atom in front.
        const std::uint64_t innerSize = end - atom.start - 8;  // without the `wide` placeholder
        if (!atom.forceLargeSize && innerSize <= std::numeric_limits<std::uint32_t>::max()) {
            WriteBE32(header, static_cast<std::uint32_t>(innerSize));
            return file_.Write(atom.start + 8, header, 4);
        }
        // Size 1 announces a 64-bit size after the type; it covers the whole 16-byte header.
        WriteBE32(header, 1);
        WriteBE32(header + 4, atom.type);
        // The 64-bit size counts from start, so the 16 header bytes are included.
        WriteBE64(header + 8, end - atom.start);
        return file_.Write(atom.start, header, 16);
    }

    const std::uint64_t size = end - atom.start;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        // The atom's 32-bit size cannot describe what was written: the file is too large.
        return KeepFirstFailure(failure_, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    }
    WriteBE32(header, static_cast<std::uint32_t>(size));
    return file_.Write(atom.start, header, 4);
}
