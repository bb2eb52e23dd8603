// SPDX-License-Identifier: Apache-2.0
// Writes nested QuickTime atoms into an OutputFile: Begin reserves a header, End patches its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file/OutputFile.h"
#include "platform/mux/quicktime/AtomType.h"
#include "platform/win/HResult.h"

class AtomWriter {
  public:
    explicit AtomWriter(OutputFile& file) : file_(file) {}

    // An atom whose size is patched into a 32-bit header by End.
    void Begin(AtomType type);
    void BeginFull(AtomType type, std::uint8_t version, std::uint32_t flags);

    // An atom that may outgrow 4 GiB (the media data): a `wide` placeholder atom precedes its
    // 8-byte header, so that End can turn the 16 bytes into one 64-bit header in place
    // without moving the payload. forceLargeSize takes the 64-bit form whatever the size.
    void BeginExtensible(AtomType type, bool forceLargeSize = false);

    // Closes the innermost open atom. A plain atom past 4 GiB fails with
    // ERROR_FILE_TOO_LARGE.
    HRESULT End();
    // The same for an atom of fixed layout; debug builds check it came out at that size.
    HRESULT End(std::uint64_t layoutSize);

    void U8(std::uint8_t value) { Raw(&value, 1); }
    void U16(std::uint16_t value);
    void U32(std::uint32_t value);
    void U64(std::uint64_t value);
    void Zeros(std::size_t count);
    void Bytes(const void* data, std::size_t size) { Raw(data, size); }
    // A counted (Pascal) string of at most 255 bytes, padded with zeros to fieldSize when given.
    void PascalString(const char* text, std::size_t fieldSize = 0);

    // Absolute file position of the next byte written.
    std::uint64_t Position() const { return file_.Size(); }
    // The file's first failure, or the first atom that could not be closed.
    HRESULT Status() const { return FAILED(file_.Status()) ? file_.Status() : failure_; }

  private:
    struct OpenAtom {
        std::uint64_t start;  // position of the first header byte (the `wide` atom if extensible)
        AtomType type;
        bool extensible;
        bool forceLargeSize;
    };

    void Raw(const void* data, std::size_t size);

    OutputFile& file_;
    std::vector<OpenAtom> open_;
    HRESULT failure_ = S_OK;
};
