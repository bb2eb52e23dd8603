// SPDX-License-Identifier: Apache-2.0
// One input of the QuickTime multiplexer: takes a video or a PCM audio stream and hands every
// sample to the movie as it arrives.
#pragma once

#include "platform/dshow/BaseInputPin.h"

class QuickTimeMux;

class QuickTimeInputPin final : public CBaseInputPin {
  public:
    enum class Stream { None, Video, Audio };

    QuickTimeInputPin(QuickTimeMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name);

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
