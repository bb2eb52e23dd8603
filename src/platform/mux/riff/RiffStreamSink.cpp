// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/riff/RiffStreamSink.h"

#include <algorithm>

HRESULT RiffStreamSink::WriteAt(std::uint64_t position, const void* data, std::size_t size) {
    if (stream_ == nullptr)
        return VFW_E_NOT_CONNECTED;
    // Seeks only when the stream's position is unknown or differs from where the last write ended,
    // so back-to-back appends go out without a seek.
    if (!positionKnown_ || position != position_) {
        // Seek takes a signed 64-bit offset, so larger positions are refused before the cast.
        if (position > static_cast<std::uint64_t>(INT64_MAX))
            return E_INVALIDARG;
        LARGE_INTEGER move;
        move.QuadPart = static_cast<LONGLONG>(position);
        HRESULT hr = stream_->Seek(move, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) {
            // After a failed seek or write the stream's position is unknown, so the next call
            // seeks again.
            positionKnown_ = false;
            return hr;
        }
        position_ = position;
        positionKnown_ = true;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // Writes in pieces of at most 1 GiB to fit the ULONG count: 3.5 GiB goes out as 1, 1, 1
        // and 0.5 GiB.
        const auto piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        ULONG written = 0;
        HRESULT hr = stream_->Write(bytes, piece, &written);
        if (FAILED(hr)) {
            positionKnown_ = false;
            return hr;
        }
        if (written != piece) {
            // A stream that takes less than it was given without saying why has failed.
            positionKnown_ = false;
            return E_FAIL;
        }
        bytes += piece;
        size -= piece;
        // Tracks where the stream now stands, so the next contiguous call skips the seek.
        position_ += piece;
    }
    return S_OK;
}
