// SPDX-License-Identifier: Apache-2.0
// Runs the real vorlin program and checks a repair against the capture that went in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "capture/CaptureBuilder.h"
#include "support/common/Process.h"
#include "support/common/ProgressText.h"

namespace e2e {

// The program under test: bin/vorlin of this build, or $VORLIN_E2E_BINARY when set.
std::filesystem::path VorlinBinary();

struct VorlinResult : testsupport::ProcessResult {
    int signal = 0;       // the signal that ended vorlin, 0 when it exited
    long maxRssKiB = -1;  // vorlin's peak resident memory; -1 when it could not be measured
};

// One run of vorlin with a time limit, so a hang fails the test instead of stalling it, under
// /usr/bin/time for its peak memory (wait4 of a child spawned from this large test process
// would report this process's peak, which the child inherits across exec).
// addressSpaceKiB, when not 0, is the run's address-space limit (ulimit -v).
VorlinResult RunVorlinProgram(const std::vector<std::string>& args, int timeoutSeconds = 120,
                              long addressSpaceKiB = 0);

// A sanitizer build maps terabytes of shadow memory, so it cannot run under an address-space
// limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizerBuild = true;
#else
constexpr bool kAddressSanitizerBuild = false;
#endif
#else
constexpr bool kAddressSanitizerBuild = false;
#endif

using testsupport::WithoutProgress;

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Names in a directory, sorted.
std::set<std::string> DirEntries(const std::filesystem::path& dir);

std::string FileMd5(const std::filesystem::path& path);

// A generous bound on the program's peak memory for inputs of a few MB.
constexpr long kMaxRssKiB = 512 * 1024;

// No crash, no hang, no runaway memory.
void ExpectOrderlyEnd(const VorlinResult& r);

struct RepairCase {
    const char* name;
    capture::CaptureOptions options{};
    std::function<void(capture::CaptureBuilder&)> shape{};  // structure and damage
    std::vector<std::string> switches{};
    const char* output = "out.avi";
    // Expected r_frame_rate of the video stream (unused when no frame is delivered); nullptr
    // when the run writes nothing.
    const char* rate = nullptr;
    // "estimated framerate %3.3f" value when the rate is estimated from audio, else nullptr.
    const char* estimated = nullptr;
    // Why nothing is written, as the "No output written:" line says; with rate nullptr.
    const char* noOutput = nullptr;
    // The damage is one witnesses vouch for: what the output must hold is every planted chunk,
    // byte for byte, and nothing else.
    bool everyPlantedChunk = false;
    // When not 0, the run's address-space limit in KiB (such cases are skipped in a sanitizer
    // build).
    long addressSpaceKiB = 0;
};

// Test names say enough; the default print is a byte dump.
inline void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes the capture, runs vorlin on it and checks everything a repair promises: the console
// lines, the exit code, the input untouched, nothing else left in the folder, and the output
// read back by ffprobe, ffmpeg and mediainfo against the frames and audio that went in.
void CheckRepair(const RepairCase& c);

}  // namespace e2e
