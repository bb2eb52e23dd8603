// SPDX-License-Identifier: Apache-2.0
#include "platform/dshow/MediaFormats.h"

#include "platform/dshow/MediaGuids.h"

// The size check covers the read of bmiHeader. For VideoInfo the header ends at byte 88, so a
// 60-byte block gives null. A null pbFormat gives null whatever cbFormat says.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt) {
    if (!mt.pbFormat)
        return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}
