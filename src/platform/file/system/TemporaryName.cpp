// SPDX-License-Identifier: Apache-2.0
#include "platform/file/system/TemporaryName.h"

#include <random>

namespace sys {

std::string TemporaryName() {
    std::random_device device;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".vorlin-";
    for (int i = 0; i < 10; ++i)
        name += kDigits[device() % 36];
    return name + ".part";
}

}  // namespace sys
