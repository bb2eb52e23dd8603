// SPDX-License-Identifier: Apache-2.0
#include "PipeServer.h"

#include <windows.h>

#include <thread>

namespace windows_test {

// The reader thread fills received while it runs; Received and the destructor read it only after
// joining that thread, so the two never touch it at the same time.
struct PipeServer::State {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    std::thread reader;
    std::string received;
};

PipeServer::PipeServer(const std::string& name)
    : path_("\\\\.\\pipe\\" + name), state_(std::make_unique<State>()) {
    // One instance, inbound only, byte mode, blocking calls. On failure pipe stays
    // INVALID_HANDLE_VALUE, no thread starts, and Created reports false.
    state_->pipe = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                    1, 4096, 4096, 0, nullptr);
    if (state_->pipe == INVALID_HANDLE_VALUE)
        return;
    // The thread holds a raw pointer to State; this is sound only because the destructor joins it
    // before state_ frees State.
    state_->reader = std::thread([state = state_.get()] {
        // A client that came first, or came and went already, has left its bytes all the same.
        if (!ConnectNamedPipe(state->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED &&
            GetLastError() != ERROR_NO_DATA)
            return;
        char buffer[4096];
        DWORD got = 0;
        // The loop ends when ReadFile fails, as it does once the client has closed its end, or
        // when it returns zero bytes.
        while (ReadFile(state->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
            state->received.append(buffer, got);
    });
}

PipeServer::~PipeServer() {
    if (state_->reader.joinable()) {
        // A client that never came: let the server's wait end.
        const HANDLE client =
            CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (client != INVALID_HANDLE_VALUE)
            CloseHandle(client);
        state_->reader.join();
    }
    if (state_->pipe != INVALID_HANDLE_VALUE)
        CloseHandle(state_->pipe);
}

bool PipeServer::Created() const {
    return state_->pipe != INVALID_HANDLE_VALUE;
}

// Blocks until the client closes. After the first join the thread is no longer joinable, so later
// calls return the same string at once.
std::string PipeServer::Received() {
    if (state_->reader.joinable())
        state_->reader.join();
    return state_->received;
}

}  // namespace windows_test
