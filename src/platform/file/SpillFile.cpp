// SPDX-License-Identifier: Apache-2.0
#include "platform/file/SpillFile.h"

#include <new>

#include "platform/file/system/ScratchFile.h"
#include "platform/win/WinError.h"

SpillFile::SpillFile(std::string besidePath) : besidePath_(std::move(besidePath)) {}

SpillFile::~SpillFile() = default;

HRESULT SpillFile::Open() {
    if (!file_) {
        file_.reset(new (std::nothrow) sys::ScratchFile());
        if (!file_)
            return E_OUTOFMEMORY;
    }
    if (!file_->IsOpen()) {
        if (const std::uint32_t error = file_->Create(besidePath_); error != 0)
            return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

HRESULT SpillFile::Append(const void* data, std::size_t size) {
    if (const HRESULT opened = Open(); FAILED(opened))
        return opened;
    if (const std::uint32_t error = file_->WriteAt(size_, data, size); error != 0)
        return HRESULT_FROM_WIN32(error);
    size_ += size;
    return S_OK;
}

bool SpillFile::LeavesRoom(std::size_t size, std::uint64_t floor) {
    std::uint64_t free = 0;
    if (FAILED(Open()) || file_->FreeBytes(free) != 0)
        return true;  // the write itself tells
    const std::uint64_t after = size_ + size;
    return free >= size && free - size >= floor + after;
}

HRESULT SpillFile::ReadAt(std::uint64_t position, void* data, std::size_t size) const {
    if (size == 0)
        return S_OK;
    if (!file_ || !file_->IsOpen() || position > size_ || size_ - position < size)
        return E_INVALIDARG;
    const std::uint32_t error = file_->ReadAt(position, data, size);
    return error == 0 ? S_OK : HRESULT_FROM_WIN32(error);
}
