// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeInputPin.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/FrameTimeChange.h"
#include "platform/mux/quicktime/QuickTimeMux.h"
#include "platform/mux/quicktime/QuickTimeStreamFormat.h"

namespace {

// Video is tried first, so a type that both format readers accept counts as video; None means the
// movie can describe neither.
QuickTimeInputPin::Stream StreamOf(const AM_MEDIA_TYPE& mt) {
    if (QuickTimeVideoFormatOf(mt))
        return QuickTimeInputPin::Stream::Video;
    if (QuickTimeAudioFormatOf(mt))
        return QuickTimeInputPin::Stream::Audio;
    return QuickTimeInputPin::Stream::None;
}

}  // namespace

QuickTimeInputPin::QuickTimeInputPin(QuickTimeMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(nullptr, mux, lock, phr, name), mux_(mux) {}

// S_FALSE turns away both a type the movie cannot describe and a second input of a kind another
// connected input already carries, judged by the connections at the moment of the query.
HRESULT QuickTimeInputPin::CheckMediaType(const CMediaType* mt) {
    if (mt == nullptr)
        return E_POINTER;
    const Stream stream = StreamOf(*mt);
    if (stream == Stream::None || mux_->OtherInputCarries(this, stream))
        return S_FALSE;
    return S_OK;
}

HRESULT QuickTimeInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFrameRateChange)
        return GetInterface(static_cast<IFrameRateChange*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// The change is taken only on a connected video input, and only when the proposed type differs
// from the current one in frame time alone. The movie is told first, and the pin's type is
// replaced only if the movie accepts the rate, so a refused rate leaves both as they were.
HRESULT QuickTimeInputPin::ChangeFrameRate(const AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    const CMediaType proposed(*type);
    if (ConnectedStream() != Stream::Video || !ChangesOnlyFrameTime(m_mt, proposed) ||
        StreamOf(proposed) != Stream::Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr =
        mux_->ChangeVideoRate(VideoFrameTimeOf(proposed), OfferedFrameRate(GetConnected()));
    if (FAILED(hr))
        return hr;
    return SetMediaType(&proposed);
}

// Once the connection stands, the multiplexer may list a further free input.
HRESULT QuickTimeInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        mux_->InputConnected();
    return hr;
}

QuickTimeInputPin::Stream QuickTimeInputPin::ConnectedStream() const {
    return IsConnected() ? StreamOf(m_mt) : Stream::None;
}

// Any result from the base class other than S_OK stops the sample here, so S_FALSE is passed back
// unchanged as well.
HRESULT QuickTimeInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return mux_->ReceiveSample(ConnectedStream(), sample);
}
