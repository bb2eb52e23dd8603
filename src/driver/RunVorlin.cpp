// SPDX-License-Identifier: Apache-2.0
#include "driver/RunVorlin.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "driver/CountingDelivery.h"
#include "driver/EndOfRun.h"
#include "driver/ExitCodes.h"
#include "driver/FailureReason.h"
#include "driver/FrameRateResolution.h"
#include "driver/LongOptions.h"
#include "driver/OutputSetUp.h"
#include "driver/RunReport.h"
#include "driver/RunScanPass.h"
#include "driver/RunState.h"
#include "driver/Version.h"
#include "graph/FileKindOfPath.h"
#include "platform/file/PathIdentity.h"
#include "platform/file/TextTarget.h"
#include "platform/win/FileApi.h"
#include "platform/win/Uuid.h"
#include "platform/win/WinError.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes the input on every way out of the run.
class ScopedHandle {
  public:
    explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() {
        if (valid())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

void PrintUsage(std::FILE* err) {
    std::fprintf(err, "Usage: Vorlin inputfile.avi outputfile.avi [switches]\n");
    std::fprintf(err, "       -fX - the framerate override (otherwise guessed).\n");
    std::fprintf(err, "       -newGUID - generate a new GUID for Orvane.\n");
    std::fprintf(err, "  example:  Vorlin source.AVI new.avi\n");
    std::fprintf(err,
                 "  Vorlin version: %s, repairs damaged VQRZ captures; the input file is only "
                 "read; exit code 5: nothing could be saved. \n",
                 VorlinVersion());
}

bool Accepted(FileKind kind) {
    return kind == FileKind::Avi || kind == FileKind::Mov;
}

// "%d": blanks, a sign and digits; a number out of range saturates rather than wrapping.
// Returns the characters read, 0 when there is no number.
std::size_t ReadSkipCount(const char* text, std::int32_t& skipCount) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    if (value > std::numeric_limits<std::int32_t>::max())
        skipCount = std::numeric_limits<std::int32_t>::max();
    else if (value < std::numeric_limits<std::int32_t>::min())
        skipCount = std::numeric_limits<std::int32_t>::min();
    else
        skipCount = static_cast<std::int32_t>(value);
    return static_cast<std::size_t>(end - text);
}

// What a switch after the paths left unread: the run goes on as it always has, but the user
// learns that -f29,97 was read as 29 frames per second.
void SayWhatWasIgnored(std::FILE* err, const char* arg, std::size_t valueRead) {
    const char* rest = arg + 2 + valueRead;
    if (valueRead == 0)
        std::fprintf(err, "Ignored: %s (no number)\n", arg);
    else if (*rest != '\0')
        std::fprintf(err, "Ignored: \"%s\" of %s (read as %.*s)\n", rest, arg,
                     static_cast<int>(rest - arg), arg);
}

void ApplySwitches(const CommandLine& line, RunState& state, std::FILE* err) {
    for (std::size_t i = 0; i < line.args.size(); ++i) {
        const char* arg = line.args[i];
        if (arg == nullptr || line.pathOnly[i])
            continue;
        // In a path's place an argument is a path first; only after the paths is one that
        // does nothing worth a word.
        const bool afterPaths = i >= 3;
        if (arg[0] != '-') {
            if (afterPaths)
                std::fprintf(err, "Ignored: %s (only two paths are used)\n", arg);
            continue;
        }
        std::size_t valueRead = 0;
        switch (arg[1]) {
            case 'f':
            case 'F':
                valueRead = SetRateOverride(arg + 2, state.frameRate);
                break;
            case 'n':
            case 'N':
                // The rest is ignored by design: the usage text writes the switch -newGUID.
                state.guidState.stampGuid = state.guidState.newGuid;
                state.guidState.stampGuidSet = true;
                continue;
            case 's':
            case 'S':
                valueRead = ReadSkipCount(arg + 2, state.skipCount);
                break;
            default:
                if (afterPaths)
                    std::fprintf(err, "Ignored: %s (unknown switch)\n", arg);
                continue;
        }
        if (afterPaths)
            SayWhatWasIgnored(err, arg, valueRead);
    }
}

bool RateUsable(const FrameRate& frameRate) {
    // A NaN compares false, so it is never usable.
    return static_cast<double>(frameRate.rate) >= 0.1 && OutputCanCarryRate(frameRate);
}

bool SetUpDue(const RunState& state) {
    return state.formatProbed && RateUsable(state.frameRate);
}

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A rate as "%3.3f" prints it, or with as many digits as it takes to be read back as the
// same number: 0.0999999 must not show as 0.100 in a line saying it is below 0.1.
std::string RateText(float rate) {
    std::string text = Printed("%3.3f", static_cast<double>(rate));
    for (int digits = 1; digits <= 9 && std::strtof(text.c_str(), nullptr) != rate; ++digits)
        text = Printed("%.*g", digits, static_cast<double>(rate));
    return text;
}

// What did not reach the file, by cause: "N of M frames could not be held in memory", "N of M
// sound blocks could not be written", joined by "and"; or "".
std::string LostData(const RunState::DeliveryTally& tally) {
    std::string lost;
    const auto add = [&lost](std::int64_t count, std::int64_t all, const char* what,
                             const char* cause) {
        if (count > 0)
            lost +=
                Printed("%s%lld of %lld %s could not be %s", lost.empty() ? "" : " and ",
                        static_cast<long long>(count), static_cast<long long>(all), what, cause);
    };
    const std::int64_t frames = tally.framesLost + tally.framesDelivered;
    const std::int64_t blocks = tally.blocksLost + tally.blocksDelivered;
    add(tally.framesLostForMemory, frames, "frames", "held in memory");
    add(tally.framesLost - tally.framesLostForMemory, frames, "frames", "written");
    add(tally.blocksLostForMemory, blocks, "sound blocks", "held in memory");
    add(tally.blocksLost - tally.blocksLostForMemory, blocks, "sound blocks", "written");
    return lost;
}

// Why a run ends without an output file, or "" when it wrote one. The checks follow the
// run's course, so the first that holds is what stopped it.
std::string NoOutputReason(const RunState& state, HRESULT setUpFailure) {
    const RunState::DeliveryTally& tally = state.delivery;
    if (state.fileSize < static_cast<std::uint64_t>(kWindowSize))
        return Printed("the input holds fewer than %d bytes", kWindowSize);
    if (!state.inputIsAvi)
        return "the input is a MOV file; only AVI captures are scanned for frames";
    if (!state.formatProbed) {
        if (state.frameCount == 0)
            return "no video frame was found";
        if (state.keyFrameCount == 0)
            return Printed("none of the %d frames found is a key frame", state.frameCount);
        return Printed("none of the %d key frames found tells the frame size", state.keyFrameCount);
    }
    const float rate = state.frameRate.rate;
    if (std::isnan(rate))
        return "the frame rate is not a number";
    if (static_cast<double>(rate) < 0.1)
        return "the frame rate " + RateText(rate) + " is below 0.1";
    if (!OutputCanCarryRate(state.frameRate))
        return "the frame rate " + RateText(rate) +
               " is too high for the output to time its frames";
    if (!state.outputReady)
        return "the output could not be set up" +
               (FAILED(setUpFailure) ? ": " + ReasonText(setUpFailure) : std::string());
    if (const std::string lost = LostData(tally); !lost.empty())
        return lost;
    // Sound blocks under one sample frame count as delivered but hand nothing on: with every
    // frame skipped, no byte reached the output and there is no file.
    if (tally.framesDelivered == 0 && tally.audioBytesDelivered == 0)
        return "every frame was skipped and there is no sound to write";
    return "";
}

// Accepts every delivery and writes nothing: the output of a dry run, which makes every pass
// and the report without creating or touching a file.
class DryRunOutput final : public OutputOperations {
  public:
    HRESULT SetOutputFile(const char*, std::int32_t) override { return S_OK; }
    HRESULT AddVideoSource(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
        return S_OK;
    }
    HRESULT AddAudioSource(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT RetimeVideo(std::int32_t, std::int32_t) override { return S_OK; }
    HRESULT DeliverVideo(const std::uint8_t*, std::int32_t, bool) override { return S_OK; }
    HRESULT DeliverAudio(std::int32_t, const std::uint8_t*) override { return S_OK; }
    HRESULT StopGraph() override { return S_OK; }
    HRESULT DiscardOutput() override { return S_OK; }
    HRESULT FinishOutput(std::uint64_t* bytes) override {
        *bytes = 0;
        return S_OK;
    }
    HRESULT CommitOutput() override { return S_OK; }
};

// Until a key frame tells the frame format the run probes; then it delivers when the output is
// set up, and counts otherwise.
Pass NextPass(const RunState& state) {
    if (!state.formatProbed)
        return Pass::Probe;
    return state.outputReady ? Pass::Deliver : Pass::Count;
}

// The output path, checked by the output itself before the input is read. False, with the cause
// told, when it cannot be used.
bool UseOutputPath(OutputOperations* output, const std::string& outputText, std::FILE* out,
                   RunFacts& facts) {
    const HRESULT pathStatus = output ? output->SetOutputFile(outputText.c_str(), 1000) : S_OK;
    if (output && pathStatus == 0)
        return true;
    std::fprintf(out, "Could not build graph to make: %s\n", outputText.c_str());
    PrintReason(out, pathStatus);
    facts.noOutputReason = "the output path cannot be used";
    if (FAILED(pathStatus))
        facts.noOutputReason += ": " + ReasonText(pathStatus);
    return false;
}

// Opens the input for reading only, sharing it with every other user. Invalid, with the cause
// told, when it cannot be opened.
HANDLE OpenInput(const char* inputPath, std::FILE* out, RunFacts& facts) {
    const HANDLE input = CreateFileA(inputPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (input != INVALID_HANDLE_VALUE) {
        facts.inputOpened = true;
        return input;
    }
    const HRESULT openStatus = HRESULT_FROM_WIN32(static_cast<std::int32_t>(GetLastError()));
    std::fprintf(out, "%s file could not be opened\n", inputPath);
    PrintReason(out, openStatus);
    facts.noOutputReason = "the input file could not be opened: " + ReasonText(openStatus);
    return input;
}

// The state the first pass begins from, reading input and handing what it takes to output.
void BeginPasses(RunState& state, HANDLE input, OutputOperations* output) {
    state.input = input;
    state.output = output;
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    if (SetFilePointerEx(state.input, zero, &end, FILE_END))
        state.fileSize = static_cast<std::uint64_t>(end.QuadPart);
    state.formatProbed = false;
    state.outputReady = false;
    state.skipCounter = 0;
}

// Sets the output up for the frame format and rate found. Returns the failing call's own
// status, the cause a failed set-up tells.
HRESULT SetUpOutput(RunState& state) {
    const HRESULT failure = AddOutputSources(state, state.frameRate);
    std::fprintf(state.out, "setup output file\n");
    return failure;
}

// Makes the passes: a probe until a key frame tells the frame format, a count while the rate is
// to be estimated or the output refused its set-up, a delivery once it is set up. The first count
// of a run without a typed rate delivers as well, at an interim rate, and stands as the delivery
// when the output takes the counted rate; otherwise its delivery is dropped and the passes go on
// as the count alone would have led them. Returns the cause of a failed set-up, S_OK otherwise.
HRESULT MakePasses(RunState& state, RunFacts& facts) {
    HRESULT setUpFailure = S_OK;
    bool recounted = false;
    CountingDelivery countingDelivery;
    for (;;) {
        LARGE_INTEGER zero{};
        SetFilePointerEx(state.input, zero, nullptr, FILE_BEGIN);
        if (SetUpDue(state))
            setUpFailure = SetUpOutput(state);
        const Pass pass = NextPass(state);
        // Not for a recount: a count made again follows one whose delivery was dropped.
        const bool delivering = pass == Pass::Count && !recounted && state.frameRate.rate == 0.0f &&
                                countingDelivery.Begin(state);
        const Pass made = delivering ? Pass::Deliver : pass;
        state.progressEcho = delivering ? countingDelivery.Progress() : nullptr;
        const auto started = std::chrono::steady_clock::now();
        const PassOutcome outcome = RunScanPass(state, made);
        state.progressEcho = nullptr;
        facts.passes.push_back(
            {made,
             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                 .count(),
             state.fileSize, delivering});
        if (outcome == PassOutcome::FormatFound)
            continue;
        const bool again = CountToMakeAgain(state, pass, recounted);
        if (delivering && again)
            countingDelivery.Abandon(state);
        if (again)
            continue;
        std::fprintf(state.out, "found %d frames\n", state.frameCount);
        if (state.frameRate.rate != 0.0f)  // a NaN counts as set
            return setUpFailure;
        const EstimateOutcome estimate = EstimateFrameRate(
            state.frameCount, state.audioSampleFrames, state.frameRate, state.out);
        facts.rateSource = estimate.defaulted ? "default" : "estimate";
        facts.estimatedFps = estimate.fps;
        // A counting pass cannot lead to output at a rate the output cannot carry.
        const bool usable = state.formatProbed && RateUsable(state.frameRate);
        if (delivering && usable && countingDelivery.Complete(state)) {
            // What a delivery of its own would print after the count's lines.
            std::fprintf(state.out, "setup output file\n%s", countingDelivery.Progress()->c_str());
            std::fprintf(state.out, "found %d frames\n", state.frameCount);
            return setUpFailure;
        }
        if (delivering)
            countingDelivery.Abandon(state);
        if (!usable)
            return setUpFailure;
    }
}

// What became of the output when the passes ended.
struct OutputEnd {
    bool discarded = false;
    HRESULT stopStatus = S_OK;
    std::uint64_t bytes = 0;  // of a completed file
};

// The output file is only complete once the graph has stopped, so its status is the verdict on
// the file: one that could not be finished (a write error, a full disk, a failed rename) must
// not be reported as a repair. The writer has removed its partial file. A run that lost frames
// removes its file too: an incomplete repair must not replace an earlier file of that name. A
// completed file waits for its commit at the end of the run, after the report is ready. The
// input is closed, and the state, which the report reads, keeps neither it nor the output.
OutputEnd EndPasses(RunState& state, ScopedHandle& input) {
    const RunState::DeliveryTally& tally = state.delivery;
    OutputEnd end;
    end.discarded = tally.framesLost > 0 || tally.blocksLost > 0;
    end.stopStatus =
        end.discarded ? state.output->DiscardOutput() : state.output->FinishOutput(&end.bytes);
    state.output = nullptr;
    state.windowBuffer.reset();
    state.bufferCapacity = 0;
    input.Close();
    state.input = INVALID_HANDLE_VALUE;
    return end;
}

// The output refused data or could not finish the file: the file is not there.
int OutputNotCompleted(const RunState& state, HRESULT stopStatus, const std::string& outputText,
                       RunFacts& facts) {
    const RunState::DeliveryTally& tally = state.delivery;
    if (const std::string lost = LostData(tally); !lost.empty())
        std::fprintf(state.out, "%s\n", lost.c_str());
    const std::string cause = ReasonText(FAILED(stopStatus) ? stopStatus : tally.outputFailure);
    std::fprintf(state.out, "Could not complete output file: %s: %s\n", outputText.c_str(),
                 cause.c_str());
    facts.noOutputReason = "the output file could not be completed: " + cause;
    return kExitOutputIncomplete;
}

// The verdict on passes that ran to their end: whether a file was written, and the exit code.
int PassesVerdict(const RunState& state, HRESULT setUpFailure, const OutputEnd& end,
                  bool writesFile, RunFacts& facts) {
    facts.noOutputReason = NoOutputReason(state, setUpFailure);
    if (!facts.noOutputReason.empty())
        std::fprintf(state.out, "No output written: %s\n", facts.noOutputReason.c_str());
    // A failed set-up, or a last frame the output refused, fails the run.
    const bool outputFailed = FAILED(state.setUpStatus) || FAILED(state.delivery.lastVideoStatus);
    facts.written = writesFile && facts.noOutputReason.empty() && !outputFailed;
    if (facts.written)
        facts.outputBytes = end.bytes;
    if (outputFailed || end.discarded)
        return kExitFailed;
    return facts.noOutputReason.empty() ? kExitSuccess : kExitNothingWritten;
}

// The repair itself, from the output path to the output file completed but not yet in place;
// fills facts for the report (facts.written: a file waits for its commit) and returns the exit
// code. passesEnded tells whether the passes ran to their end.
int Repair(RunState& state, const char* inputPath, const char* outputPath, OutputOperations* output,
           OutputOperations* dryRunOutput, RunFacts& facts, bool& passesEnded) {
    passesEnded = false;
    // The whole path, never cut to a buffer: a shortened path could name another file. The
    // output graph refuses what it cannot take.
    const std::string outputText(outputPath);
    if (!UseOutputPath(output, outputText, state.out, facts))
        return kExitPathUnusable;
    ScopedHandle input(OpenInput(inputPath, state.out, facts));
    if (!input.valid())
        return kExitInputUnreadable;
    // A dry run checks the output path like a real one, then hands everything to nothing.
    BeginPasses(state, input.get(), dryRunOutput ? dryRunOutput : output);
    const HRESULT setUpFailure = MakePasses(state, facts);
    const OutputEnd end = EndPasses(state, input);
    if (state.outputReady && (FAILED(end.stopStatus) || FAILED(state.delivery.outputFailure)))
        return OutputNotCompleted(state, end.stopStatus, outputText, facts);
    passesEnded = true;
    return PassesVerdict(state, setUpFailure, end, !dryRunOutput, facts);
}

int Run(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out, std::FILE* err,
        HoldEnd afterRun) {
    RunState state;
    state.out = out;
    state.windowBuffer.reset(new std::uint8_t[kWindowSize]);
    state.bufferCapacity = kWindowSize;
    UuidCreate(&state.guidState.newGuid);  // the status is not examined

    const CommandLine line = SplitCommandLine(argc, argv);
    const LongOptions& options = line.options;
    if (!options.error.empty()) {
        std::fprintf(err, "%s\n", options.error.c_str());
        PrintUsage(err);
        return kExitFailed;
    }
    if (options.help) {
        PrintUsage(out);
        std::fputs(kLongOptionHelp, out);
        return kExitSuccess;
    }
    if (options.version) {
        std::fprintf(out, "vorlin %s\n%s", VorlinVersion(), VorlinLicenseNotice());
        return kExitSuccess;
    }
    if (line.args.size() < 3) {
        PrintUsage(err);
        return kExitFailed;
    }
    ApplySwitches(line, state, err);
    RunFacts facts;
    if (state.frameRate.rate != 0.0f)
        facts.rateSource = "override";
    // With the report on standard output the run's own lines go to standard error, so that
    // the report can be piped on alone.
    const bool reportToStandardOutput = options.reportPath && *options.reportPath == "-";
    std::FILE* lines = reportToStandardOutput ? err : out;
    state.out = lines;

    const char* inputPath = line.args[1];
    const char* outputPath = line.args[2];
    const FileKind outputKind = FileKindOfPath(outputPath);
    // A path that names a folder goes on to the output's own check, which refuses it as a
    // folder before the input is read, whatever its extension.
    if (!Accepted(outputKind) && !NamesFolder(outputPath)) {
        PrintIfPathTooLong(lines, "output", outputPath);
        std::fprintf(lines, "Need an AVI or MOV file for Output\n");
        return kExitFailed;
    }
    const FileKind inputKind = FileKindOfPath(inputPath);
    if (!Accepted(inputKind)) {
        PrintIfPathTooLong(lines, "input", inputPath);
        std::fprintf(lines, "Need an AVI or MOV file for Input\n");
        return kExitFailed;
    }
    state.inputIsAvi = inputKind == FileKind::Avi;
    // The three must be three files, however each is spelled: writing one must never
    // destroy another.
    if (PathsNameOneFile(inputPath, outputPath)) {
        std::fprintf(lines, "Output file is the input file: %s\n", outputPath);
        return kExitFailed;
    }
    if (options.reportPath && !reportToStandardOutput) {
        const std::string& report = *options.reportPath;
        const bool isInput = PathsNameOneFile(inputPath, report);
        if (isInput || PathsNameOneFile(outputPath, report)) {
            std::fprintf(lines, "Report file is the %s file: %s\n", isInput ? "input" : "output",
                         report.c_str());
            return kExitFailed;
        }
        // Found now, not after every pass: the account is what the user asked for.
        if (const HRESULT status = TextTarget::Check(report); FAILED(status)) {
            std::fprintf(lines, "Could not write report: %s\n", report.c_str());
            PrintReason(lines, status);
            return kExitPathUnusable;
        }
    }

    facts.inputPath = inputPath;
    facts.outputPath = outputPath;
    facts.container = outputKind;
    facts.dryRun = options.dryRun;
    RunEnding ending{
        .dryRun = options.dryRun, .reportPath = options.reportPath, .afterRun = afterRun};
    // Made after the path checks and destroyed on every way out, a completed file it still
    // holds with it.
    const std::unique_ptr<OutputOperations> output = makeOutput();
    DryRunOutput dryRunOutput;
    facts.exitCode = Repair(state, inputPath, outputPath, output.get(),
                            options.dryRun ? &dryRunOutput : nullptr, facts, ending.passesEnded);
    return EndRun(state, facts, output.get(), ending, lines, out);
}

}  // namespace

int RunVorlin(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out,
              std::FILE* err, HoldEnd afterRun) {
    // Everything the run holds is owned by objects inside Run, so it is released while an
    // exception leaves; the user still gets a line and a failing code.
    try {
        return Run(argc, argv, makeOutput, out, err, afterRun);
    } catch (const std::exception& e) {
        std::fprintf(err, "Vorlin stopped: %s\n", e.what());
    } catch (...) {
        std::fprintf(err, "Vorlin stopped: unexpected error\n");
    }
    return kExitFailed;
}
