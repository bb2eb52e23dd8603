// SPDX-License-Identifier: Apache-2.0
// One text written whole to a path: into the stream the path leads to, which is never
// replaced, or in place of a file through a temporary file, in one step.
#pragma once

#include <memory>
#include <string>

#include "platform/file/OutputFile.h"
#include "platform/file/PathIdentity.h"
#include "platform/file/system/TextStream.h"
#include "platform/win/HResult.h"

class TextTarget {
  public:
    explicit TextTarget(std::string path);
    ~TextTarget();  // a file prepared and never committed is dropped
    TextTarget(const TextTarget&) = delete;
    TextTarget& operator=(const TextTarget&) = delete;

    // Whether a text could be written at path, found before any work is done: for a stream
    // that it is open for writing or may be opened for it, otherwise OutputFile::CheckTarget.
    // Opens and creates nothing.
    static HRESULT Check(const std::string& path);

    const std::string& Path() const { return path_; }
    bool IsStream() const { return stream_.kind != PathStream::Kind::None; }

    // Makes the text ready to go out in one step: a file's temporary file is written and
    // synced; a stream is opened (a FIFO waits here for its reader). Called again, it starts
    // over with the new text.
    HRESULT Prepare(std::string text);
    // Puts the file in the target's place, or writes the text into the stream.
    HRESULT Commit();

  private:
    std::string path_;
    PathStream stream_;
    std::string text_;
    std::unique_ptr<OutputFile> file_;
    sys::TextStream streamWriter_;
};
