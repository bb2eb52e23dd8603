// SPDX-License-Identifier: Apache-2.0
#include "driver/Version.h"

// The macro's value is returned as is.
const char* VorlinVersion() {
    return VORLIN_VERSION;
}

// Adjacent literals join into one string, each line ending in a newline.
const char* VorlinLicenseNotice() {
    return "License Apache-2.0: Apache License, Version 2.0 "
           "<https://www.apache.org/licenses/LICENSE-2.0>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}
