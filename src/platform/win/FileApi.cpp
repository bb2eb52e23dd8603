// SPDX-License-Identifier: Apache-2.0
#include "platform/win/FileApi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "platform/win/WinError.h"
#include "platform/win/system/SystemFile.h"

namespace {

// The object behind a HANDLE. The position lives here rather than in the system's file, so
// moving it costs no system call: the scanner moves far more often than it reads.
struct FileObject {
    static constexpr std::uint32_t kMagic = 0x46494C45;  // "FILE"
    std::uint32_t magic = kMagic;
    sys::NativeFile file = sys::kNoFile;
    std::int64_t position = 0;
    // Read-ahead for small reads: one system call serves many 4 KiB windows. It holds only
    // bytes actually read, so data appended later is seen as soon as a read goes past it.
    std::unique_ptr<unsigned char[]> cache;
    std::int64_t cacheStart = 0;
    std::size_t cacheLength = 0;
    std::size_t lastFill = 0;
};

constexpr std::size_t kCacheSize = std::size_t{256} << 10;
// After a jump the read-ahead starts small, so passing over chunks costs little; it doubles
// while reads continue where the last fill ended or a short step past it.
constexpr std::size_t kFirstFill = std::size_t{16} << 10;
// Reads this small outside the read-ahead go straight to the file.
constexpr std::size_t kPeekBytes = 64;

// Reads at most count bytes at offset. -1 on error, with the last error set.
std::int64_t ReadAt(const FileObject& object, unsigned char* out, std::size_t count,
                    std::int64_t offset) {
    std::uint32_t error = 0;
    const std::int64_t got = sys::ReadAt(object.file, out, count, offset, error);
    if (got < 0)
        SetLastError(error);
    return got;
}

// Whether a read at offset goes on from the read-ahead: at or inside what it holds, or a short
// step past its end, as a scan passing over a small chunk makes.
bool Continues(const FileObject& object, std::int64_t offset) {
    if (object.cacheLength == 0 || offset < object.cacheStart)
        return false;
    const auto past = static_cast<std::uint64_t>(offset - object.cacheStart);
    return past <= object.cacheLength + object.lastFill;
}

// Fills the read-ahead for a read that needs wanted bytes at offset. A read that goes on from it
// doubles the fill, and the bytes this call already took from it (from requestStart) stay at
// its front, so a scan that steps back into the window it just read finds them without a
// system call; any other read starts small again. False on a read error.
bool Refill(FileObject& object, std::int64_t requestStart, std::int64_t offset,
            std::size_t wanted) {
    const std::int64_t cacheEnd = object.cacheStart + static_cast<std::int64_t>(object.cacheLength);
    const bool goesOn = Continues(object, offset);
    std::size_t keep = 0;
    if (offset == cacheEnd && requestStart >= object.cacheStart && requestStart < offset &&
        offset - requestStart < static_cast<std::int64_t>(kCacheSize / 2)) {
        keep = static_cast<std::size_t>(offset - requestStart);
        std::memmove(object.cache.get(), object.cache.get() + (object.cacheLength - keep), keep);
    }
    std::size_t fill = goesOn ? std::min(object.lastFill * 2, kCacheSize) : kFirstFill;
    while (fill < wanted)
        fill *= 2;
    fill = std::min(fill, kCacheSize - keep);
    object.cacheLength = 0;
    object.lastFill = fill;
    const std::int64_t got = ReadAt(object, object.cache.get() + keep, fill, offset);
    if (got < 0)
        return false;
    object.cacheStart = offset - static_cast<std::int64_t>(keep);
    object.cacheLength = keep + static_cast<std::size_t>(got);
    return true;
}

FileObject* FromHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* object = static_cast<FileObject*>(handle);
    if (object->magic != FileObject::kMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// Each transfer is capped so an offset plus a count always stays in range.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE templateFile) {
    if (fileName == nullptr || securityAttributes != nullptr ||
        (templateFile != nullptr && templateFile != INVALID_HANDLE_VALUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantRead = (desiredAccess & GENERIC_READ) != 0;
    const bool wantWrite = (desiredAccess & GENERIC_WRITE) != 0;
    if (creationDisposition == TRUNCATE_EXISTING && !wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = false;
    std::uint32_t error = 0;
    const sys::NativeFile file =
        sys::OpenFile(fileName, wantRead, wantWrite, creationDisposition, existed, error);
    if (file == sys::kNoFile) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto* object = new (std::nothrow) FileObject;
    if (object == nullptr) {
        sys::CloseFile(file, error);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    object->file = file;
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return object;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, LPOVERLAPPED overlapped) {
    if (read != nullptr)
        *read = 0;
    FileObject* object = FromHandle(file);
    if (object == nullptr)
        return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    const std::int64_t requestStart = object->position;
    DWORD done = 0;
    bool refilled = false;
    while (done < toRead) {
        const std::int64_t offset = object->position;
        const std::size_t wanted = toRead - done;
        // Served from the read-ahead when the position lies inside it.
        if (offset >= object->cacheStart &&
            static_cast<std::uint64_t>(offset - object->cacheStart) < object->cacheLength) {
            const auto skip = static_cast<std::size_t>(offset - object->cacheStart);
            const std::size_t take = std::min(wanted, object->cacheLength - skip);
            std::memcpy(out + done, object->cache.get() + skip, take);
            done += static_cast<DWORD>(take);
            object->position += static_cast<std::int64_t>(take);
            continue;
        }
        // Past the largest offset the kernel takes, there is nothing to read.
        if (offset > std::numeric_limits<std::int64_t>::max() -
                         static_cast<std::int64_t>(std::max(wanted, kCacheSize)))
            break;
        // A look at a few bytes elsewhere (a header further on, an index entry) goes straight to
        // the file and leaves the read-ahead to the reads it serves, which come back to it.
        const bool peek =
            done == 0 && wanted <= kPeekBytes &&
            offset != object->cacheStart + static_cast<std::int64_t>(object->cacheLength);
        if (wanted < kCacheSize / 2 && !refilled && !peek) {
            if (!object->cache)
                object->cache.reset(new (std::nothrow) unsigned char[kCacheSize]);
            if (object->cache) {
                refilled = true;  // one fill per call: a short fill means the end of the file
                if (!Refill(*object, requestStart, offset, wanted)) {
                    if (read != nullptr)
                        *read = done;
                    return FALSE;
                }
                if (static_cast<std::uint64_t>(offset - object->cacheStart) >= object->cacheLength)
                    break;  // the end of the file
                continue;
            }
        }
        const std::size_t chunk = std::min(wanted, kMaxTransfer);
        const std::int64_t got = ReadAt(*object, out + done, chunk, offset);
        if (got < 0) {
            if (read != nullptr)
                *read = done;
            return FALSE;
        }
        if (got == 0)
            break;
        done += static_cast<DWORD>(got);
        object->position += got;
    }
    if (read != nullptr)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               LPOVERLAPPED overlapped) {
    if (written != nullptr)
        *written = 0;
    FileObject* object = FromHandle(file);
    if (object == nullptr)
        return FALSE;
    if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->cacheLength = 0;  // what this handle writes must be read back as written
    const auto* in = static_cast<const unsigned char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        const std::int64_t offset = object->position;
        std::size_t chunk = toWrite - done;
        if (chunk > kMaxTransfer)
            chunk = kMaxTransfer;
        if (offset > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(chunk)) {
            SetLastError(ERROR_DISK_FULL);
            return FALSE;
        }
        std::uint32_t error = 0;
        const std::int64_t put = sys::WriteAt(object->file, in + done, chunk, offset, error);
        if (put < 0) {
            SetLastError(error);
            return FALSE;
        }
        done += static_cast<DWORD>(put);
        object->position += put;
        if (written != nullptr)
            *written = done;
    }
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod) {
    FileObject* object = FromHandle(file);
    if (object == nullptr)
        return FALSE;
    std::int64_t base = 0;
    switch (moveMethod) {
        case FILE_BEGIN:
            break;
        case FILE_CURRENT:
            base = object->position;
            break;
        case FILE_END: {
            std::uint32_t error = 0;
            if (!sys::SizeOf(object->file, base, error)) {
                SetLastError(error);
                return FALSE;
            }
            break;
        }
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
    const std::int64_t move = distance.QuadPart;
    // base is never negative, so only a forward move can overflow.
    if (move > 0 && base > std::numeric_limits<std::int64_t>::max() - move) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t target = base + move;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    object->position = target;
    if (newPosition != nullptr)
        newPosition->QuadPart = target;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
    LARGE_INTEGER here{};
    FileObject* object = FromHandle(file);
    if (object == nullptr)
        return FALSE;
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t saved = object->position;
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file, here, &end, FILE_END))
        return FALSE;
    object->position = saved;
    *size = end;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    FileObject* object = FromHandle(file);
    if (object == nullptr)
        return FALSE;
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    sys::FileIdentity identity;
    std::uint32_t error = 0;
    if (!sys::IdentityOf(object->file, identity, error)) {
        SetLastError(error);
        return FALSE;
    }
    *information = {};
    information->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    information->dwVolumeSerialNumber = identity.volume;
    information->nFileSizeHigh = static_cast<DWORD>(identity.size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(identity.size);
    information->nNumberOfLinks = identity.links;
    information->nFileIndexHigh = static_cast<DWORD>(identity.index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(identity.index);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    FileObject* object = FromHandle(handle);
    if (object == nullptr)
        return FALSE;
    object->magic = 0;
    std::uint32_t error = 0;
    const bool closed = sys::CloseFile(object->file, error);
    delete object;
    // The system's file is gone whatever closing reports, so the handle is too.
    if (!closed) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}
