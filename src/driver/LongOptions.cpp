// SPDX-License-Identifier: Apache-2.0
#include "driver/LongOptions.h"

#include <cstring>
#include <string_view>

const char* const kLongOptionHelp =
    "       --report=FILE - write an account of the run as JSON to FILE (- for standard "
    "output; the run's lines then go to standard error).\n"
    "       --dry-run - make every pass and the report, but write no output file.\n"
    "       --help - show this text.\n"
    "       --version - show the version and the licence.\n";

namespace {

// Applies one "--name[=value]" argument; false with options.error set when it is not one.
bool ApplyLongOption(std::string_view text, LongOptions& options) {
    // The split is at the first '=', so "--report=a=b" gives the path "a=b". Without '=',
    // substr(0, npos) is the whole text.
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? text.substr(equals + 1) : std::string_view{};
    // "--help=" counts as having a value, even though the value is empty, and is refused.
    auto noValue = [&](bool& flag) {
        if (hasValue) {
            options.error = "Option " + std::string(name) + " takes no value";
            return false;
        }
        flag = true;
        return true;
    };
    if (name == "--help")
        return noValue(options.help);
    if (name == "--version")
        return noValue(options.version);
    if (name == "--dry-run")
        return noValue(options.dryRun);
    if (name == "--report") {
        // Both "--report" and "--report=" are refused. A later --report replaces the path of an
        // earlier one.
        if (value.empty()) {
            options.error = "Option --report needs a file: --report=FILE";
            return false;
        }
        options.reportPath = std::string(value);
        return true;
    }
    options.error = "Unknown option: " + std::string(text);
    return false;
}

}  // namespace

CommandLine SplitCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    // The loop starts at 0 so that argv[0] stays first in args.
    for (int i = 0; i < argc; ++i) {
        char* arg = argv[i];
        // The program name is never an option.
        if (i > 0 && !optionsEnded && arg != nullptr && std::strncmp(arg, "--", 2) == 0) {
            // Only the first bare "--" is dropped; once options have ended, a later one goes to
            // args.
            if (arg[2] == '\0') {
                optionsEnded = true;
                continue;
            }
            // The first bad option ends the split, and the arguments after it are left out of
            // args; the caller learns of this from options.error.
            if (!ApplyLongOption(arg, line.options))
                return line;
            continue;
        }
        line.args.push_back(arg);
        // After "--", an argument in a path's place is a path even when it starts with '-'.
        line.pathOnly.push_back(optionsEnded && line.args.size() <= 3);
    }
    return line;
}
