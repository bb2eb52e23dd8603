// SPDX-License-Identifier: Apache-2.0
// Media type, format and class identifiers of the media graph, and the FourCC subtype rule.
#pragma once

#include "platform/win/FourCC.h"
#include "platform/win/Guid.h"
#include "platform/win/WinTypes.h"

// The subtype of a FourCC: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID FourCCSubtype(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// True when guid follows the FourCC subtype rule.
bool IsFourCCSubtype(REFGUID guid);

// A GUID built from, and read back as, a FourCC.
class FOURCCMap : public GUID {
  public:
    FOURCCMap() : GUID(FourCCSubtype(0)) {}
    explicit FOURCCMap(DWORD fourcc) : GUID(FourCCSubtype(fourcc)) {}
    explicit FOURCCMap(const GUID* guid) : GUID(*guid) {}
    DWORD GetFOURCC() const { return Data1; }
    void SetFOURCC(DWORD fourcc) { *static_cast<GUID*>(this) = FourCCSubtype(fourcc); }
};

// 'vids'
constexpr GUID MEDIATYPE_Video = FourCCSubtype(MakeFourCC('v', 'i', 'd', 's'));
// 'auds'
constexpr GUID MEDIATYPE_Audio = FourCCSubtype(MakeFourCC('a', 'u', 'd', 's'));
// {E436EB83-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIATYPE_Stream = {
    0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

constexpr GUID MEDIASUBTYPE_PCM = FourCCSubtype(0x00000001);
// {E436EB88-524F-11CE-9F53-0020AF0BA770}
constexpr GUID MEDIASUBTYPE_Avi = {
    0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// {05589F80-C356-11CE-BF01-00AA0055595A}
constexpr GUID FORMAT_VideoInfo = {
    0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}
constexpr GUID FORMAT_VideoInfo2 = {
    0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// {05589F81-C356-11CE-BF01-00AA0055595A}
constexpr GUID FORMAT_WaveFormatEx = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// {0F6417D6-C318-11D0-A43F-00A0C9223196}
constexpr GUID FORMAT_None = {
    0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// {E436EBB3-524F-11CE-9F53-0020AF0BA770}
constexpr CLSID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {1E651CC0-B199-11D0-8212-00C04FC32C45}
constexpr CLSID CLSID_MemoryAllocator = {
    0x1E651CC0, 0xB199, 0x11D0, {0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45}};
// {E2510970-F137-11CE-8B67-00AA00A3F1A6}
constexpr CLSID CLSID_AviDest = {
    0xE2510970, 0xF137, 0x11CE, {0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
// {8596E5F0-0DA5-11D0-BD21-00A0C911CE86}
constexpr CLSID CLSID_FileWriter = {
    0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
