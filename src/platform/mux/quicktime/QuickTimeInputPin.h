// SPDX-License-Identifier: Apache-2.0
// One input of the QuickTime multiplexer: takes a video or a PCM audio stream and hands every
// sample to the movie as it arrives.
#pragma once

#include "platform/dshow/BaseInputPin.h"
#include "platform/dshow/MediaInterfaces.h"

class QuickTimeMux;

class QuickTimeInputPin final : public CBaseInputPin, public IFrameRateChange {
  public:
    enum class Stream { None, Video, Audio };

    QuickTimeInputPin(QuickTimeMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The rate goes into `moov`, written when the movie is completed.
    HRESULT ChangeFrameRate(const AM_MEDIA_TYPE* type) override;

    // A video type or a PCM type the movie can describe, and of a kind no other input of the
    // multiplexer carries already (the movie holds one video and one audio track).
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT Receive(IMediaSample* sample) override;

    // What the connection carries; None while unconnected.
    Stream ConnectedStream() const;

  private:
    QuickTimeMux* mux_;
};
