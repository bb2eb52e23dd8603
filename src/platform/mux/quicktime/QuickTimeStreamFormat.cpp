// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeStreamFormat.h"

#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"

// Each mismatch returns nothing, so the caller can turn the type down; the last check asks the
// file builder whether it can describe what was read.
std::optional<QuickTimeVideoFormat> QuickTimeVideoFormatOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Video || !IsFourCCSubtype(mt.subtype))
        return std::nullopt;
    const BITMAPINFOHEADER* header = BitmapHeaderOf(mt);  // checks the block's length
    if (header == nullptr)
        return std::nullopt;
    // The subtype names the codec; the bitmap header must agree with it.
    if (header->biCompression != mt.subtype.Data1)
        return std::nullopt;
    // AVI-style headers keep AvgTimePerFrame at one offset in both layouts, as the static_assert
    // checks, so one read serves either; memcpy takes it without assuming pbFormat is aligned for
    // a 64-bit value.
    REFERENCE_TIME averageFrameTime = 0;
    static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) ==
                  offsetof(VIDEOINFOHEADER2, AvgTimePerFrame));
    std::memcpy(&averageFrameTime, mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
                sizeof(averageFrameTime));
    QuickTimeVideoFormat format;
    format.width = header->biWidth;
    format.height = header->biHeight;
    // biCompression equals subtype.Data1 here, so the atom type comes from the same FourCC the pin
    // was offered.
    format.codec = AtomTypeFromFourCC(header->biCompression);
    format.averageFrameTime = averageFrameTime;
    if (!QuickTimeFileBuilder::IsSupported(format))
        return std::nullopt;
    return format;
}

// Only uncompressed PCM described by a WAVEFORMATEX block is taken.
std::optional<QuickTimeAudioFormat> QuickTimeAudioFormatOf(const AM_MEDIA_TYPE& mt) {
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx || mt.pbFormat == nullptr)
        return std::nullopt;
    // PCM needs no cbSize, so the 16-byte form of the block is enough.
    if (mt.cbFormat < offsetof(WAVEFORMATEX, cbSize))
        return std::nullopt;
    // The block may end before cbSize, so it is copied into a zeroed struct up to its own length;
    // a 16-byte block leaves cbSize at 0.
    WAVEFORMATEX wave{};
    std::memcpy(&wave, mt.pbFormat,
                mt.cbFormat < sizeof(WAVEFORMATEX) ? mt.cbFormat : sizeof(WAVEFORMATEX));
    // The block alignment must be whole bytes per sample times channels: stereo 16-bit needs 2 × 2
    // = 4, and any other value is refused.
    if (wave.wFormatTag != WAVE_FORMAT_PCM ||
        wave.nBlockAlign != wave.nChannels * (wave.wBitsPerSample / 8))
        return std::nullopt;
    QuickTimeAudioFormat format;
    format.channels = wave.nChannels;
    format.sampleRate = wave.nSamplesPerSec;
    format.bitsPerSample = wave.wBitsPerSample;
    if (!QuickTimeFileBuilder::IsSupported(format))
        return std::nullopt;
    return format;
}
