// SPDX-License-Identifier: Apache-2.0
#include "platform/win/WinError.h"

#include <cerrno>

#include "platform/win/HResult.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrnoCode {
    int err;
    DWORD code;
};

// Both directions read this table: an errno value takes the first code listed for it, a code
// the first errno value listed for it, so each code keeps the cause it was made from.
constexpr ErrnoCode kErrnoCodes[] = {
    {0, ERROR_SUCCESS},
    {ENOSYS, ERROR_INVALID_FUNCTION},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_PRIVILEGE_NOT_HELD},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOMEM, ERROR_OUTOFMEMORY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EIO, ERROR_GEN_FAILURE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EEXIST, ERROR_FILE_EXISTS},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EOVERFLOW, ERROR_INVALID_PARAMETER},
    {ENOSPC, ERROR_DISK_FULL},
#ifdef EDQUOT  // not every C library has it
    {EDQUOT, ERROR_NOT_ENOUGH_QUOTA},
#endif
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOTDIR, ERROR_DIRECTORY},
    {EISDIR, ERROR_DIRECTORY_NOT_SUPPORTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ECONNREFUSED, WSAECONNREFUSED},
};

}  // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD code) {
    lastError = code;
}

DWORD Win32ErrorFromErrno(int err) {
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.err == err)
            return entry.code;
    }
    return ERROR_GEN_FAILURE;
}

int ErrnoFromWin32Error(DWORD code) {
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.code == code)
            return entry.err;
    }
    return 0;
}

DWORD SetLastErrorFromErrno(int err) {
    const DWORD code = Win32ErrorFromErrno(err);
    SetLastError(code);
    return code;
}

HRESULT HResultFromErrno(int err) {
    return HRESULT_FROM_WIN32(static_cast<std::int32_t>(Win32ErrorFromErrno(err)));
}
