#include "platform/win/FileApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <limits>
#include <new>

#include "platform/win/WinError.h"

namespace {

// The object behind a HANDLE. The position lives here rather than in the descriptor, so
// moving it costs no system call: the scanner moves far more often than it reads.
struct FileObject {
    static constexpr std::uint32_t kMagic = 0x46494C45;  // "FILE"
    std::uint32_t magic = kMagic;
    int fd = -1;
    std::int64_t position = 0;
};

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
    int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a FIFO must not hang the open
    flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool existed = false;
    int fd = -1;
    switch (creationDisposition) {
        case OPEN_EXISTING:
            fd = open(fileName, flags);
            break;
        case TRUNCATE_EXISTING:
            if (!wantWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            fd = open(fileName, flags | O_TRUNC);
            break;
        case CREATE_NEW:
            fd = open(fileName, flags | O_CREAT | O_EXCL, 0666);
            break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS:
            fd = open(fileName, flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno == EEXIST) {
                existed = true;
                const int extra = creationDisposition == CREATE_ALWAYS ? O_TRUNC : 0;
                fd = open(fileName, flags | extra);
            }
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        SetLastErrorFromErrno(errno);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // Only things with a fixed size are files here; a directory, FIFO or terminal is not.
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const int fileFlags = fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    auto* object = new (std::nothrow) FileObject;
    if (object == nullptr) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    object->fd = fd;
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
    DWORD done = 0;
    while (done < toRead) {
        const std::int64_t offset = object->position;
        std::size_t chunk = toRead - done;
        if (chunk > kMaxTransfer)
            chunk = kMaxTransfer;
        // Past the largest offset the kernel takes, there is nothing to read.
        if (offset > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(chunk))
            break;
        const ssize_t got = pread(object->fd, out + done, chunk, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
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
        const ssize_t put = pwrite(object->fd, in + done, chunk, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno);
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
            struct stat info {};
            if (fstat(object->fd, &info) != 0) {
                SetLastErrorFromErrno(errno);
                return FALSE;
            }
            base = info.st_size;
            if (S_ISBLK(info.st_mode)) {
                const off_t end = lseek(object->fd, 0, SEEK_END);
                if (end < 0) {
                    SetLastErrorFromErrno(errno);
                    return FALSE;
                }
                base = end;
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
    here.QuadPart = 0;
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

BOOL CloseHandle(HANDLE handle) {
    FileObject* object = FromHandle(handle);
    if (object == nullptr)
        return FALSE;
    object->magic = 0;
    const int result = close(object->fd);
    delete object;
    // The descriptor is gone whatever close reports (EINTR included), so the handle is too.
    if (result != 0 && errno != EINTR) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
