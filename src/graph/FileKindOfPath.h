// SPDX-License-Identifier: Apache-2.0
// A path's kind by its extension, the one rule both the run's path checks and the output
// graph's choice of container follow, and the length that refuses a path.
#pragma once

#include <cstddef>

#include "graph/FileKind.h"

// The kind by the text after the last '.' of the full path, compared in lower case. A path
// that cannot be made a full path of at most 259 characters is Other.
FileKind FileKindOfPath(const char* path);

// The same rule whatever the path's length: the container a path makes. Other when the path
// cannot be made a full path at all.
FileKind ExtensionKindOfPath(const char* path);

// True when the path names a folder as it is written: its last part is "." or "..", or it
// ends in a separator ('/', on Windows '\\' too). Such a path is never a file to write,
// whatever its extension.
bool NamesFolder(const char* path);

// Why a path with an accepted extension is Other all the same: it is longer than the limit.
struct PathOverlength {
    std::size_t length = 0;  // characters of the form that is too long
    std::size_t limit = 0;   // at most this many; 0 when the path is not refused for its length
    bool fullForm = false;   // the full form is too long (else the path as given)
};

// The length that alone keeps an .avi or .mov path from being accepted, if any: more than
// 258 characters as given, or more than 259 in full form.
PathOverlength OverlengthOfPath(const char* path);
