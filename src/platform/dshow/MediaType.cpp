// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/MediaType.h"

#include <cstring>

#include "platform/com/ComRuntime.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    // Each pointer is set to null after it is released, and the length is zeroed. A second call on
    // the same record, such as InitMediaType followed by the destructor, therefore frees and
    // releases nothing twice.
    if (mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.pbFormat = nullptr;
    }
    mt.cbFormat = 0;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (!dst || !src)
        return E_POINTER;
    // A record copied onto itself would get a fresh block in place of its own, leaving the old one
    // unfreed and adding a second reference to pUnk.
    if (dst == src)
        return S_OK;
    *dst = *src;
    // The shallow copy above has already taken the GUIDs, flags and sample size. A block is copied
    // only when both a length and a pointer are present; otherwise the copy gets neither, so a
    // source with cbFormat 12 and a null pbFormat yields 0 and null.
    if (src->cbFormat != 0 && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->cbFormat = 0;
            // pUnk is cleared before the AddRef below would run, so a failed copy holds no
            // reference that a later FreeMediaType on dst could release.
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        dst->pbFormat = nullptr;
        dst->cbFormat = 0;
    }
    // pUnk arrived with the shallow copy; this reference is dst's own and is given back by
    // FreeMediaType.
    if (dst->pUnk)
        dst->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
    // The raw block is never read, because CopyMediaType overwrites every field with the shallow
    // copy before touching any pointer.
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return nullptr;
    if (FAILED(CopyMediaType(mt, src))) {
        // A failed copy leaves no format block or pUnk in the record, so freeing the record itself
        // is enough.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt)
        return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

// The zero-filled base gives InitMediaType's FreeMediaType null pointers to inspect.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) : CMediaType() {
    if (majorType)
        majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : CMediaType() {
    Set(other);
}

// The delegation to the default constructor runs first, so Set frees a zeroed record rather than
// uninitialised pointers.
CMediaType::CMediaType(const CMediaType& other) : CMediaType() {
    Set(other);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
    Set(other);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
    Set(other);
    return *this;
}

CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) {
    // Set frees this type before copying, so copying from itself would read a block already freed.
    if (&other == this)
        return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &other);
    if (FAILED(hr)) {
        // After a failed copy, the GUIDs, flags and sample size of other remain in this type, with
        // no format block and no pUnk.
        pbFormat = nullptr;
        cbFormat = 0;
    }
    return hr;
}

// Sample size, fixed-size flag, temporal compression and pUnk are not compared, so types that
// differ only in lSampleSize are equal.
bool CMediaType::operator==(const CMediaType& other) const {
    if (majortype != other.majortype || subtype != other.subtype ||
        formattype != other.formattype || cbFormat != other.cbFormat)
        return false;
    if (cbFormat == 0)
        return true;
    // When the lengths match but a pointer is null, the types are equal only if both pointers are
    // null.
    if (!pbFormat || !other.pbFormat)
        return pbFormat == other.pbFormat;
    return std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool CMediaType::IsValid() const {
    return majortype != GUID_NULL;
}

void CMediaType::SetSampleSize(ULONG size) {
    if (size == 0) {
        // lSampleSize keeps its old value; GetSampleSize reports 0 whenever samples are
        // variable-size.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

void CMediaType::SetVariableSize() {
    bFixedSizeSamples = FALSE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // The old block is freed before the new allocation. Unlike ReallocFormatBuffer, a failure
    // therefore leaves no format block.
    if (pbFormat) {
        CoTaskMemFree(pbFormat);
        pbFormat = nullptr;
        cbFormat = 0;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block)
        return nullptr;
    std::memset(block, 0, length);
    if (pbFormat) {
        // The shorter of the two lengths is kept. Growing 88 bytes to 120 keeps 88 and zero-fills
        // the last 32; shrinking to 40 keeps the first 40.
        std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = block;
    cbFormat = length;
    return block;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
    BYTE* block = AllocFormatBuffer(length);
    if (!block)
        return false;
    if (length != 0)
        std::memcpy(block, format, length);
    return true;
}

void CMediaType::ResetFormatBuffer() {
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
    // A null GUID in partial matches anything.
    if (partial->majortype != GUID_NULL && partial->majortype != majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype)
        return false;
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype || partial->cbFormat != cbFormat)
            return false;
        // The format block is compared only when partial names a format type, and then the lengths
        // must be exactly equal.
        if (cbFormat != 0 && std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}

bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

void CMediaType::InitMediaType() {
    // The format block and pUnk are released first, so a type already in use can be reset without
    // leaking.
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
}
