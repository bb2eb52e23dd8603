// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeInputPin.h"

#include "platform/dshow/MediaGuids.h"
#include "platform/mux/quicktime/QuickTimeMux.h"
#include "platform/mux/quicktime/QuickTimeStreamFormat.h"

namespace {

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

HRESULT QuickTimeInputPin::CheckMediaType(const CMediaType* mt) {
    if (mt == nullptr)
        return E_POINTER;
    const Stream stream = StreamOf(*mt);
    if (stream == Stream::None || mux_->OtherInputCarries(this, stream))
        return S_FALSE;
    return S_OK;
}

HRESULT QuickTimeInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        mux_->InputConnected();
    return hr;
}

QuickTimeInputPin::Stream QuickTimeInputPin::ConnectedStream() const {
    return IsConnected() ? StreamOf(m_mt) : Stream::None;
}

HRESULT QuickTimeInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return mux_->ReceiveSample(ConnectedStream(), sample);
}
