// Vorlin: repairs damaged VQRZ captures into a new AVI or QuickTime file.
#include <memory>

#include "driver/RunVorlin.h"
#include "driver/UnfinishedOutput.h"

int main(int argc, char** argv) {
    return RunVorlin(argc, argv, [] { return std::make_unique<UnfinishedOutput>(); });
}
