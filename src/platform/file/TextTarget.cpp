// SPDX-License-Identifier: Apache-2.0
#include "platform/file/TextTarget.h"

#include <utility>

namespace {

// System error codes use 0 for none; 0 maps to S_OK, and any other code goes through
// HRESULT_FROM_WIN32.
HRESULT FromCode(std::uint32_t error) {
    return error == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<std::int32_t>(error));
}

}  // namespace

TextTarget::TextTarget(std::string path) : path_(std::move(path)), stream_(StreamAtPath(path_)) {}

TextTarget::~TextTarget() = default;

HRESULT TextTarget::Check(const std::string& path) {
    const PathStream stream = StreamAtPath(path);
    // With no stream at the path, it is checked as a file target instead.
    if (stream.kind == PathStream::Kind::None)
        return OutputFile::CheckTarget(path);
    return FromCode(sys::TextStream::Check(path, stream));
}

HRESULT TextTarget::Prepare(std::string text) {
    text_ = std::move(text);
    if (IsStream())
        return streamWriter_.IsOpen() ? S_OK : FromCode(streamWriter_.Open(path_, stream_));
    // A new OutputFile, sized for the text, replaces and destroys any earlier one, so a second
    // Prepare starts over.
    file_ = std::make_unique<OutputFile>(path_, text_.size());
    HRESULT hr = file_->Open();
    if (SUCCEEDED(hr))
        hr = file_->Append(text_.data(), text_.size());
    if (SUCCEEDED(hr))
        hr = file_->Prepare();
    return hr;
}

HRESULT TextTarget::Commit() {
    if (IsStream()) {
        const HRESULT hr =
            streamWriter_.IsOpen() ? FromCode(streamWriter_.Write(text_)) : E_UNEXPECTED;
        // The stream is closed whether or not the write succeeded, so the next Prepare opens it
        // again.
        streamWriter_.Close();
        return hr;
    }
    if (!file_)
        return E_UNEXPECTED;
    const HRESULT hr = file_->Commit();
    file_.reset();
    return hr;
}
