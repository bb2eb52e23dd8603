// SPDX-License-Identifier: Apache-2.0
// The long options through the real vorlin program: --help, --version, unknown or malformed
// options, and "--" before a path that starts with a dash.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "VorlinRun.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs the vorlin program with table-driven argument lists and checks the exit code, the first
// line of standard error, and where the usage text appears. Each OptionCase row becomes one test
// instance, named after its name field through PrintTo and the naming lambda. A second test ties
// the version printed by --version to the build's project version, the usage text and the man
// page. A last test runs the binary inside a temporary directory with "--", so that paths starting
// with a dash are read as paths.
std::string FileText(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One row of the option table. It holds the arguments after the program name, the expected exit
// code and the expected first line of standard error. It also says whether the usage head must
// appear anywhere in standard error, or at the very start of standard output.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* firstErrLine;  // nullptr: standard error must be empty
    bool usageOnErr;
    bool usageOnOut;
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

// The exit codes seen here are 0 for help and 1 for argument errors, which also print usage to
// standard error. Rows with code 2 get past parsing and then fail to open the missing input, so
// they check that the ignored-argument warning comes first.
const OptionCase kOptionCases[] = {
    {.name = "NoArguments",
     .args = {},
     .exitCode = 1,
     .firstErrLine = "Usage: Vorlin inputfile.avi outputfile.avi [switches]",
     .usageOnErr = true,
     .usageOnOut = false},
    {.name = "Help",
     .args = {"--help"},
     .exitCode = 0,
     .firstErrLine = nullptr,
     .usageOnErr = false,
     .usageOnOut = true},
    {.name = "HelpWinsOverPaths",
     .args = {"in.avi", "--help", "out.avi"},
     .exitCode = 0,
     .firstErrLine = nullptr,
     .usageOnErr = false,
     .usageOnOut = true},
    {.name = "UnknownOption",
     .args = {"in.avi", "out.avi", "--frobnicate"},
     .exitCode = 1,
     .firstErrLine = "Unknown option: --frobnicate",
     .usageOnErr = true,
     .usageOnOut = false},
    {.name = "ValueForAFlag",
     .args = {"--dry-run=yes", "in.avi", "out.avi"},
     .exitCode = 1,
     .firstErrLine = "Option --dry-run takes no value",
     .usageOnErr = true,
     .usageOnOut = false},
    {.name = "ReportWithoutFile",
     .args = {"--report", "in.avi", "out.avi"},
     .exitCode = 1,
     .firstErrLine = "Option --report needs a file: --report=FILE",
     .usageOnErr = true,
     .usageOnOut = false},
    // What the run ignores is said before it goes on as it always has (here to an input
    // that is not there).
    {.name = "RestOfARateIsSaid",
     .args = {"missing-in.avi", "out.avi", "-f29,97"},
     .exitCode = 2,
     .firstErrLine = "Ignored: \",97\" of -f29,97 (read as -f29)",
     .usageOnErr = false,
     .usageOnOut = false},
    {.name = "UnknownSwitchIsSaid",
     .args = {"missing-in.avi", "out.avi", "-x"},
     .exitCode = 2,
     .firstErrLine = "Ignored: -x (unknown switch)",
     .usageOnErr = false,
     .usageOnOut = false},
    {.name = "ThirdPathIsSaid",
     .args = {"missing-in.avi", "out.avi", "extra.avi"},
     .exitCode = 2,
     .firstErrLine = "Ignored: extra.avi (only two paths are used)",
     .usageOnErr = false,
     .usageOnOut = false},
};

class CommandLineTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineTest, AnswersAndExits) {
    const OptionCase& c = GetParam();
    // Each run is bounded by the limit given as the second argument, so a hang fails the test
    // instead of stalling it.
    const e2e::VorlinResult r = e2e::RunVorlinProgram(c.args, 30);
    e2e::ExpectOrderlyEnd(r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // The trailing newline makes a match require the whole usage line, not just its start.
    const std::string usageHead = "Usage: Vorlin inputfile.avi outputfile.avi [switches]\n";
    if (c.firstErrLine == nullptr) {
        EXPECT_EQ(r.err, "");
    } else {
        // When standard error has no newline, find returns npos and substr keeps the whole text,
        // so a single unterminated line is still compared in full.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstErrLine) << r.err;
    }
    // On standard error the usage may follow the error line, so it is searched anywhere. On
    // standard output, rfind at position 0 only tests a prefix, so the usage must be the first
    // thing printed.
    EXPECT_EQ(r.err.find(usageHead) != std::string::npos, c.usageOnErr) << r.err;
    EXPECT_EQ(r.out.rfind(usageHead, 0) == 0, c.usageOnOut) << r.out;
    if (c.usageOnOut) {
        // Each option must appear as an indented line: a newline, seven spaces, the option, then "
        // - " before its text, e.g. "\n       --help - ".
        for (const char* option : {"--report=FILE", "--dry-run", "--help", "--version"})
            EXPECT_NE(r.out.find(std::string("\n       ") + option + " - "), std::string::npos)
                << option << " missing in\n"
                << r.out;
    }
}

// The row name becomes the instance suffix, e.g. Options/CommandLineTest.AnswersAndExits/Help.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One version everywhere: the build's project version, the usage line and the man page; the
// licence follows the version line, as GNU programs print theirs.
TEST(CommandLine, VersionIsTheProjectVersion) {
    const e2e::VorlinResult r = e2e::RunVorlinProgram({"--version"}, 30);
    EXPECT_EQ(r.exitCode, 0);
    // Standard output is compared whole, so any extra or reordered line fails the test.
    EXPECT_EQ(r.out, std::string("vorlin ") + VORLIN_PROJECT_VERSION +
                         "\n"
                         "License Apache-2.0: Apache License, Version 2.0 "
                         "<https://www.apache.org/licenses/LICENSE-2.0>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(r.err, "");
    // With no arguments the usage goes to standard error, and its version line must carry the same
    // version followed by ", ".
    const e2e::VorlinResult usage = e2e::RunVorlinProgram({}, 30);
    EXPECT_NE(usage.err.find(std::string("  Vorlin version: ") + VORLIN_PROJECT_VERSION + ", "),
              std::string::npos)
        << usage.err;
    // FileText gives an empty string for a file it cannot open, which then fails the find below
    // instead of throwing.
    const std::string manPage = FileText(fs::path(VORLIN_SOURCE_DIR) / "docs" / "vorlin.1");
    EXPECT_NE(manPage.find(std::string("\"Vorlin ") + VORLIN_PROJECT_VERSION + "\""),
              std::string::npos);
}

// After "--" a path may start with a dash: it is a path, not the -d... switch it would be.
TEST(CommandLine, DoubleDashBeforeADashNamedPath) {
    testsupport::TempDir dir("vorlin-options");
    capture::CaptureBuilder builder;
    // The default capture is written under a dash-leading name in the temporary directory.
    builder.WriteTo(dir / "-n.avi");
    // The shell changes into the temporary directory so the relative dash-named paths reach the
    // program unchanged. With sh -c, the word after the script becomes $0 (the binary) and the
    // next becomes $1 (the directory).
    const testsupport::ProcessResult r = testsupport::RunProcessBounded(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" -- -n.avi -out.avi -f29.97",
         e2e::VorlinBinary().string(), dir.Path().string()},
        60);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Only the input and the output may remain: no file named after a misread switch and no stray
    // temporary file.
    EXPECT_EQ(e2e::DirEntries(dir.Path()), (std::set<std::string>{"-n.avi", "-out.avi"}));
    // Progress output is stripped first so the frame count line and "Done" are adjacent; the
    // default capture is expected to yield 90 frames.
    EXPECT_NE(e2e::WithoutProgress(r.out).find("found 90 frames\nDone\n"), std::string::npos)
        << r.out;
}

}  // namespace
