// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviClasses.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/mux/avi/AviMux.h"
#include "platform/mux/file/FileWriter.h"

// Pairs each class identifier with the CreateInstance factory of the class it names: the AVI
// multiplexer, then the file writer.
void RegisterAviClasses() {
    RegisterComClass(CLSID_AviDest, &AviMux::CreateInstance);
    RegisterComClass(CLSID_FileWriter, &FileWriter::CreateInstance);
}
