// SPDX-License-Identifier: Apache-2.0
// The chunk and list codes of every RIFF file.
#pragma once

#include "platform/win/FourCC.h"

constexpr FourCC kFourCC_RIFF = FourCCOf("RIFF");
constexpr FourCC kFourCC_LIST = FourCCOf("LIST");
constexpr FourCC kFourCC_JUNK = FourCCOf("JUNK");
