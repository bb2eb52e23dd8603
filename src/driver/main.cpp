// SPDX-License-Identifier: Apache-2.0
// Vorlin: repairs damaged VQRZ captures into a new AVI or QuickTime file.
#include <memory>

#include "driver/RunVorlin.h"
#include "graph/OutputClasses.h"
#include "graph/OutputGraph.h"
#include "platform/win/ProgramStart.h"

int main(int argc, char** argv) {
    // The arguments as the program's byte strings, whatever form the system keeps them in.
    ProgramStart start(argc, argv);
    // The media-graph components are ours; make them known before the run creates any.
    RegisterOutputClasses();
    // The process ends with the run: once its files are committed, no stop signal may end it
    // with a signal's status.
    return RunVorlin(
        start.ArgumentCount(), start.Arguments(), [] { return std::make_unique<OutputGraph>(); },
        stdout, stderr, HoldEnd::KeepToExit);
}
