// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/TextStream.h"

#include <windows.h>

#include "platform/file/system/windows/WidePath.h"

namespace sys {

namespace {

// The path in the form the system opens: "NUL" is "\\.\NUL", "//./pipe/x" is "\\.\pipe\x".
std::uint32_t FullPathOf(const std::string& path, WidePath& resolved) {
    const std::uint32_t error = ResolveWidePath(path, resolved);
    return error != 0 ? error : resolved.namesFolder ? ERROR_INVALID_NAME : 0;
}

const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

HANDLE OpenForWriting(const std::u16string& path) {
    return CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct TextStream::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

TextStream::TextStream() : state_(std::make_unique<State>()) {}

TextStream::~TextStream() {
    Close();
}

std::uint32_t TextStream::Check(const std::string& path, const PathStream&) {
    WidePath resolved;
    if (const std::uint32_t error = FullPathOf(path, resolved); error != 0)
        return error;
    if (resolved.place == WidePath::Place::Pipe) {
        // Asks whether the pipe is there without connecting to it: a busy one is there too.
        if (WaitNamedPipeW(Wide(resolved.full), 1) || GetLastError() == ERROR_SEM_TIMEOUT)
            return 0;
        return GetLastError();
    }
    // A device opens at once, and opening it for writing shows whether the user may.
    const HANDLE handle = OpenForWriting(resolved.full);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(handle);
    return 0;
}

bool TextStream::IsOpen() const {
    return state_->handle != INVALID_HANDLE_VALUE;
}

std::uint32_t TextStream::Open(const std::string& path, const PathStream&) {
    WidePath resolved;
    if (const std::uint32_t error = FullPathOf(path, resolved); error != 0)
        return error;
    for (;;) {
        state_->handle = OpenForWriting(resolved.full);
        if (state_->handle != INVALID_HANDLE_VALUE)
            return 0;
        // Every instance of the pipe is taken: wait for its server to offer another.
        if (GetLastError() != ERROR_PIPE_BUSY)
            return GetLastError();
        if (!WaitNamedPipeW(Wide(resolved.full), NMPWAIT_WAIT_FOREVER))
            return GetLastError();
    }
}

std::uint32_t TextStream::Write(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        constexpr std::size_t kMaxCall = std::size_t{1} << 30;
        DWORD put = 0;
        if (!WriteFile(state_->handle, data, static_cast<DWORD>(left < kMaxCall ? left : kMaxCall),
                       &put, nullptr))
            return GetLastError();
        if (put == 0)
            return ERROR_WRITE_FAULT;
        data += put;
        left -= put;
    }
    return 0;
}

void TextStream::Close() {
    if (state_->handle != INVALID_HANDLE_VALUE)
        CloseHandle(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
}

}  // namespace sys
