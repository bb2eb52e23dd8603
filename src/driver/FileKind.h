// A path's kind by its extension, which decides whether the run accepts it.
#pragma once

enum class FileKind { Other = 0, Avi = 1, Mov = 2, Dpx = 3, Cine = 4 };

// The kind by the text after the last '.' of the full path, compared in lower case. A path
// that cannot be made a full path of at most 259 characters is Other.
FileKind FileKindOfPath(const char* path);
