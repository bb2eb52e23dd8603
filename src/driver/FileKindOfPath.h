// SPDX-License-Identifier: Apache-2.0
// The run's path checks: a path's kind by its extension, and the length that refuses it.
#pragma once

#include <cstddef>

#include "graph/FileKind.h"

// The kind by the text after the last '.' of the full path, compared in lower case. A path
// that cannot be made a full path of at most 259 characters is Other.
FileKind FileKindOfPath(const char* path);

// Why a path with an accepted extension is Other all the same: it is longer than the limit.
struct PathOverlength {
    std::size_t length = 0;  // characters of the form that is too long
    std::size_t limit = 0;   // at most this many; 0 when the path is not refused for its length
    bool fullForm = false;   // the full form is too long (else the path as given)
};

// The length that alone keeps an .avi or .mov path from being accepted, if any: more than
// 258 characters as given, or more than 259 in full form.
PathOverlength OverlengthOfPath(const char* path);
