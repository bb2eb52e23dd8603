// SPDX-License-Identifier: Apache-2.0
// Reads of the input away from the scan's position, for looks ahead that must not disturb
// the pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/FileApi.h"

// Reads up to count bytes at offset and puts the position back where it was. Returns the
// count read: fewer at the end of the file, 0 on a failure.
std::size_t ReadInputAt(HANDLE input, std::uint64_t offset, std::uint8_t* out, std::size_t count);

// The input's size as it stands now: it may still be growing under another program.
std::uint64_t CurrentInputSize(HANDLE input, std::uint64_t sizeAtOpen);
