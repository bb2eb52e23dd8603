// SPDX-License-Identifier: Apache-2.0
// Media types: CMediaType owns a copy of its format block; free functions for AM_MEDIA_TYPE.
#pragma once

#include "platform/dshow/DShowTypes.h"

// Releases the format block and pUnk of mt and clears them (the record itself stays).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Deep copy into dst (whose previous contents are not freed); E_OUTOFMEMORY on failure.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// Heap copy (CoTaskMemAlloc) for enumerators and samples; null on failure.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);
// Frees a type made by CreateMediaType, including its format block.
void DeleteMediaType(AM_MEDIA_TYPE* mt);

class CMediaType : public AM_MEDIA_TYPE {
  public:
    // Null types, fixed-size samples of size 1, no temporal compression, no format.
    CMediaType();
    explicit CMediaType(const GUID* majorType);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    // Deep copy; E_OUTOFMEMORY leaves this type with no format block.
    HRESULT Set(const AM_MEDIA_TYPE& other);
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }
    bool IsValid() const;  // major type set

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* type) { majortype = *type; }
    void SetType(REFGUID type) { majortype = type; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetSubtype(REFGUID type) { subtype = type; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* type) { formattype = *type; }
    void SetFormatType(REFGUID type) { formattype = type; }

    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }
    // Fixed-size samples of this size (0 means variable-size).
    void SetSampleSize(ULONG size);
    void SetVariableSize();

    ULONG FormatLength() const { return cbFormat; }
    BYTE* Format() const { return pbFormat; }
    // A new zero-filled format block of length bytes replacing the old one; null on failure.
    BYTE* AllocFormatBuffer(ULONG length);
    // Grows or shrinks the block keeping its leading bytes; null on failure (old block kept).
    BYTE* ReallocFormatBuffer(ULONG length);
    // Copies length bytes as the new format block; false on failure.
    bool SetFormat(const BYTE* format, ULONG length);
    void ResetFormatBuffer();

    // True when every GUID set in partial (non-null) equals ours.
    bool MatchesPartial(const CMediaType* partial) const;
    // True when the major type, subtype or format type is null.
    bool IsPartiallySpecified() const;
    void InitMediaType();
};
