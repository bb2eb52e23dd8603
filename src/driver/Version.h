// SPDX-License-Identifier: Apache-2.0
// The program's version, kept in one place: the project version of the build.
#pragma once

// "1.15"
const char* VorlinVersion();

// What --version prints after the version line: the licence, and what it allows.
const char* VorlinLicenseNotice();
