// SPDX-License-Identifier: Apache-2.0
#include "platform/file/SpillFile.h"

#include <utility>

#include "platform/file/system/ScratchFile.h"
#include "platform/win/WinError.h"

namespace {

// Moves size bytes in as many calls of step(done, error) as it takes (the system may move fewer
// than asked); a call that moves nothing fails with stalled.
template <typename Step>
HRESULT MoveAll(std::size_t size, std::uint32_t stalled, Step&& step) {
    // done is handed to step, which offsets both the buffer and the file position by it; size 100
    // with a short move of 60 calls step again for the last 40.
    for (std::size_t done = 0; done < size;) {
        std::uint32_t error = 0;
        const std::int64_t moved = step(done, error);
        // A negative count carries the system's error in error; a zero count would loop forever,
        // so it fails with the caller's stalled code instead.
        if (moved < 0)
            return HRESULT_FROM_WIN32(error);
        if (moved == 0)
            return HRESULT_FROM_WIN32(stalled);
        done += static_cast<std::size_t>(moved);
    }
    return S_OK;
}

}  // namespace

SpillFile::SpillFile(std::string besidePath) : besidePath_(std::move(besidePath)) {}

SpillFile::~SpillFile() {
    std::uint32_t ignored = 0;
    if (file_ != sys::kNoFile)
        sys::CloseFile(file_, ignored);
}

HRESULT SpillFile::Append(const void* data, std::size_t size) {
    std::uint32_t error = 0;
    // The scratch file is made at the first append only; a failed create leaves file_ at kNoFile,
    // so the next Append tries again.
    if (file_ == sys::kNoFile &&
        (file_ = sys::CreateScratchFile(besidePath_, error)) == sys::kNoFile)
        return HRESULT_FROM_WIN32(error);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const HRESULT put = MoveAll(size, ERROR_DISK_FULL, [&](std::size_t done, std::uint32_t& e) {
        return sys::WriteAt(file_, bytes + done, size - done,
                            static_cast<std::int64_t>(size_ + done), e);
    });
    // size_ grows only when every byte went out, so a partly written append is overwritten by the
    // next one.
    if (SUCCEEDED(put))
        size_ += size;
    return put;
}

HRESULT SpillFile::ReadAt(std::uint64_t position, void* data, std::size_t size) const {
    if (size == 0)
        return S_OK;
    // Checking size_ - position rather than position + size keeps the bound from overflowing.
    if (file_ == sys::kNoFile || position > size_ || size_ - position < size)
        return E_INVALIDARG;
    auto* bytes = static_cast<std::uint8_t*>(data);
    return MoveAll(size, ERROR_HANDLE_EOF, [&](std::size_t done, std::uint32_t& e) {
        return sys::ReadAt(file_, bytes + done, size - done,
                           static_cast<std::int64_t>(position + done), e);
    });
}

bool SpillFile::LeavesRoom(std::size_t size, std::uint64_t floor) const {
    std::uint64_t free = 0;
    std::uint32_t error = 0;
    if (!sys::FreeBytesBeside(besidePath_, free, error))
        return true;  // the write itself tells
    const std::uint64_t after = size_ + size;
    // Checking free >= size first keeps free - size from wrapping; with size_ 100 MiB, size 10 MiB
    // and floor 256 MiB, it needs 376 MiB free.
    return free >= size && free - size >= floor + after;
}
