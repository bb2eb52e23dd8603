// SPDX-License-Identifier: Apache-2.0
// An input pin of the AVI multiplexer: takes one video (VideoInfo/VideoInfo2, any FourCC)
// or PCM audio stream and hands each sample to the multiplexer as it arrives.
#pragma once

#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/MediaInterfaces.h"
#include "platform/mux/ExactFrameRate.h"

class AviMux;

class AviMuxInputPin final : public CBaseInputPin, public IFrameRateChange {
  public:
    AviMuxInputPin(AviMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The rate goes into the headers written when the file is finished.
    HRESULT ChangeFrameRate(const AM_MEDIA_TYPE* type) override;

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;
    // Samples are written at once; a receive never waits for another stream.
    HRESULT ReceiveCanBlock() override { return S_FALSE; }
    HRESULT EndOfStream() override;

    bool IsVideo() const;
    // The connected type's format, as the builder takes it.
    const BYTE* BitmapHeader() const;
    REFERENCE_TIME AverageFrameTime() const;
    // The video rate as a fraction: exact when the upstream pin offers it.
    RateFraction FrameRate() const;

  private:
    AviMux* mux_;
};
