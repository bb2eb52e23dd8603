// SPDX-License-Identifier: Apache-2.0
// What a program takes from the system as it starts: its arguments as the program's byte
// strings, and a console that shows its UTF-8 lines.
#pragma once

#include <string>
#include <vector>

// On POSIX the arguments are the bytes main received, and the console is left as it is. On
// Windows the arguments are read from the system's UTF-16 command line (main's are in a code
// page that cannot hold every name) and converted losslessly (TextConversion.h); a console
// shows UTF-8 while the program runs and gets its code page back at the end.
class ProgramStart {
  public:
    ProgramStart(int argc, char** argv);
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    int ArgumentCount() const { return static_cast<int>(pointers_.size()) - 1; }
    // argv-shaped: ArgumentCount() strings and a null pointer.
    char** Arguments() { return pointers_.data(); }

  private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    // To give back; 0 when it was not changed. POSIX leaves the console as it is.
    [[maybe_unused]] unsigned consoleCodePage_ = 0;
};
