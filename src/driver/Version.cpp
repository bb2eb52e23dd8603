#include "driver/Version.h"

const char* VorlinVersion() {
    return VORLIN_VERSION;
}
