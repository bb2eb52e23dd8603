// SPDX-License-Identifier: Apache-2.0
// A stream a whole text is written into (a device, a pipe, a socket, a descriptor the process
// holds), as the system opens and writes it. In plain types: each system has its source in
// posix/ or windows/. Failures are the platform's system error codes (ERROR_...); 0 means none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file/PathIdentity.h"

namespace sys {

class TextStream {
  public:
    TextStream();
    ~TextStream();  // closes what it opened
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // Whether the stream at path takes a text, found without opening what would wait for its
    // other end (a FIFO, a pipe).
    static std::uint32_t Check(const std::string& path, const PathStream& stream);

    // Opens the stream for writing; a FIFO or a pipe waits here for its other end.
    std::uint32_t Open(const std::string& path, const PathStream& stream);
    bool IsOpen() const;
    // Writes the whole text.
    std::uint32_t Write(const std::string& text);
    void Close();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sys
