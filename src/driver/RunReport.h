// SPDX-License-Identifier: Apache-2.0
// The account of one run that --report writes: what the passes found and delivered, what
// could not be saved and where the damage lies, as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/Pass.h"
#include "driver/RunState.h"
#include "graph/FileKind.h"

// What the run knows beside RunState: its paths, its course and its outcome.
struct RunFacts {
    struct PassTaken {
        Pass pass;
        double milliseconds;
        std::uint64_t inputBytes;  // the input's size as the pass took it
        // A delivery that also counted the frames and sound for the rate estimate.
        bool alsoCounted = false;
    };

    std::string inputPath;
    std::string outputPath;
    FileKind container = FileKind::Avi;
    bool dryRun = false;
    bool inputOpened = false;
    bool written = false;  // completed and renamed into place
    std::uint64_t outputBytes = 0;
    int exitCode = 0;
    std::string noOutputReason;
    const char* rateSource = nullptr;  // "override", "estimate", "default"; null while unset
    std::optional<double> estimatedFps;
    std::vector<PassTaken> passes;
};

// The report as JSON text. The counts are those of the last pass that ran to the end.
std::string RunReportJson(const RunState& state, const RunFacts& facts);
