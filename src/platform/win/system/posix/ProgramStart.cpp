// SPDX-License-Identifier: Apache-2.0
#include "platform/win/ProgramStart.h"

ProgramStart::ProgramStart(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        pointers_.push_back(argv[i]);
    // The list ends with a null pointer after the argc entries, as an argv array does.
    pointers_.push_back(nullptr);
}

ProgramStart::~ProgramStart() = default;
