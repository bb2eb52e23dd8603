// SPDX-License-Identifier: Apache-2.0
// Vorlin: repairs damaged VQRZ captures into a new AVI or QuickTime file.
#include <memory>

#include "driver/RunVorlin.h"
#include "graph/OutputClasses.h"
#include "graph/OutputGraph.h"

int main(int argc, char** argv) {
    // The media-graph components are ours; make them known before the run creates any.
    RegisterOutputClasses();
    // The process ends with the run: once its files are committed, no stop signal may end it
    // with a signal's status.
    return RunVorlin(
        argc, argv, [] { return std::make_unique<OutputGraph>(); }, stdout, stderr,
        HoldEnd::KeepToExit);
}
