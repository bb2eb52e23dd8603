// SPDX-License-Identifier: Apache-2.0
#include "platform/file/SpillFile.h"

#include <utility>

#include "platform/file/system/ScratchFile.h"
#include "platform/win/WinError.h"

SpillFile::SpillFile(std::string besidePath) : besidePath_(std::move(besidePath)) {}

SpillFile::~SpillFile() {
    std::uint32_t ignored = 0;
    if (file_ != sys::kNoFile)
        sys::CloseFile(file_, ignored);
}

HRESULT SpillFile::Append(const void* data, std::size_t size) {
    std::uint32_t error = 0;
    if (file_ == sys::kNoFile &&
        (file_ = sys::CreateScratchFile(besidePath_, error)) == sys::kNoFile)
        return HRESULT_FROM_WIN32(error);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
        const std::int64_t put = sys::WriteAt(file_, bytes + done, size - done,
                                              static_cast<std::int64_t>(size_ + done), error);
        if (put < 0)
            return HRESULT_FROM_WIN32(error);
        if (put == 0)
            return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
        done += static_cast<std::size_t>(put);
    }
    size_ += size;
    return S_OK;
}

HRESULT SpillFile::ReadAt(std::uint64_t position, void* data, std::size_t size) const {
    if (size == 0)
        return S_OK;
    if (file_ == sys::kNoFile || position > size_ || size_ - position < size)
        return E_INVALIDARG;
    auto* bytes = static_cast<std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
        std::uint32_t error = 0;
        const std::int64_t got = sys::ReadAt(file_, bytes + done, size - done,
                                             static_cast<std::int64_t>(position + done), error);
        if (got < 0)
            return HRESULT_FROM_WIN32(error);
        if (got == 0)
            return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        done += static_cast<std::size_t>(got);
    }
    return S_OK;
}

bool SpillFile::LeavesRoom(std::size_t size, std::uint64_t floor) const {
    std::uint64_t free = 0;
    std::uint32_t error = 0;
    if (!sys::FreeBytesBeside(besidePath_, free, error))
        return true;  // the write itself tells
    const std::uint64_t after = size_ + size;
    return free >= size && free - size >= floor + after;
}
