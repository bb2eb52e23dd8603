// SPDX-License-Identifier: Apache-2.0
// Path services: full-path resolution, splitting and joining paths, case-blind comparison.
#pragma once

#include <cstddef>

#include "platform/win/WinTypes.h"

#if defined(_WIN32)
// Windows' C run-time declares the path functions below under the same names, and its versions
// end the process when a part does not fit its buffer. The run-time's declarations are read
// first and the program's calls are sent to the versions here, which return ERANGE instead.
#include <stdlib.h>  // _MAX_PATH .. _MAX_EXT, the same values as below
#include <string.h>
#define _splitpath_s PlatformSplitPathS
#define _splitpath PlatformSplitPath
#define _makepath_s PlatformMakePathS
#define _makepath PlatformMakePath
#define _stricmp PlatformStricmp
#define _strnicmp PlatformStrnicmp
#else
constexpr std::size_t _MAX_PATH = 260;
constexpr std::size_t _MAX_DRIVE = 3;
constexpr std::size_t _MAX_DIR = 256;
constexpr std::size_t _MAX_FNAME = 256;
constexpr std::size_t _MAX_EXT = 256;

using errno_t = int;
#endif

constexpr DWORD MAX_PATH = 260;

// Whether c ends a part of a path: '/', and on Windows '\\' too (on POSIX a backslash is an
// ordinary character in a name).
constexpr bool IsPathSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The full path of fileName against the current directory, with "." and ".." resolved and
// repeated separators folded, without touching the file system beyond the current directory.
// On POSIX only '/' separates: a backslash is an ordinary character in a name there.
// Returns the length written without the terminator; when bufferLength is too small, the
// size needed including the terminator (nothing written); 0 on failure with the last error
// set. *filePart, when asked for, points at the last component, or is null when the path ends
// in a separator.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);

// Splits a path into drive (always empty: a drive letter stays part of the directory, so that
// _makepath_s joins the parts to the same path), directory (up to and including the last '/'
// or '\\'), file name, and extension (from the last '.' of the last component, dot included).
// Any output may be null. A component that does not fit its buffer empties every output and
// returns ERANGE; a null path returns EINVAL. Nothing is ever cut short: a shortened part
// would name another file.
errno_t _splitpath_s(const char* path, char* drive, std::size_t driveSize, char* dir,
                     std::size_t dirSize, char* fname, std::size_t fnameSize, char* ext,
                     std::size_t extSize);

// The fixed-size form: buffers of _MAX_DRIVE, _MAX_DIR, _MAX_FNAME and _MAX_EXT bytes.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// Joins the parts: a drive letter gains ':', a directory without a trailing separator gains
// '/', an extension without its dot gains one. If the result does not fit pathSize bytes, the
// path is left empty and ERANGE returned.
errno_t _makepath_s(char* path, std::size_t pathSize, const char* drive, const char* dir,
                    const char* fname, const char* ext);

// The fixed-size form: path holds _MAX_PATH bytes.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

// ASCII case-blind comparison: negative, 0 or positive like strcmp on lower-cased text.
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, std::size_t count);
