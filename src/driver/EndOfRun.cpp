// SPDX-License-Identifier: Apache-2.0
#include "driver/EndOfRun.h"

#include <memory>

#include "driver/ExitCodes.h"
#include "driver/FailureReason.h"
#include "platform/file/StopHold.h"
#include "platform/file/TextTarget.h"

namespace {

// A run that did all it was asked but could not give its account has still failed.
int FailedReport(std::FILE* lines, const std::string& path, const std::string& cause,
                 int exitCode) {
    std::fprintf(lines, "Could not write report: %s: %s\n", path.c_str(), cause.c_str());
    return exitCode == kExitSuccess ? kExitFailed : exitCode;
}

std::string WriteText(std::FILE* stream, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0)
        return "standard output could not be written";
    return "";
}

}  // namespace

int EndRun(const RunState& state, RunFacts& facts, OutputOperations* output,
           const RunEnding& ending, std::FILE* lines, std::FILE* reportOut) {
    const bool toStandardOutput = ending.reportPath && *ending.reportPath == "-";
    std::unique_ptr<TextTarget> report;
    if (ending.reportPath && !toStandardOutput) {
        // Ready before anything is replaced, with what the output's commit will make true.
        report = std::make_unique<TextTarget>(*ending.reportPath);
        const HRESULT ready = report->Prepare(RunReportJson(state, facts));
        if (FAILED(ready)) {
            // The earlier output and report stay as they were; the new output goes with the
            // run.
            const int exitCode =
                FailedReport(lines, *ending.reportPath, ReasonText(ready), facts.exitCode);
            if (facts.written)
                std::fprintf(lines, "Output file not written: %s\n", facts.outputPath.c_str());
            return exitCode;
        }
    }

    // From the output's commit on, the run is complete: a stop signal that arrives now
    // changes nothing, and the run ends as it would have without it.
    const StopSignalHold hold(ending.afterRun);
    bool placed = true;
    if (facts.written) {
        const HRESULT committed = output->CommitOutput();
        if (FAILED(committed)) {
            placed = false;
            const std::string cause = ReasonText(committed);
            std::fprintf(lines, "Could not complete output file: %s: %s\n",
                         facts.outputPath.c_str(), cause.c_str());
            facts.written = false;
            facts.outputBytes = 0;
            facts.exitCode = kExitOutputIncomplete;
            facts.noOutputReason = "the output file could not be completed: " + cause;
            // Nothing was replaced: the report says so instead.
            if (report) {
                const HRESULT ready = report->Prepare(RunReportJson(state, facts));
                if (FAILED(ready))
                    return FailedReport(lines, *ending.reportPath, ReasonText(ready),
                                        facts.exitCode);
            }
        }
    }
    if (ending.passesEnded && placed)
        std::fprintf(lines, "Done\n");
    if (ending.dryRun)
        std::fprintf(lines, "Dry run: nothing was written to %s\n", facts.outputPath.c_str());
    // The console's lines come before a report written into the same stream.
    std::fflush(lines);

    std::string failure;
    if (toStandardOutput) {
        failure = WriteText(reportOut, RunReportJson(state, facts));
    } else if (report) {
        const HRESULT committed = report->Commit();
        if (FAILED(committed))
            failure = ReasonText(committed);
    }
    const int exitCode = failure.empty()
                             ? facts.exitCode
                             : FailedReport(lines, *ending.reportPath, failure, facts.exitCode);
    std::fflush(lines);
    return exitCode;
}
