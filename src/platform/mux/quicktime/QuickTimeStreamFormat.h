// SPDX-License-Identifier: Apache-2.0
// Reads the stream formats the QuickTime movie is written with out of the media types offered
// to the multiplexer's input pins.
#pragma once

#include <optional>

#include "platform/dshow/DShowTypes.h"
#include "platform/mux/quicktime/QuickTimeFileBuilder.h"

// Compressed video with a FourCC subtype and a VIDEOINFO or VIDEOINFO2 block whose frame size
// and average frame time the movie can describe; nothing otherwise.
std::optional<QuickTimeVideoFormat> QuickTimeVideoFormatOf(const AM_MEDIA_TYPE& mt);

// PCM audio in a WAVEFORMATEX block the movie can describe; nothing otherwise.
std::optional<QuickTimeAudioFormat> QuickTimeAudioFormatOf(const AM_MEDIA_TYPE& mt);
