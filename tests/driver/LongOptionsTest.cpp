// SPDX-License-Identifier: Apache-2.0
// The long options taken out of a command line: where they may stand, their values, "--", and
// the error an unknown or malformed one gives.
#include "driver/LongOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/common/RowName.h"

namespace {

// One command line and how SplitCommandLine should divide it. A field left out means that option
// was not given and no error arose; reportPath stays nullopt without --report.
struct LineCase {
    const char* name;
    std::vector<std::string> argv;  // the program name first
    // The program name and every argument that is not a long option, in their original order; a
    // leading "--" itself is dropped.
    std::vector<std::string> args;  // what is left for the paths and the short switches
    // One flag per entry of args, true only for an argument after "--" that stands where a path
    // goes. Such an argument is a path even if it begins with a dash; "-f25" after the paths stays
    // false.
    std::vector<bool> pathOnly;
    // The options taken out.
    bool help = false;
    bool version = false;
    bool dryRun = false;
    std::optional<std::string> reportPath = std::nullopt;
    // The first bad option sets this text and ends the split, so args keeps only what stood before
    // it and later options, even --help, are not seen.
    std::string error = {};
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

// Built once in a function-local static so the vector, whose members are not literals, outlives
// every parameterized test that reads it.
const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {.name = "NoLongOptions",
         .argv = {"vorlin", "in.avi", "out.avi", "-f25"},
         .args = {"vorlin", "in.avi", "out.avi", "-f25"},
         .pathOnly = {false, false, false, false}},
        {.name = "OptionsStandAnywhere",
         .argv = {"vorlin", "--report=r.json", "in.avi", "--dry-run", "out.mov", "-n"},
         .args = {"vorlin", "in.avi", "out.mov", "-n"},
         .pathOnly = {false, false, false, false},
         .dryRun = true,
         .reportPath = "r.json"},
        {.name = "ReportToStandardOutput",
         .argv = {"vorlin", "in.avi", "out.avi", "--report=-"},
         .args = {"vorlin", "in.avi", "out.avi"},
         .pathOnly = {false, false, false},
         .reportPath = "-"},
        {.name = "LaterReportWins",
         .argv = {"vorlin", "--report=a.json", "--report=b.json"},
         .args = {"vorlin"},
         .pathOnly = {false},
         .reportPath = "b.json"},
        {.name = "HelpAndVersion",
         .argv = {"vorlin", "--help", "--version"},
         .args = {"vorlin"},
         .pathOnly = {false},
         .help = true,
         .version = true},
        // After "--" nothing is an option, and what stands in a path's place is a path.
        {.name = "DoubleDashEndsOptions",
         .argv = {"vorlin", "--", "-clip.avi", "--out.avi", "-f25", "--help"},
         .args = {"vorlin", "-clip.avi", "--out.avi", "-f25", "--help"},
         .pathOnly = {false, true, true, false, false}},
        {.name = "ProgramNameIsNeverAnOption",
         .argv = {"--vorlin", "in.avi"},
         .args = {"--vorlin", "in.avi"},
         .pathOnly = {false, false}},
        // The first bad option ends the split; what follows it is not looked at.
        {.name = "UnknownOption",
         .argv = {"vorlin", "in.avi", "--frobnicate", "--help"},
         .args = {"vorlin", "in.avi"},
         .pathOnly = {false, false},
         .error = "Unknown option: --frobnicate"},
        {.name = "ReportWithoutFile",
         .argv = {"vorlin", "--report"},
         .args = {"vorlin"},
         .pathOnly = {false},
         .error = "Option --report needs a file: --report=FILE"},
        {.name = "ReportWithEmptyFile",
         .argv = {"vorlin", "--report="},
         .args = {"vorlin"},
         .pathOnly = {false},
         .error = "Option --report needs a file: --report=FILE"},
        {.name = "FlagWithAValue",
         .argv = {"vorlin", "--dry-run=yes"},
         .args = {"vorlin"},
         .pathOnly = {false},
         .error = "Option --dry-run takes no value"},
    };
    return cases;
}

class LongOptionsTest : public testing::TestWithParam<LineCase> {};

// The program name stays args[0] even when it begins with "--", and a later --report replaces an
// earlier one.
TEST_P(LongOptionsTest, TakesTheLongOptionsOut) {
    const LineCase& c = GetParam();
    // The strings are copied into storage, which lives through the whole test, because
    // SplitCommandLine takes mutable char* entries and line.args is read back afterwards.
    std::vector<std::string> storage = c.argv;
    std::vector<char*> argv;
    for (std::string& arg : storage)
        argv.push_back(arg.data());
    const CommandLine line = SplitCommandLine(static_cast<int>(argv.size()), argv.data());

    std::vector<std::string> args;
    // line.args holds C strings, turned into std::string here so the whole list compares with one
    // EXPECT_EQ.
    for (const char* arg : line.args)
        args.emplace_back(arg);
    EXPECT_EQ(args, c.args);
    EXPECT_EQ(line.pathOnly, c.pathOnly);
    EXPECT_EQ(line.options.help, c.help);
    EXPECT_EQ(line.options.version, c.version);
    EXPECT_EQ(line.options.dryRun, c.dryRun);
    EXPECT_EQ(line.options.reportPath, c.reportPath);
    EXPECT_EQ(line.options.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongOptionsTest, testing::ValuesIn(LineCases()),
                         testsupport::RowName{});

}  // namespace
