// SPDX-License-Identifier: Apache-2.0
// What a filter that writes one file keeps for IFileSinkFilter2: the name as it was given, the
// path it names on this system, and the mode. The owning filter's lock guards it.
#pragma once

#include <string>

#include "platform/dshow/DShowTypes.h"

class FileSinkSettings {
  public:
    explicit FileSinkSettings(DWORD initialMode) : mode_(initialMode) {}

    // Escaped bytes of a name that is not UTF-8 turn back into those bytes; an empty name
    // names no file.
    HRESULT SetFileName(LPCOLESTR fileName);
    // A copy of the name in task memory; mt (when given) gets the major type only.
    HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt, REFGUID majorType) const;
    HRESULT SetMode(DWORD flags);
    HRESULT GetMode(DWORD* flags) const;

    const std::string& Path() const { return path_; }

  private:
    std::u16string fileName_;
    std::string path_;
    DWORD mode_;
};
