// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/FrameTimeChange.h"

#include <cstddef>
#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"

namespace {

// AvgTimePerFrame sits at the same offset in both video headers.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) ==
              offsetof(VIDEOINFOHEADER2, AvgTimePerFrame));
// Both header types keep AvgTimePerFrame at this offset (the static_assert above checks it), so
// one offset serves VideoInfo and VideoInfo2 blocks.
constexpr std::size_t kFrameTimeAt = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);
// The first byte after the frame time; the comparison resumes here and runs to the end of the
// format block.
constexpr std::size_t kFrameTimeEnd = kFrameTimeAt + sizeof(REFERENCE_TIME);

// True only when the block exists, its format type is one of the two video headers and cbFormat
// covers the whole header, so reading kFrameTimeAt..kFrameTimeEnd stays in bounds.
bool HoldsVideoHeader(const AM_MEDIA_TYPE& type) {
    if (type.pbFormat == nullptr)
        return false;
    if (type.formattype == FORMAT_VideoInfo)
        return type.cbFormat >= sizeof(VIDEOINFOHEADER);
    return type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2);
}

}  // namespace

REFERENCE_TIME VideoFrameTimeOf(const AM_MEDIA_TYPE& type) {
    if (!HoldsVideoHeader(type))
        return 0;
    REFERENCE_TIME time;
    // memcpy instead of a cast, since the format block need not be aligned for an 8-byte read.
    std::memcpy(&time, type.pbFormat + kFrameTimeAt, sizeof time);
    return time;
}

bool ChangesOnlyFrameTime(const AM_MEDIA_TYPE& connected, const AM_MEDIA_TYPE& proposed) {
    // The proposed time must be positive, so a block that says 0 or a negative value is never
    // taken as a rate change.
    if (connected.majortype != MEDIATYPE_Video || !HoldsVideoHeader(connected) ||
        !HoldsVideoHeader(proposed) || VideoFrameTimeOf(proposed) <= 0)
        return false;
    // cbFormat must match too, which gives both blocks the same length for the byte comparisons
    // below.
    if (proposed.majortype != connected.majortype || proposed.subtype != connected.subtype ||
        proposed.formattype != connected.formattype ||
        proposed.bFixedSizeSamples != connected.bFixedSizeSamples ||
        proposed.bTemporalCompression != connected.bTemporalCompression ||
        proposed.lSampleSize != connected.lSampleSize || proposed.cbFormat != connected.cbFormat)
        return false;
    const BYTE* a = connected.pbFormat;
    const BYTE* b = proposed.pbFormat;
    // Compares the bytes before the frame time and the bytes after it. HoldsVideoHeader ensured
    // cbFormat covers the whole header, so cbFormat - kFrameTimeEnd cannot underflow.
    return std::memcmp(a, b, kFrameTimeAt) == 0 &&
           std::memcmp(a + kFrameTimeEnd, b + kFrameTimeEnd, connected.cbFormat - kFrameTimeEnd) ==
               0;
}
