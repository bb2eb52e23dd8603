// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/riff/RiffWriter.h"

#include <cassert>

#include "platform/mux/riff/RiffBytes.h"
#include "platform/win/FirstFailure.h"
#include "platform/win/WinError.h"

namespace {
// A chunk size is a 32-bit field.
constexpr std::uint64_t kMaxChunkSize = 0xFFFFFFFFull;
// ERROR_FILE_TOO_LARGE: the structure cannot describe what was asked.
constexpr HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
}  // namespace

// Records a failure in status_ through KeepFirstFailure; Emit and Patch return status_ once it has
// failed, so nothing further reaches the sink.
HRESULT RiffWriter::Fail(HRESULT status) {
    return KeepFirstFailure(status_, status);
}

HRESULT RiffWriter::CheckLayout(std::size_t size, std::uint64_t declared) {
    assert(size == declared && "a structure of fixed layout came out at another size");
    return size == declared ? S_OK : Fail(E_UNEXPECTED);
}

// Every appended byte passes through here: position_ advances and every open chunk is credited,
// since nested chunks contain one another's bytes, so 10 bytes written inside a LIST inside RIFF
// add 10 to both.
HRESULT RiffWriter::Emit(const void* data, std::size_t size) {
    if (FAILED(status_))
        return status_;
    if (size == 0)
        return S_OK;
    HRESULT hr = sink_.WriteAt(position_, data, size);
    if (FAILED(hr))
        return Fail(hr);
    position_ += size;
    for (auto& chunk : open_)
        chunk.payloadWritten += size;
    return S_OK;
}

HRESULT RiffWriter::Begin(FourCC id) {
    if (FAILED(status_))
        return status_;
    // The size field starts as 0 and is patched by End; start is taken before Emit moves
    // position_.
    RiffBytes header(8);
    header.U32(id).U32(0);
    const std::uint64_t start = position_;
    if (FAILED(Emit(header.data(), header.size())))
        return status_;
    // Pushed after the header is emitted, so the 8 header bytes never count as payload.
    open_.push_back({start, 0});
    return S_OK;
}

// The type is emitted after Begin, so its 4 bytes count in the size: a LIST holding only its type
// records 4.
HRESULT RiffWriter::BeginList(FourCC id, FourCC type) {
    if (FAILED(Begin(id)))
        return status_;
    RiffBytes form(4);
    form.U32(type);
    return Emit(form.data(), form.size());
}

// Writing with no chunk open fails the whole writer, not just this call.
HRESULT RiffWriter::Write(const void* data, std::size_t size) {
    if (open_.empty())
        return Fail(E_UNEXPECTED);
    return Emit(data, size);
}

HRESULT RiffWriter::End() {
    if (FAILED(status_))
        return status_;
    if (open_.empty())
        return Fail(E_UNEXPECTED);
    const OpenChunk chunk = open_.back();
    // The size is everything after the 8-byte header: a chunk begun at 100 with position_ now 113
    // has size 5.
    const std::uint64_t size = position_ - chunk.headerPosition - 8;
    assert(size == chunk.payloadWritten);
    if (size > kMaxChunkSize)
        return Fail(kTooLarge);
    RiffBytes field(4);
    field.U32(static_cast<std::uint32_t>(size));
    if (FAILED(Patch(chunk.headerPosition + 4, field.data(), field.size())))
        return status_;
    // Popped before the pad byte goes out, so the pad counts in enclosing chunks but not in this
    // one: a 5-byte chunk records 5 and takes 14 bytes in all.
    open_.pop_back();
    if (size % 2 != 0) {
        const std::uint8_t pad = 0;
        if (FAILED(Emit(&pad, 1)))
            return status_;
    }
    return S_OK;
}

HRESULT RiffWriter::WriteChunk(FourCC id, const void* data, std::size_t size) {
    if (FAILED(status_))
        return status_;
    if (size > kMaxChunkSize)
        return Fail(kTooLarge);
    // The size is known: the header goes out whole, so no patch follows the data (a patch
    // behind a large payload would cost a write call of its own).
    RiffBytes header(8);
    header.U32(id).U32(static_cast<std::uint32_t>(size));
    if (FAILED(Emit(header.data(), header.size())) || FAILED(Emit(data, size)))
        return status_;
    if (size % 2 != 0) {
        const std::uint8_t pad = 0;
        return Emit(&pad, 1);
    }
    return S_OK;
}

// The room spans header and payload but not the pad: Reserve(id, 5) returns size 13 while 14 bytes
// are written; Payload() gives the 5 bytes that follow the header.
RiffRoom RiffWriter::Reserve(FourCC id, std::size_t size) {
    const RiffRoom room{position_, 8 + std::uint64_t{size}};
    const std::vector<std::uint8_t> zeros(size, 0);
    WriteChunk(id, zeros.data(), zeros.size());
    return room;
}

// size must equal room.size exactly, so filling only the payload needs room.Payload().
HRESULT RiffWriter::Fill(const RiffRoom& room, const void* data, std::size_t size) {
    if (FAILED(CheckLayout(size, room.size)))
        return status_;
    return Patch(room.position, data, size);
}

HRESULT RiffWriter::WriteLayout(const void* data, std::size_t size, std::size_t layoutSize) {
    if (FAILED(CheckLayout(size, layoutSize)))
        return status_;
    return Write(data, size);
}

HRESULT RiffWriter::Patch(std::uint64_t position, const void* data, std::size_t size) {
    if (FAILED(status_))
        return status_;
    // The range test is written as a subtraction so position + size cannot overflow: with
    // position_ at 100, 4 bytes at 98 are refused.
    if (position > position_ || size > position_ - position)
        return Fail(E_INVALIDARG);  // only bytes already written are patched
    // position_ stays put, so the next Emit writes at the end again, which a RiffStreamSink turns
    // into a seek back.
    HRESULT hr = sink_.WriteAt(position, data, size);
    return FAILED(hr) ? Fail(hr) : S_OK;
}
