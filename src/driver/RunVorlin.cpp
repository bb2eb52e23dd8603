#include "driver/RunVorlin.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "driver/FailureReason.h"
#include "driver/FileKind.h"
#include "driver/FrameRateResolution.h"
#include "driver/RunScanPass.h"
#include "driver/RunState.h"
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
                 "  Vorlin version: 1.15, repairs damaged VQRZ captures; the input file is only "
                 "read. \n");
}

bool Accepted(FileKind kind) {
    return kind == FileKind::Avi || kind == FileKind::Mov;
}

// "%d": blanks, a sign and digits; a number out of range saturates rather than wrapping.
void ReadSkipCount(const char* text, std::int32_t& skipCount) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return;
    if (value > std::numeric_limits<std::int32_t>::max())
        skipCount = std::numeric_limits<std::int32_t>::max();
    else if (value < std::numeric_limits<std::int32_t>::min())
        skipCount = std::numeric_limits<std::int32_t>::min();
    else
        skipCount = static_cast<std::int32_t>(value);
}

void ApplySwitches(int argc, char** argv, RunState& state) {
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-')
            continue;
        switch (arg[1]) {
            case 'f':
            case 'F':
                SetRateOverride(arg + 2, state.frameRate);
                break;
            case 'n':
            case 'N':
                state.guidState.stampGuid = state.guidState.newGuid;
                state.guidState.stampGuidSet = true;
                break;
            case 's':
            case 'S':
                ReadSkipCount(arg + 2, state.skipCount);
                break;
            default:
                break;
        }
    }
}

// True when both paths open and lead to one file (also through a link): writing the output
// would then destroy the input it is made from.
bool NamesSameFile(const char* inputPath, const char* outputPath) {
    ScopedHandle input(CreateFileA(inputPath, 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.valid())
        return false;
    ScopedHandle output(CreateFileA(outputPath, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output.valid())
        return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!GetFileInformationByHandle(input.get(), &a) ||
        !GetFileInformationByHandle(output.get(), &b))
        return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool SetUpDue(const RunState& state) {
    // A NaN compares false, so it is never due.
    return state.formatProbed && static_cast<double>(state.frameRate.rate) >= 0.1;
}

int Run(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out, std::FILE* err) {
    RunState state;
    state.out = out;
    state.windowBuffer.reset(new std::uint8_t[kWindowSize]);
    state.bufferCapacity = kWindowSize;
    UuidCreate(&state.guidState.newGuid);  // the status is not examined

    if (argc < 3) {
        PrintUsage(err);
        return 1;
    }
    ApplySwitches(argc, argv, state);

    const char* inputPath = argv[1];
    const char* outputPath = argv[2];
    if (!Accepted(FileKindOfPath(outputPath))) {
        PrintIfPathTooLong(out, "output", outputPath);
        std::fprintf(out, "Need an AVI or MOV file for Output\n");
        return 1;
    }
    const FileKind inputKind = FileKindOfPath(inputPath);
    if (!Accepted(inputKind)) {
        PrintIfPathTooLong(out, "input", inputPath);
        std::fprintf(out, "Need an AVI or MOV file for Input\n");
        return 1;
    }
    state.inputIsAvi = inputKind == FileKind::Avi;
    if (NamesSameFile(inputPath, outputPath)) {
        std::fprintf(out, "Output file is the input file: %s\n", outputPath);
        return 1;
    }

    std::unique_ptr<OutputOperations> output = makeOutput();
    // The whole path, never cut to a buffer: a shortened path could name another file. The
    // output graph refuses what it cannot take.
    const std::string outputText(outputPath);
    const HRESULT pathStatus = output ? output->SetOutputFile(outputText.c_str(), 1000) : S_OK;
    if (!output || pathStatus != 0) {
        std::fprintf(out, "Could not build graph to make: %s\n", outputText.c_str());
        PrintReason(out, pathStatus);
        return 3;
    }
    state.output = output.get();
    state.lastStatus = S_OK;

    ScopedHandle input(CreateFileA(inputPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!input.valid()) {
        const HRESULT openStatus = HRESULT_FROM_WIN32(static_cast<std::int32_t>(GetLastError()));
        std::fprintf(out, "%s file could not be opened\n", inputPath);
        PrintReason(out, openStatus);
        return 2;
    }
    state.input = input.get();
    LARGE_INTEGER zero{};
    LARGE_INTEGER end{};
    if (SetFilePointerEx(state.input, zero, &end, FILE_END))
        state.fileSize = static_cast<std::uint64_t>(end.QuadPart);
    state.formatProbed = false;
    state.outputReady = false;
    state.skipCounter = 0;

    for (;;) {
        SetFilePointerEx(state.input, zero, nullptr, FILE_BEGIN);
        if (SetUpDue(state)) {
            const HRESULT video =
                output->AddVideoSource(state.frameFormat.width, state.frameFormat.height,
                                       state.frameRate.denominator, state.frameRate.numerator);
            const HRESULT audio = output->AddAudioSource(48000, 2, 16);
            state.lastStatus = video | audio;
            state.outputReady = state.lastStatus == 0;
            std::fprintf(out, "setup output file\n");
        }
        if (RunScanPass(state) == PassOutcome::FormatFound)
            continue;
        std::fprintf(out, "found %d frames\n", state.frameCount);
        if (state.frameRate.rate != 0.0f)  // a NaN counts as set
            break;
        EstimateFrameRate(state.frameCount, state.audioSampleFrames, state.frameRate, out);
        if (!state.formatProbed)
            break;
    }

    // The output file is only complete once the graph has stopped, so its status is the
    // verdict on the file: one that could not be finished (a write error, a full disk, a
    // failed rename) must not be reported as a repair. The writer has removed its partial file.
    const HRESULT stopStatus = output->StopGraph();
    state.windowBuffer.reset();
    input.Close();
    if (state.outputReady && FAILED(stopStatus)) {
        std::fprintf(out, "Could not complete output file: %s: %s\n", outputText.c_str(),
                     ReasonText(stopStatus).c_str());
        output.reset();
        return 4;
    }
    std::fprintf(out, "Done\n");
    const int exitCode = state.lastStatus < 0 ? 1 : 0;
    output.reset();
    return exitCode;
}

}  // namespace

int RunVorlin(int argc, char** argv, const OutputFactory& makeOutput, std::FILE* out,
              std::FILE* err) {
    // Everything the run holds is owned by objects inside Run, so it is released while an
    // exception leaves; the user still gets a line and a failing code.
    try {
        return Run(argc, argv, makeOutput, out, err);
    } catch (const std::exception& e) {
        std::fprintf(err, "Vorlin stopped: %s\n", e.what());
    } catch (...) {
        std::fprintf(err, "Vorlin stopped: unexpected error\n");
    }
    return 1;
}
