// SPDX-License-Identifier: Apache-2.0
#include "ConsoleEvent.h"

#include <windows.h>

namespace windows_test {

// Wraps console calls: a nonzero count of attached processes means a console exists, and group 0
// signals every process sharing it.
bool HasConsole() {
    DWORD processes[4];
    return GetConsoleProcessList(processes, 4) > 0;
}

bool SendCtrlC() {
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

void Pause(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace windows_test
