// SPDX-License-Identifier: Apache-2.0
// The program's exit codes, as the README's table gives them; a signal's 128+N is the
// platform's.
#pragma once

// The repair ran to its end and wrote the output file (a dry run: would have); or the help or
// the version was printed.
constexpr int kExitSuccess = 0;
// Usage or a refused path; the output could not be set up or data was lost; the report could
// not be written.
constexpr int kExitFailed = 1;
// The input cannot be opened.
constexpr int kExitInputUnreadable = 2;
// The output or report path cannot be used: found before the input is read.
constexpr int kExitPathUnusable = 3;
// Writing the output failed; no partial file is left.
constexpr int kExitOutputIncomplete = 4;
// A run that ended without writing a file: nothing in the input could be saved.
constexpr int kExitNothingWritten = 5;
