// SPDX-License-Identifier: Apache-2.0
// A fresh random GUID from the system, in plain types only.
#pragma once

#include <cstdint>

namespace sys {

// The 16 bytes of a version-4 GUID as files store them (Data1..3 little-endian); false, with
// the bytes untouched, when the system's random source fails.
bool NewUuidBytes(std::uint8_t (&bytes)[16]);

}  // namespace sys
