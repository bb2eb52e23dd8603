// SPDX-License-Identifier: Apache-2.0
#include "driver/Version.h"

const char* VorlinVersion() {
    return VORLIN_VERSION;
}
