// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviMuxInputPin.h"

#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/mux/avi/AviMux.h"

namespace {

// The bitmap header of a VideoInfo/VideoInfo2 block, or null when the block is short.
const BYTE* BitmapHeaderBytes(const AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat == nullptr)
        return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return mt.pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader);
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return mt.pbFormat + offsetof(VIDEOINFOHEADER2, bmiHeader);
    return nullptr;
}

REFERENCE_TIME FrameTimeOf(const AM_MEDIA_TYPE& mt) {
    if (BitmapHeaderBytes(mt) == nullptr)
        return 0;
    // AvgTimePerFrame sits at the same offset in both video headers.
    static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) ==
                  offsetof(VIDEOINFOHEADER2, AvgTimePerFrame));
    REFERENCE_TIME t;
    std::memcpy(&t, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), sizeof t);
    return t;
}

}  // namespace

AviMuxInputPin::AviMuxInputPin(AviMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin("AVI Mux input", mux, lock, phr, name), mux_(mux) {}

HRESULT AviMuxInputPin::CheckMediaType(const CMediaType* mt) {
    if (mt == nullptr)
        return E_POINTER;
    if (*mt->Type() == MEDIATYPE_Video) {
        const BYTE* header = BitmapHeaderBytes(*mt);
        if (header == nullptr)
            return S_FALSE;
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, header, sizeof bih);
        // The rate and the frame size go into the headers; without them there is no file.
        if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biWidth <= 0 || bih.biHeight == 0 ||
            FrameTimeOf(*mt) <= 0)
            return S_FALSE;
        return S_OK;
    }
    if (*mt->Type() == MEDIATYPE_Audio) {
        if (*mt->Subtype() != MEDIASUBTYPE_PCM || *mt->FormatType() != FORMAT_WaveFormatEx ||
            mt->Format() == nullptr || mt->FormatLength() < 16)
            return S_FALSE;
        WAVEFORMATEX wfx{};
        std::memcpy(&wfx, mt->Format(), std::min<ULONG>(mt->FormatLength(), sizeof wfx));
        if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nBlockAlign == 0 || wfx.nAvgBytesPerSec == 0)
            return S_FALSE;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT AviMuxInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        mux_->InputConnected();
    return hr;
}

HRESULT AviMuxInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    return mux_->WriteSample(this, sample);
}

HRESULT AviMuxInputPin::EndOfStream() {
    // The file is finished when the filter stops, once every stream has ended or not.
    return CheckStreaming() == VFW_E_NOT_CONNECTED ? VFW_E_NOT_CONNECTED : S_OK;
}

bool AviMuxInputPin::IsVideo() const {
    return m_mt.majortype == MEDIATYPE_Video;
}

const BYTE* AviMuxInputPin::BitmapHeader() const {
    return BitmapHeaderBytes(m_mt);
}

REFERENCE_TIME AviMuxInputPin::AverageFrameTime() const {
    return FrameTimeOf(m_mt);
}

RateFraction AviMuxInputPin::FrameRate() const {
    return StreamFrameRate(AverageFrameTime(), OfferedFrameRate(GetConnected()));
}
