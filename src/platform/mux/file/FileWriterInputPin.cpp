// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/file/FileWriterInputPin.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/mux/file/FileWriter.h"

// writer_ is the owning filter, and every stream call is passed to it.
FileWriterInputPin::FileWriterInputPin(FileWriter* writer, CCritSec* lock, HRESULT* phr)
    : CBasePin("File Writer input", writer, lock, phr, u"Input", PINDIR_INPUT), writer_(writer) {}

HRESULT FileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr)
        return E_POINTER;
    // The pin itself is the IStream; the multiplexer's output pin asks for it when it connects.
    if (riid == IID_IStream)
        return GetInterface(static_cast<IStream*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT FileWriterInputPin::CheckMediaType(const CMediaType* mt) {
    if (mt == nullptr)
        return E_POINTER;
    // Only the major type is checked; any subtype or format is accepted.
    return *mt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

// Reading is not offered, and the count is zeroed.
HRESULT FileWriterInputPin::Read(void* /*pv*/, ULONG /*cb*/, ULONG* read) {
    if (read != nullptr)
        *read = 0;
    return E_NOTIMPL;
}

HRESULT FileWriterInputPin::Write(const void* pv, ULONG cb, ULONG* written) {
    return writer_->StreamWrite(pv, cb, written);
}

// Write and Seek both run under the writer's fileLock_ and share its single position.
HRESULT FileWriterInputPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    return writer_->StreamSeek(move, origin, newPosition);
}

HRESULT FileWriterInputPin::SetSize(ULARGE_INTEGER /*newSize*/) {
    return E_NOTIMPL;
}

// The flags are ignored: every Commit finishes the file by the writer's abort and hold rules.
HRESULT FileWriterInputPin::Commit(DWORD /*flags*/) {
    return writer_->StreamCommit();
}
