// SPDX-License-Identifier: Apache-2.0
// A path as Windows resolves it: its full UTF-16 form, the folder and name of a file, or the
// device or pipe it names. In plain types; used by the Windows sources beside it only.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

struct WidePath {
    enum class Place {
        File,    // a name in a folder of a volume or a share
        Pipe,    // a named pipe (\\.\pipe\..., \\server\pipe\...)
        Device,  // any other name in the device namespace: NUL, CON, COM1, \\.\C: ...
    };
    Place place = Place::File;
    // The path as given names a folder: its last part is "." or "..", or it ends in a
    // separator. Windows would resolve "out.avi\." to the file out.avi, so this is decided on
    // the text as given.
    bool namesFolder = false;
    std::u16string full;    // a File's in the form that lifts the length limit
    std::u16string folder;  // a File's folder in the same form, with its trailing separator
    std::u16string name;    // a File's last part
};

// Resolves path (the program's bytes) as the system would open it. 0 or the system's error code.
std::uint32_t ResolveWidePath(const std::string& path, WidePath& resolved);

}  // namespace sys
