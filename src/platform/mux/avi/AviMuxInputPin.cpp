// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviMuxInputPin.h"

#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/mux/FrameTimeChange.h"
#include "platform/mux/avi/AviMux.h"

namespace {

// The bitmap header of a VideoInfo/VideoInfo2 block, or null when the block is short.
const BYTE* BitmapHeaderBytes(const AM_MEDIA_TYPE& mt) {
    // A format block that is missing gives null, and the callers treat that the same as a block
    // that is too short.
    if (mt.pbFormat == nullptr)
        return nullptr;
    // The whole VIDEOINFOHEADER (or VIDEOINFOHEADER2) must fit in cbFormat, not just up to
    // bmiHeader, so a non-null result always has a complete BITMAPINFOHEADER behind it; any other
    // format type gives null.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return mt.pbFormat + offsetof(VIDEOINFOHEADER, bmiHeader);
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return mt.pbFormat + offsetof(VIDEOINFOHEADER2, bmiHeader);
    return nullptr;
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
        // The header is copied out rather than read in place, because nothing here makes the
        // format bytes aligned for the structure; biHeight may be negative, as in a top-down
        // image, but not zero.
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, header, sizeof bih);
        // The rate and the frame size go into the headers; without them there is no file.
        if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biWidth <= 0 || bih.biHeight == 0 ||
            VideoFrameTimeOf(*mt) <= 0)
            return S_FALSE;
        return S_OK;
    }
    // Audio is taken only as PCM in a WaveFormatEx block of at least 16 bytes, the size without
    // cbSize.
    if (*mt->Type() == MEDIATYPE_Audio) {
        if (*mt->Subtype() != MEDIASUBTYPE_PCM || *mt->FormatType() != FORMAT_WaveFormatEx ||
            mt->Format() == nullptr || mt->FormatLength() < 16)
            return S_FALSE;
        // The structure is zeroed and then filled with at most sizeof(WAVEFORMATEX) bytes, so a
        // 16-byte block reads with cbSize 0 and a longer block is cut to the structure; a zero
        // block size or byte rate is refused.
        WAVEFORMATEX wfx{};
        std::memcpy(&wfx, mt->Format(), std::min<ULONG>(mt->FormatLength(), sizeof wfx));
        if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.nBlockAlign == 0 || wfx.nAvgBytesPerSec == 0)
            return S_FALSE;
        return S_OK;
    }
    // Other major types are refused with S_FALSE, not an error code.
    return S_FALSE;
}

HRESULT AviMuxInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFrameRateChange)
        return GetInterface(static_cast<IFrameRateChange*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AviMuxInputPin::ChangeFrameRate(const AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    // The pin lock is held across the check against m_mt and the SetMediaType that replaces it, so
    // both see the same connected type.
    CAutoLock lock(m_pLock);
    const CMediaType proposed(*type);
    // A change is taken only on a connected pin, for a type that ChangesOnlyFrameTime accepts
    // against the current m_mt and that CheckMediaType would still accept.
    if (!IsConnected() || !ChangesOnlyFrameTime(m_mt, proposed) ||
        CheckMediaType(&proposed) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const REFERENCE_TIME frameTime = VideoFrameTimeOf(proposed);
    // The multiplexer is asked first, with the new frame time combined with whatever rate the
    // upstream pin offers; when it refuses, m_mt is left as it was.
    const HRESULT hr = mux_->ChangeVideoRate(
        this, frameTime, StreamFrameRate(frameTime, OfferedFrameRate(GetConnected())));
    if (FAILED(hr))
        return hr;
    return SetMediaType(&proposed);
}

HRESULT AviMuxInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    // The multiplexer is told of a connection only after the base class has accepted it.
    if (SUCCEEDED(hr))
        mux_->InputConnected();
    return hr;
}

HRESULT AviMuxInputPin::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Any result other than S_OK from the base checks, S_FALSE included, keeps the sample from the
    // multiplexer and goes back to the sender.
    if (hr != S_OK)
        return hr;
    return mux_->WriteSample(this, sample);
}

// CheckStreaming failures other than VFW_E_NOT_CONNECTED, such as a stopped filter, are answered
// with S_OK.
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

// This and FrameRate read the current m_mt, so after an accepted ChangeFrameRate they report the
// new rate.
REFERENCE_TIME AviMuxInputPin::AverageFrameTime() const {
    return VideoFrameTimeOf(m_mt);
}

RateFraction AviMuxInputPin::FrameRate() const {
    return StreamFrameRate(AverageFrameTime(), OfferedFrameRate(GetConnected()));
}
