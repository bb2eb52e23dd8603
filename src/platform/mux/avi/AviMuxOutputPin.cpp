// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviMuxOutputPin.h"

#include "platform/dshow/MediaGuids.h"

AviMuxOutputPin::AviMuxOutputPin(CBaseFilter* mux, CCritSec* lock, HRESULT* phr)
    : CBasePin("AVI Out", mux, lock, phr, u"AVI Out", PINDIR_OUTPUT) {}

HRESULT AviMuxOutputPin::CheckMediaType(const CMediaType* mt) {
    if (mt == nullptr)
        return E_POINTER;
    if (*mt->Type() != MEDIATYPE_Stream)
        return S_FALSE;
    // A null subtype is a wildcard; anything else must say AVI.
    if (*mt->Subtype() != GUID_NULL && *mt->Subtype() != MEDIASUBTYPE_Avi)
        return S_FALSE;
    return S_OK;
}

HRESULT AviMuxOutputPin::GetMediaType(int position, CMediaType* mt) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (mt == nullptr)
        return E_POINTER;
    mt->InitMediaType();
    mt->SetType(MEDIATYPE_Stream);
    mt->SetSubtype(MEDIASUBTYPE_Avi);
    mt->SetFormatType(FORMAT_None);
    mt->SetVariableSize();
    return S_OK;
}

HRESULT AviMuxOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The file goes out through the other pin's byte stream; a pin without one cannot take it.
    return pin->QueryInterface(IID_PPV_ARGS(&stream_));
}

HRESULT AviMuxOutputPin::BreakConnect() {
    stream_.Reset();
    return CBasePin::BreakConnect();
}
