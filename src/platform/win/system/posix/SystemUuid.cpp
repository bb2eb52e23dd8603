// SPDX-License-Identifier: Apache-2.0
#include "platform/win/system/SystemUuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace sys {

// From the kernel's random source, as the platform's RPC run time makes them.
bool NewUuidBytes(std::uint8_t (&bytes)[16]) {
    std::uint8_t drawn[16];
    std::size_t filled = 0;
    while (filled < sizeof drawn) {
        const ssize_t got = getrandom(drawn + filled, sizeof drawn - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    // Byte 7 holds the top of Data3 (the version), byte 8 the variant (10xx).
    drawn[7] = static_cast<std::uint8_t>((drawn[7] & 0x0F) | 0x40);
    drawn[8] = static_cast<std::uint8_t>((drawn[8] & 0x3F) | 0x80);
    for (std::size_t i = 0; i < sizeof drawn; ++i)
        bytes[i] = drawn[i];
    return true;
}

}  // namespace sys
