// SPDX-License-Identifier: Apache-2.0
// The file writer's input pin: accepts a byte stream connection (MEDIATYPE_Stream) and is
// itself the IStream the upstream multiplexer writes through.
#pragma once

#include "platform/dshow/BasePin.h"

class FileWriter;

class FileWriterInputPin final : public CBasePin, public IStream {
  public:
    FileWriterInputPin(FileWriter* writer, CCritSec* lock, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* mt) override;

    // IStream: positioned writes only.
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT Commit(DWORD flags) override;

  private:
    FileWriter* writer_;
};
