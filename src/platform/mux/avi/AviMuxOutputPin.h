// SPDX-License-Identifier: Apache-2.0
// The AVI multiplexer's output pin "AVI Out": connects to a pin that exposes IStream and
// writes the file through it. No samples and no allocator.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/dshow/BasePin.h"

class AviMuxOutputPin final : public CBasePin {
  public:
    AviMuxOutputPin(CBaseFilter* mux, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

    IStream* Stream() const { return stream_.Get(); }

  private:
    ComPtr<IStream> stream_;
};
