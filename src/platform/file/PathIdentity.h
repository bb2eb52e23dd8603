// SPDX-License-Identifier: Apache-2.0
// Which file a path names, as the file system decides it (through symbolic links, ".." after a
// link and bind mounts), and whether a path leads to a stream rather than to a file. In plain
// types: each system has its source in system/posix or system/windows.
#pragma once

#include <string>

// True when a and b name one file: the same name in the same folder, the folders compared by
// device and inode (on Windows by volume and file number, and the names blind to case, as
// Windows compares them), or paths that lead to one existing file (through symbolic or hard
// links, or a short name). A path that names a folder, or whose folder cannot be reached,
// names no file here.
bool PathsNameOneFile(const std::string& a, const std::string& b);

// What a path leads to when it leads to a stream, which is written into and never replaced.
struct PathStream {
    enum class Kind {
        None,        // a file, a folder, or nothing yet: not a stream
        Descriptor,  // one of this process's open descriptors (/dev/fd/N, /dev/stdout, ...)
        Opened,      // a character device or a FIFO (on Windows a device such as NUL or CON,
                     // or a named pipe): opened for writing
        Socket,      // a socket: connected to
    };
    Kind kind = Kind::None;
    int descriptor = -1;  // Descriptor: the descriptor the path stands for
};

// The stream a path leads to. A descriptor link is found by the folder it lies in (this
// process's descriptor folder), so /dev/stdout counts even when standard output is a file.
PathStream StreamAtPath(const std::string& path);
