// SPDX-License-Identifier: Apache-2.0
// A Ctrl-C as the console gives it, in plain types: the tests include the platform's headers,
// which cannot stand beside <windows.h>.
#pragma once

namespace windows_test {

// Whether the process has a console (a Wine started without a terminal gives it none).
bool HasConsole();

// Sends Ctrl-C to every process on this process's console, this one included, whose handlers
// then run on a thread of their own. False when the process has no console.
bool SendCtrlC();

// Lets the handlers of an event sent before have their turn.
void Pause(int milliseconds);

}  // namespace windows_test
