// SPDX-License-Identifier: Apache-2.0
// File handles over the system's files: open, positioned reads and writes, 64-bit seeks.
#pragma once

#include <cstdint>

#include "platform/win/WinTypes.h"

using HANDLE = void*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Opens a regular file (or block device). Sharing flags are not passed on: every file is opened
// sharing everything, so a file still being written opens and reads, and is never locked
// against others.
// A directory is refused with ERROR_DIRECTORY_NOT_SUPPORTED ("Is a directory"), another
// non-file (a FIFO, a terminal) with ERROR_NOT_SUPPORTED. An access of 0 opens
// for queries only (no read permission needed). Only synchronous use:
// security attributes and the template handle must be null.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads up to toRead bytes at the handle's position and advances it by the count read.
// A read at or past the end succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, LPOVERLAPPED overlapped);

// Writes all bytes at the handle's position and advances it.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               LPOVERLAPPED overlapped);

// Moves the position. A position past the end is allowed (a later read gets 0 bytes); one
// before the start fails with ERROR_NEGATIVE_SEEK and leaves the position as it was.
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod);

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);

// Identity of an open file: the same volume serial and index mean the same file, whatever
// path, link or symbolic link led to it.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

BOOL CloseHandle(HANDLE handle);
