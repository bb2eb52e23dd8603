// SPDX-License-Identifier: Apache-2.0
// Registers the AVI multiplexer (CLSID_AviDest) and the file writer (CLSID_FileWriter).
#pragma once

void RegisterAviClasses();
