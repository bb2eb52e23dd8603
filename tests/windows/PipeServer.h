// SPDX-License-Identifier: Apache-2.0
// A named pipe with a server that takes one client and reads what it writes, in plain types:
// the tests include the platform's headers, which cannot stand beside <windows.h>.
#pragma once

#include <memory>
#include <string>

namespace windows_test {

class PipeServer {
  public:
    // Creates \\.\pipe\<name> and waits for its client on a thread of its own.
    explicit PipeServer(const std::string& name);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool Created() const;
    const std::string& Path() const { return path_; }
    // Everything the client wrote before it closed its end (waits for that).
    std::string Received();

  private:
    struct State;
    std::string path_;
    std::unique_ptr<State> state_;
};

}  // namespace windows_test
