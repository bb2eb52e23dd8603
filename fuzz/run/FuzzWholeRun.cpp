// SPDX-License-Identifier: Apache-2.0
// Fuzzes a whole run: the input bytes are the file, repaired by RunVorlin through the real
// output graph into a file beside it. The input's size picks the switches, the container, and
// whether the run is a dry run with a report. Checks that the run ends with a known exit code,
// leaves the input as it was, leaves no file but the input, a finished output and the report
// behind, writes an output exactly when it says so, and writes a report that is valid JSON.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "FuzzInputFile.h"
#include "driver/RunVorlin.h"
#include "graph/OutputClasses.h"
#include "graph/OutputGraph.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzInputFile file("in.avi");
    static std::FILE* devNull = std::fopen("/dev/null", "w");
    static const bool registered = (RegisterOutputClasses(), true);
    (void)registered;
    file.Write(data, size);

    const bool mov = size % 2 != 0;
    const std::string outputPath = file.Dir() + (mov ? "/out.mov" : "/out.avi");
    std::vector<std::string> args = {"vorlin", file.Path(), outputPath};
    switch (size % 6) {
        case 0:
        case 1:
            break;  // rate estimated from the audio
        case 2:
            args.push_back("-f25");
            break;
        case 3:
            args.push_back("-f29.97");
            args.push_back("-n");
            break;
        case 4:
            args.push_back("-s1");
            args.push_back("-f0.05");
            break;
        default:
            args.push_back("-s2");
            args.push_back("-N");
            break;
    }
    // Every third size asks for the report; of those, every other one is a dry run.
    const std::string reportPath = file.Dir() + "/report.json";
    const bool report = size % 3 == 0;
    const bool dryRun = report && size % 2 == 0;
    if (report)
        args.push_back("--report=" + reportPath);
    if (dryRun)
        args.push_back("--dry-run");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int exitCode = RunVorlin(
        static_cast<int>(args.size()), argv.data(), [] { return std::make_unique<OutputGraph>(); },
        devNull, devNull);
    // 0: done; 1: data was lost; 4: the output file could not be completed; 5: nothing to save.
    FUZZ_CHECK(exitCode == 0 || exitCode == 1 || exitCode == 4 || exitCode == 5);
    // A file is there exactly when the run says it saved something.
    FUZZ_CHECK(fs::exists(outputPath) == (exitCode == 0 && !dryRun));
    if (report) {
        const std::vector<std::uint8_t> text = ReadAll(reportPath);
        FUZZ_CHECK(nlohmann::json::accept(text.begin(), text.end()));
        const nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end());
        FUZZ_CHECK(parsed["exitCode"] == exitCode);
        FUZZ_CHECK(parsed["output"]["written"] == fs::exists(outputPath));
        FUZZ_CHECK(parsed["damage"]["unclaimedBytes"] <= size);
    }

    const std::vector<std::uint8_t> after = ReadAll(file.Path());
    FUZZ_CHECK(after.size() == size);
    FUZZ_CHECK(size == 0 || std::equal(after.begin(), after.end(), data));
    for (const auto& entry : fs::directory_iterator(file.Dir())) {
        const std::string name = entry.path().filename().string();
        FUZZ_CHECK(name == "in.avi" || entry.path().string() == outputPath ||
                   (report && entry.path().string() == reportPath));
    }
    std::error_code ignored;
    fs::remove(outputPath, ignored);
    fs::remove(reportPath, ignored);
    return 0;
}
