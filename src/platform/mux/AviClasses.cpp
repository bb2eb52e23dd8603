/*
 * Registers the AVI multiplexer and the file writer, pairing each class identifier with its
 * CreateInstance factory.
 */
#include "platform/mux/AviClasses.h"

#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/mux/AviMux.h"
#include "platform/mux/FileWriter.h"

void RegisterAviClasses() {
    RegisterComClass(CLSID_AviDest, &AviMux::CreateInstance);
    RegisterComClass(CLSID_FileWriter, &FileWriter::CreateInstance);
}
