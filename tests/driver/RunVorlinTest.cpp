// SPDX-License-Identifier: Apache-2.0
// The whole run through RunVorlin: arguments, path checks, messages, exit codes and the calls
// the output receives, on generated captures.
#include "driver/RunVorlin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "capture/ByteWriter.h"
#include "capture/CaptureBuilder.h"
#include "capture/TagFrame.h"

namespace {

using capture::ByteWriter;
using drivertest::CapturedStream;
using drivertest::OutputCall;
using drivertest::RecordingOutput;
using testsupport::TempDir;

// GUID that MakeCapture writes into every key frame. NewGuidTest searches the delivered key frames
// for these exact 16 bytes to tell whether the capture's GUID was kept or replaced.
const std::array<std::uint8_t, 16> kCaptureGuid = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Shape of a generated capture. The defaults give 30 frames with key frames at 0, 10 and 20. That
// is why the default expectation reads "video=30 key=3 audio=30".
struct CaptureShape {
    int frames = 30;
    int keyEvery = 10;
    bool otherFirst = false;                // no key frame at all
    int firstKey = 0;                       // frames before it are other frames
    // The audio source is set up as 48000 Hz, 2 channels, 16 bits, so one sample frame is 4 bytes.
    // 7680 / 4 = 1920 sample frames, and 1920 / 48000 = 0.04 s per video frame. A count-based
    // estimate therefore comes out at 25.
    std::size_t audioBytesPerFrame = 7680;  // 1920 sample frames: 25 frames per second
};

// A capture with a RIFF header, key frames that carry size tags and a GUID item, other
// frames, and audio after every frame.
std::vector<std::uint8_t> MakeCapture(const CaptureShape& shape) {
    // A RIFF header with a zero size field and the "AVI " form type, then 2000 bytes of fill
    // before the first chunk.
    ByteWriter bytes;
    bytes.Id("RIFF").U32(0).Id("AVI ").Fill(2000);
    for (int i = 0; i < shape.frames; ++i) {
        // A frame is a key frame when it is at or after firstKey and a multiple of keyEvery past
        // it. With firstKey = 5 and keyEvery = 10 that gives frames 5, 15 and 25, and frames 0 to
        // 4 are other frames. otherFirst turns every frame into an other frame.
        const bool key =
            !shape.otherFirst && i >= shape.firstKey && (i - shape.firstKey) % shape.keyEvery == 0;
        if (key) {
            capture::KeyFrameOptions options;
            options.size = 3000;
            options.guid = kCaptureGuid;
            // The seed is the frame index, so each key frame's payload differs while its size
            // (3000) and GUID stay the same.
            options.seed = static_cast<std::uint64_t>(i);
            bytes.Chunk("00dc", capture::MakeKeyFrame(options));
        } else {
            // Other frames are 1500 bytes, seeded by index like key frames, and stored under the
            // same "00dc" chunk id.
            bytes.Chunk("00dc", capture::MakeOtherFrame(1500, static_cast<std::uint64_t>(i)));
        }
        // With audioBytesPerFrame at 0 no "01wb" chunk is written at all. That yields a capture
        // with no sound to count or deliver, unlike tinysound's 2-byte blocks.
        if (shape.audioBytesPerFrame > 0)
            bytes.Chunk("01wb", std::vector<std::uint8_t>(shape.audioBytesPerFrame, 0x11));
    }
    // Trailing fill after the last chunk, so the scan has bytes past the final frame to read.
    bytes.Fill(3000);
    // The fixtures compare file sizes against a fresh MakeCapture({}) result. That works because
    // the same shape gives the same bytes.
    return bytes.Data();
}

// Everything a run produced. code starts at -1 so a run that never assigns it cannot pass as exit
// code 0.
struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
    std::vector<OutputCall> calls;
};

// Calls RunVorlin as a process entry point would be called. argv[0] is "vorlin", then the given
// arguments, then a terminating null pointer that argc does not count.
RunResult RunWith(const std::vector<std::string>& args, const RecordingOutput::Script& script) {
    // storage owns the strings. argv only points into their buffers, so storage must stay alive
    // and unchanged until RunVorlin returns.
    std::vector<std::string> storage{"vorlin"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The log is shared with every RecordingOutput the factory builds and outlives them. Calls
    // made during destruction, recorded as "Destroyed", are still there once the run has released
    // its output.
    auto log = std::make_shared<std::vector<OutputCall>>();
    CapturedStream out;
    CapturedStream err;
    RunResult result;
    // The factory lambda captures log and script by reference, which holds only because RunVorlin
    // calls it before RunWith returns. out and err collect what RunVorlin writes to its two
    // streams.
    result.code = RunVorlin(
        static_cast<int>(storage.size()), argv.data(),
        [&] { return std::make_unique<RecordingOutput>(log, script); }, out.get(), err.get());
    result.out = out.Text();
    result.err = err.Text();
    // Copied out only after RunVorlin has returned, so the log includes the final "Destroyed".
    result.calls = *log;
    return result;
}

// Calls other than deliveries in order, then one line counting the deliveries.
std::vector<std::string> Summary(const std::vector<OutputCall>& calls) {
    std::vector<std::string> lines;
    int video = 0;
    int key = 0;
    int audio = 0;
    for (const auto& call : calls) {
        // rfind(..., 0) == 0 is a prefix test. Only calls whose text begins with "DeliverVideo" or
        // "DeliverAudio" are counted.
        if (call.text.rfind("DeliverVideo", 0) == 0) {
            ++video;
            // A video delivery counts as key when its text holds ",key)". A default run gives
            // key=3 from frames 0, 10 and 20.
            key += call.text.find(",key)") != std::string::npos ? 1 : 0;
        } else if (call.text.rfind("DeliverAudio", 0) == 0) {
            ++audio;
        } else {
            lines.push_back(call.text);
        }
    }
    // The count line is added only when something was delivered. Runs that never deliver, such as
    // kNothingWritten, end with "Destroyed" and have no count line.
    if (video + audio > 0)
        lines.push_back("video=" + std::to_string(video) + " key=" + std::to_string(key) +
                        " audio=" + std::to_string(audio));
    return lines;
}

// Replaces each "{dir}" placeholder in expected text with the scratch folder.
std::string Substitute(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos;
         at = text.find("{dir}", at)) {
        // 5 is the length of "{dir}".
        text.replace(at, 5, dir);
        // The search resumes after the inserted folder path. A folder name that itself contained
        // "{dir}" is then not substituted again, and the loop does not spin.
        at += dir.size();
    }
    return text;
}

// The usage text RunVorlin writes to its error stream. A case with usage set expects exactly this
// text, followed by its own err text.
const char* const kUsage =
    "Usage: Vorlin inputfile.avi outputfile.avi [switches]\n"
    "       -fX - the framerate override (otherwise guessed).\n"
    "       -newGUID - generate a new GUID for Orvane.\n"
    "  example:  Vorlin source.AVI new.avi\n"
    "  Vorlin version: 1.15, repairs damaged VQRZ captures; the input file is only read; exit code "
    "5: nothing could be saved. \n";

// 130 two-byte characters: short enough as a path, longer than 259 bytes as text.
std::string LongName() {
    std::string name;
    for (int i = 0; i < 130; ++i)
        name += "\xc3\xa9";
    return name;
}

// The probe line seen at the start of output for inputs where a key frame is found. The MOV,
// no-key-frame, no-frame and short-input cases expect output without it.
const char* const kProbed = "width,height 1920,1080 format 1\n";

// One command line and everything it must produce. That covers the exit code, output stream text,
// error stream text and the summarised calls to the output.
struct RunCase {
    const char* name;
    std::vector<std::string> args;
    RecordingOutput::Script script;
    int code;
    // Compared after drivertest::WithoutProgress, so progress text never has to be spelled out in
    // expectations.
    std::string out;  // progress removed
    // When true, kUsage is expected on the error stream ahead of err.
    bool usage;
    // Lines as Summary produces them: non-delivery calls in order, then the delivery count line if
    // anything was delivered.
    std::vector<std::string> calls;
    std::string err = "";  // after the usage, when it is printed
};

class RunVorlinTest : public testing::TestWithParam<RunCase> {
  protected:
    // Each instance gets a fresh scratch folder with every input any case names. Cases pick their
    // input by file name.
    void SetUp() override {
        const std::vector<std::uint8_t> capture = MakeCapture({});
        scratch_.Write("in.avi", capture);
        // Same bytes as in.avi under an upper-case name, for the case that checks extensions in
        // any case.
        scratch_.Write("UPPER.AVI", capture);
        // AVI bytes under a .mov name. The MOV case shows such input is not scanned for frames at
        // all.
        scratch_.Write("in.mov", capture);
        // Every frame is an other frame, so no key frame exists.
        scratch_.Write("otherfirst.avi", MakeCapture({.otherFirst = true}));
        // Key frames at 5, 15 and 25 with five other frames ahead of the first.
        scratch_.Write("latekey.avi", MakeCapture({.firstKey = 5}));
        // No audio chunks, so there is nothing to estimate a rate from. NoAudioDefaults shows the
        // counted rate falling back to 1001/24000.
        scratch_.Write("noaudio.avi", MakeCapture({.audioBytesPerFrame = 0}));
        // Sound blocks, each under one sample frame: nothing an output can carry.
        scratch_.Write("tinysound.avi", MakeCapture({.audioBytesPerFrame = 2}));
        // Only the header and the two fills, with no chunks.
        scratch_.Write("noframes.avi", MakeCapture({.frames = 0}));
        // One frame against ten seconds of audio: an estimate of 0.1 fps.
        scratch_.Write("slow.avi", MakeCapture({.frames = 1, .audioBytesPerFrame = 1920000}));
        ByteWriter shortFile;
        // 100 bytes of fill ahead of the RIFF header, a one-frame capture without audio, then 100
        // more bytes of fill.
        shortFile.Fill(100).Append(MakeCapture({.frames = 1, .audioBytesPerFrame = 0})).Fill(100);
        std::vector<std::uint8_t> bytes = shortFile.Data();
        // Cut to 4095 bytes, one under the 4096-byte minimum that ShortInput reports.
        bytes.resize(4095);
        scratch_.Write("short.avi", bytes);
        // A symbolic link and a hard link to in.avi. The hard link has a .mov name so it passes
        // the extension check and is caught only as the same file.
        std::filesystem::create_symlink(scratch_ / "in.avi", scratch_ / "link.avi");
        std::filesystem::create_hard_link(scratch_ / "in.avi", scratch_ / "hard.mov");
        // Gives "sub/../in.avi" a real folder to pass through.
        std::filesystem::create_directories(scratch_ / "sub");
        // A link to the folder itself, and one to a folder two levels down.
        std::filesystem::create_directory_symlink(".", scratch_ / "here");
        std::filesystem::create_directories(scratch_ / "a" / "b");
        // L points two levels down, so "L/.." resolves to a, not to the scratch folder. That is
        // why "L/../out.avi" matches "a/out.avi" while "L/out.avi" does not.
        std::filesystem::create_directory_symlink("a/b", scratch_ / "L");
    }

    // Scratch folder of the running instance. SetUp fills it and each case's "{dir}" refers to it.
    TempDir scratch_;
};

TEST_P(RunVorlinTest, PrintsCallsAndExits) {
    const RunCase& c = GetParam();
    // The scratch folder as a string, substituted for "{dir}" in arguments and in every
    // expectation.
    const std::string dir = scratch_.Path().string();
    std::vector<std::string> args;
    for (const auto& arg : c.args)
        args.push_back(Substitute(arg, dir));
    // The case's script decides which output calls fail, and with which status.
    const RunResult result = RunWith(args, c.script);

    EXPECT_EQ(result.code, c.code);
    // Progress is stripped from the actual text only, so expected text is written as if no
    // progress were printed.
    EXPECT_EQ(drivertest::WithoutProgress(result.out), Substitute(c.out, dir));
    // Usage, when expected, comes before any "Ignored:" or other error-stream lines.
    EXPECT_EQ(result.err, Substitute((c.usage ? kUsage : std::string()) + c.err, dir));
    std::vector<std::string> expectedCalls;
    for (const auto& call : c.calls)
        expectedCalls.push_back(Substitute(call, dir));
    // Both sides are compared as summaries, so only call order and delivery counts matter, not
    // each delivery.
    EXPECT_EQ(Summary(result.calls), expectedCalls);
    // The input is only ever read.
    EXPECT_EQ(std::filesystem::file_size(scratch_ / "in.avi"), MakeCapture({}).size());
}

// A default-built script, used by cases that expect every output call to succeed.
RecordingOutput::Script Ok() {
    return {};
}

// Without a typed rate the delivery counts as it goes: set up at the interim rate of 25 fps,
// then retimed to the counted rate before the file is finished.
std::vector<std::string> DeliveredWhileCounting(const std::string& retime,
                                                const std::string& counts) {
    // Set up at 25 fps while counting, then retime is called, then the file is finished and
    // committed. The count line covers the single delivery pass.
    return {"SetOutputFile({dir}/out.avi,1000)",
            "AddVideoSource(1920,1080,1,25)",
            "AddAudioSource(48000,2,16)",
            retime,
            "FinishOutput",
            "CommitOutput",
            "Destroyed",
            counts};
}

// With -f25 the rate is known up front. The output is set up once at 1/25, with no RetimeVideo,
// and gets all 30 frames, 3 of them key frames, plus 30 sound blocks.
const std::vector<std::string> kDelivered25 = {"SetOutputFile({dir}/out.avi,1000)",
                                               "AddVideoSource(1920,1080,1,25)",
                                               "AddAudioSource(48000,2,16)",
                                               "FinishOutput",
                                               "CommitOutput",
                                               "Destroyed",
                                               "video=30 key=3 audio=30"};
// The default capture counts to 25 fps, so the retime is to 1/25, the same rate as the interim
// one.
const std::vector<std::string> kCountedAndDelivered25 =
    DeliveredWhileCounting("RetimeVideo(1,25)", "video=30 key=3 audio=30");

// The line a run that writes nothing ends with, before "Done".
std::string NoOutput(const std::string& reason) {
    // The final text of a run that writes nothing, where reason is the text the run prints after
    // "No output written: ".
    return "No output written: " + reason + "\nDone\n";
}

// The same calls with the file given up instead of completed and committed.
std::vector<std::string> Discarded(std::vector<std::string> calls) {
    std::replace(calls.begin(), calls.end(), std::string("FinishOutput"),
                 std::string("DiscardOutput"));
    std::erase(calls, std::string("CommitOutput"));
    return calls;
}

// The output set up and then left without a file.
const std::vector<std::string> kSetUpOnly = {
    "SetOutputFile({dir}/out.avi,1000)", "AddVideoSource(1920,1080,1,25)",
    "AddAudioSource(48000,2,16)", "FinishOutput", "Destroyed"};

// The output file was named and finished without any source being added. The four kinds of
// no-output case expect this sequence.
const std::vector<std::string> kNothingWritten = {"SetOutputFile({dir}/out.avi,1000)",
                                                  "FinishOutput", "Destroyed"};

// Like kDelivered25 but with the video source line chosen by the case. The case supplies the
// rational rate and the count line, for example 1001/24000 for -f23.976.
std::vector<std::string> Delivered(const std::string& video, const std::string& counts) {
    return {"SetOutputFile({dir}/out.avi,1000)",
            video,
            "AddAudioSource(48000,2,16)",
            "FinishOutput",
            "CommitOutput",
            "Destroyed",
            counts};
}

// Each case is named after its name field. The rates encode as "AddVideoSource(w,h,scale,rate)":
// -f25 gives 1/25, -f23.976 gives 1001/24000, and -f29,97 is read as 29, giving 1/29. Skipping -s1
// leaves 15 of 30 video deliveries with none of the key frames 0, 10 and 20, and -S2 leaves 10
// with one key frame. Audio stays at 30 either way. Exit codes in the cases are 1 for refused
// arguments or set-up, 2 for unopenable input, 3 for a refused output file, 4 for failed delivery
// or commit, and 5 for nothing to write.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RunVorlinTest,
    testing::Values(
        RunCase{.name = "NoArguments",
                .args = {},
                .script = Ok(),
                .code = 1,
                .out = "",
                .usage = true,
                .calls = {}},
        RunCase{.name = "OnePath",
                .args = {"{dir}/in.avi"},
                .script = Ok(),
                .code = 1,
                .out = "",
                .usage = true,
                .calls = {}},
        RunCase{.name = "OutputCheckedFirst",
                .args = {"{dir}/in.xyz", "{dir}/out.mp4"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Output\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "DpxInputRefused",
                .args = {"{dir}/in.dpx", "{dir}/out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Input\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "CineInputRefused",
                .args = {"{dir}/in.cine", "{dir}/out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Input\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "NoDotRefused",
                .args = {"{dir}/capture", "{dir}/out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Input\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "DotOnlyInADirectoryRefused",
                .args = {"{dir}/d.avi/capture", "{dir}/out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Input\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "SwitchTakesAPathsPlace",
                .args = {"-f25", "{dir}/in.avi", "{dir}/out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Need an AVI or MOV file for Input\n",
                .usage = false,
                .calls = {},
                .err = "Ignored: {dir}/out.avi (only two paths are used)\n"},
        RunCase{.name = "InputIsOutput",
                .args = {"{dir}/in.avi", "{dir}/in.avi", "-f25"},
                .script = Ok(),
                .code = 1,
                .out = "Output file is the input file: {dir}/in.avi\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "InputIsOutputThroughSymlink",
                .args = {"{dir}/in.avi", "{dir}/link.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Output file is the input file: {dir}/link.avi\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "InputIsOutputThroughHardLink",
                .args = {"{dir}/in.avi", "{dir}/hard.mov"},
                .script = Ok(),
                .code = 1,
                .out = "Output file is the input file: {dir}/hard.mov\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "InputIsOutputThroughDotDot",
                .args = {"{dir}/sub/../in.avi", "{dir}/in.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Output file is the input file: {dir}/in.avi\n",
                .usage = false,
                .calls = {}},
        // Where the output does not exist yet, its folder and name decide: the folder as the
        // file system resolves it, through links and ".." after a link.
        RunCase{.name = "ReportThroughALinkToTheFolderIsTheOutput",
                .args = {"{dir}/in.avi", "{dir}/new.avi", "--report={dir}/here/new.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Report file is the output file: {dir}/here/new.avi\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "ReportThroughDotDotAfterALinkIsTheOutput",
                .args = {"{dir}/in.avi", "{dir}/a/out.avi", "--report={dir}/L/../out.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Report file is the output file: {dir}/L/../out.avi\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "ReportThroughALinkToTheFolderIsTheInput",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "--report={dir}/here/in.avi"},
                .script = Ok(),
                .code = 1,
                .out = "Report file is the input file: {dir}/here/in.avi\n",
                .usage = false,
                .calls = {}},
        RunCase{.name = "SameNameInAnotherFolderIsAnotherFile",
                .args = {"{dir}/in.avi", "{dir}/a/out.avi", "--report={dir}/L/out.avi", "-f25",
                         "--dry-run"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n"
                                              "Dry run: nothing was written to {dir}/a/out.avi\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/a/out.avi,1000)", "Destroyed"}},
        RunCase{.name = "MissingInput",
                .args = {"{dir}/missing.avi", "{dir}/out.avi"},
                .script = Ok(),
                .code = 2,
                .out = "{dir}/missing.avi file could not be opened\nNo such file or directory\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "Destroyed"}},
        RunCase{.name = "PercentInPathsIsPlainText",
                .args = {"{dir}/%s%d.avi", "{dir}/o%n%s.AVI"},
                .script = Ok(),
                .code = 2,
                .out = "{dir}/%s%d.avi file could not be opened\nNo such file or directory\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/o%n%s.AVI,1000)", "Destroyed"}},
        RunCase{.name = "OutputPathRefused",
                .args = {"{dir}/in.avi", "{dir}/out.avi"},
                .script = {.setOutputFile = E_FAIL},
                .code = 3,
                .out = "Could not build graph to make: {dir}/out.avi\nUnspecified error\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "Destroyed"}},
        RunCase{.name = "OutputPathSuccessCodeIsRefusal",
                .args = {"{dir}/in.avi", "{dir}/out.avi"},
                .script = {.setOutputFile = S_FALSE},
                .code = 3,
                .out = "Could not build graph to make: {dir}/out.avi\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "Destroyed"}},
        RunCase{.name = "LongMultiByteOutputPathHandedOnWhole",
                .args = {"{dir}/in.avi", "{dir}/" + LongName() + ".avi"},
                .script = Ok(),
                .code = 3,
                .out = "Could not build graph to make: {dir}/" + LongName() +
                       ".avi\nInvalid argument\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/" + LongName() + ".avi,1000)", "Destroyed"}},
        RunCase{.name = "Override",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kDelivered25},
        RunCase{.name = "KindsInAnyCase",
                .args = {"{dir}/UPPER.AVI", "{dir}/Out.Mov", "-F25"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/Out.Mov,1000)", "AddVideoSource(1920,1080,1,25)",
                          "AddAudioSource(48000,2,16)", "FinishOutput", "CommitOutput", "Destroyed",
                          "video=30 key=3 audio=30"}},
        RunCase{
            .name = "LastOverrideWins",
            .args = {"{dir}/in.avi", "{dir}/out.avi", "-f30", "-f23.976"},
            .script = Ok(),
            .code = 0,
            .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
            .usage = false,
            .calls = Delivered("AddVideoSource(1920,1080,1001,24000)", "video=30 key=3 audio=30")},
        RunCase{.name = "Estimated",
                .args = {"{dir}/in.avi", "{dir}/out.avi"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) +
                       "found 30 frames\nfps 25.000\nestimated framerate 25.000\n"
                       "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kCountedAndDelivered25},
        RunCase{.name = "UnreadableOverrideEstimates",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-fast"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) +
                       "found 30 frames\nfps 25.000\nestimated framerate 25.000\n"
                       "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kCountedAndDelivered25,
                .err = "Ignored: -fast (no number)\n"},
        // Zero, signed or not, is no rate: the rate is estimated, as for an unreadable one.
        RunCase{.name = "ZeroOverrideEstimates",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f0", "-f-0"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) +
                       "found 30 frames\nfps 25.000\nestimated framerate 25.000\n"
                       "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kCountedAndDelivered25},
        // What a switch leaves unread is said, and the run goes on with what was read.
        RunCase{.name = "RestOfASwitchIsIgnoredAndSaid",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f29,97", "-s1x"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = Delivered("AddVideoSource(1920,1080,1,29)", "video=15 key=0 audio=30"),
                .err = "Ignored: \",97\" of -f29,97 (read as -f29)\n"
                       "Ignored: \"x\" of -s1x (read as -s1)\n"},
        RunCase{
            .name = "NoAudioDefaults",
            .args = {"{dir}/noaudio.avi", "{dir}/out.avi"},
            .script = Ok(),
            .code = 0,
            .out = std::string(kProbed) +
                   "found 30 frames\nsetup output file\nfound 30 frames\nDone\n",
            .usage = false,
            .calls = DeliveredWhileCounting("RetimeVideo(1001,24000)", "video=30 key=3 audio=0")},
        // An output that refuses the counted rate gets a delivery of its own at that rate, and
        // the run prints and writes what it always did.
        RunCase{.name = "RefusedRetimeDeliversAgain",
                .args = {"{dir}/noaudio.avi", "{dir}/out.avi"},
                .script = {.retimeVideo = E_FAIL},
                .code = 0,
                .out = std::string(kProbed) +
                       "found 30 frames\nsetup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "AddVideoSource(1920,1080,1,25)",
                          "AddAudioSource(48000,2,16)", "RetimeVideo(1001,24000)", "DiscardOutput",
                          "AddVideoSource(1920,1080,1001,24000)", "AddAudioSource(48000,2,16)",
                          "FinishOutput", "CommitOutput", "Destroyed", "video=60 key=6 audio=0"}},
        RunCase{
            .name = "EstimateOfZeroDefaults",
            .args = {"{dir}/slow.avi", "{dir}/out.avi"},
            .script = Ok(),
            .code = 0,
            .out = std::string(kProbed) + "found 1 frames\nfps 0.100\nestimated framerate 23.976\n"
                                          "setup output file\nfound 1 frames\nDone\n",
            .usage = false,
            .calls = DeliveredWhileCounting("RetimeVideo(1001,24000)", "video=1 key=1 audio=1")},
        RunCase{.name = "OverrideBelowThresholdWritesNothing",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f0.05"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "found 30 frames\n" +
                       NoOutput("the frame rate 0.050 is below 0.1"),
                .usage = false,
                .calls = kNothingWritten},
        // Shown with the digits that say why, not rounded up to the threshold.
        RunCase{.name = "OverrideJustBelowThresholdSaysWhy",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f0.0999999"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "found 30 frames\n" +
                       NoOutput("the frame rate 0.0999999 is below 0.1"),
                .usage = false,
                .calls = kNothingWritten},
        RunCase{.name = "NegativeOverrideWritesNothing",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f-5"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "found 30 frames\n" +
                       NoOutput("the frame rate -5.000 is below 0.1"),
                .usage = false,
                .calls = kNothingWritten},
        RunCase{.name = "NotANumberOverrideWritesNothing",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-fnan"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "found 30 frames\n" +
                       NoOutput("the frame rate is not a number"),
                .usage = false,
                .calls = kNothingWritten},
        RunCase{.name = "InfiniteOverrideWritesNothing",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-finf"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "found 30 frames\n" +
                       NoOutput("the frame rate inf is too high for the output to time its frames"),
                .usage = false,
                .calls = kNothingWritten},
        RunCase{
            .name = "OverrideFasterThanAFrameTimeWritesNothing",
            .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25000000"},
            .script = Ok(),
            .code = 5,
            .out = std::string(kProbed) + "found 30 frames\n" +
                   NoOutput("the frame rate 25000000.000 is too high for the output to time its "
                            "frames"),
            .usage = false,
            .calls = kNothingWritten},
        RunCase{.name = "SkipOne",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25", "-s1"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = Delivered("AddVideoSource(1920,1080,1,25)", "video=15 key=0 audio=30")},
        RunCase{.name = "SkipTwoUpperCase",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-S2", "-f25"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = Delivered("AddVideoSource(1920,1080,1,25)", "video=10 key=1 audio=30")},
        RunCase{.name = "SkipWithoutNumberKeepsCount",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25", "-s1", "-s"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = Delivered("AddVideoSource(1920,1080,1,25)", "video=15 key=0 audio=30"),
                .err = "Ignored: -s (no number)\n"},
        RunCase{.name = "SkipZeroDeliversAll",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25", "-s3", "-s0"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kDelivered25},
        RunCase{.name = "UnknownSwitchesDoNothing",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-x", "-", "-f25", "f30"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = kDelivered25,
                .err = "Ignored: -x (unknown switch)\nIgnored: - (unknown switch)\n"
                       "Ignored: f30 (only two paths are used)\n"},
        RunCase{.name = "SetUpRefused",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.addVideo = E_FAIL},
                .code = 1,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("the output could not be set up: Unspecified error"),
                .usage = false,
                .calls = kSetUpOnly},
        // The cause is the failing call's own status; the combined one still decides the
        // exit code (0x8007000F names nothing).
        RunCase{.name = "SetUpCauseIsTheFailingCallsOwn",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.addVideo = S_FALSE, .addAudio = E_OUTOFMEMORY},
                .code = 1,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("the output could not be set up: Cannot allocate memory"),
                .usage = false,
                .calls = kSetUpOnly},
        RunCase{.name = "SetUpCauseIsTheFirstFailure",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.addVideo = HRESULT_FROM_WIN32(5), .addAudio = E_OUTOFMEMORY},
                .code = 1,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("the output could not be set up: Permission denied"),
                .usage = false,
                .calls = kSetUpOnly},
        // Without a typed rate the set-up is tried before the delivery that counts, and given up
        // at once: the run goes on as a count, which a refused set-up always led to.
        RunCase{.name = "SetUpRefusedWhileTheRateIsCounted",
                .args = {"{dir}/in.avi", "{dir}/out.avi"},
                .script = {.addVideo = E_FAIL},
                .code = 1,
                .out = std::string(kProbed) +
                       "found 30 frames\nfps 25.000\nestimated framerate 25.000\n"
                       "setup output file\nfound 30 frames\n" +
                       NoOutput("the output could not be set up: Unspecified error"),
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "AddVideoSource(1920,1080,1,25)",
                          "AddAudioSource(48000,2,16)", "DiscardOutput",
                          "AddVideoSource(1920,1080,1,25)", "AddAudioSource(48000,2,16)",
                          "FinishOutput", "Destroyed"}},
        RunCase{.name = "SetUpSuccessCodeIsNoSetUp",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.addAudio = S_FALSE},
                .code = 5,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("the output could not be set up"),
                .usage = false,
                .calls = kSetUpOnly},
        // The file could not be put in place: the run failed, and says why instead of "Done".
        RunCase{.name = "FailedCommitIsAFailedOutput",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.commitOutput = HRESULT_FROM_WIN32(112)},
                .code = 4,
                .out = std::string(kProbed) +
                       "setup output file\nfound 30 frames\n"
                       "Could not complete output file: {dir}/out.avi: No space left on device\n",
                .usage = false,
                .calls = kDelivered25},
        RunCase{.name = "DryRunEndsSayingNothingWasWritten",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25", "--dry-run"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n"
                                              "Dry run: nothing was written to {dir}/out.avi\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "Destroyed"}},
        // Every frame is still handed over, but a run that lost any gives up its file.
        RunCase{.name = "FailedVideoDeliveryDiscardsTheOutput",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.deliverVideo = E_FAIL},
                .code = 4,
                .out = std::string(kProbed) +
                       "setup output file\nfound 30 frames\n30 of 30 frames could not be written\n"
                       "Could not complete output file: {dir}/out.avi: Unspecified error\n",
                .usage = false,
                .calls = Discarded(kDelivered25)},
        // One frame the output has no memory for is lost on its own: the others reach it, and
        // the line counts that one for its cause.
        RunCase{.name = "FrameWithoutMemoryIsLostForItsOwnCause",
                .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
                .script = {.refusedFrame = 10, .refusedFrameStatus = E_OUTOFMEMORY},
                .code = 1,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("1 of 30 frames could not be held in memory"),
                .usage = false,
                .calls = Discarded(kDelivered25)},
        // A delivery that counted and lost frames is made again as a delivery of its own, which
        // meets what it met.
        RunCase{.name = "FailedDeliveryWhileCountingIsMadeAgain",
                .args = {"{dir}/in.avi", "{dir}/out.avi"},
                .script = {.deliverVideo = E_FAIL},
                .code = 4,
                .out = std::string(kProbed) +
                       "found 30 frames\nfps 25.000\nestimated framerate 25.000\n"
                       "setup output file\nfound 30 frames\n30 of 30 frames could not be written\n"
                       "Could not complete output file: {dir}/out.avi: Unspecified error\n",
                .usage = false,
                .calls = {"SetOutputFile({dir}/out.avi,1000)", "AddVideoSource(1920,1080,1,25)",
                          "AddAudioSource(48000,2,16)", "DiscardOutput",
                          "AddVideoSource(1920,1080,1,25)", "AddAudioSource(48000,2,16)",
                          "DiscardOutput", "Destroyed", "video=60 key=6 audio=60"}},
        RunCase{
            .name = "FailedAudioDeliveryDiscardsTheOutput",
            .args = {"{dir}/in.avi", "{dir}/out.avi", "-f25"},
            .script = {.deliverAudio = E_FAIL},
            .code = 4,
            .out = std::string(kProbed) +
                   "setup output file\nfound 30 frames\n30 of 30 sound blocks could not be "
                   "written\nCould not complete output file: {dir}/out.avi: Unspecified error\n",
            .usage = false,
            .calls = Discarded(kDelivered25)},
        RunCase{
            .name = "MovInputFindsNothing",
            .args = {"{dir}/in.mov", "{dir}/out.avi", "-f25"},
            .script = Ok(),
            .code = 5,
            .out = "found 0 frames\n" +
                   NoOutput("the input is a MOV file; only AVI captures are scanned for frames"),
            .usage = false,
            .calls = kNothingWritten},
        RunCase{.name = "NoKeyFrameWritesNothing",
                .args = {"{dir}/otherfirst.avi", "{dir}/out.avi"},
                .script = Ok(),
                .code = 5,
                .out = "found 30 frames\nfps 25.000\nestimated framerate 25.000\n" +
                       NoOutput("none of the 30 frames found is a key frame"),
                .usage = false,
                .calls = kNothingWritten},
        RunCase{.name = "NoVideoWritesNothing",
                .args = {"{dir}/noframes.avi", "{dir}/out.avi", "-f25"},
                .script = Ok(),
                .code = 5,
                .out = "found 0 frames\n" + NoOutput("no video frame was found"),
                .usage = false,
                .calls = kNothingWritten},
        // The frames before the first key frame are delivered too, as other frames.
        RunCase{.name = "LateFirstKeyFrameDeliversEveryFrame",
                .args = {"{dir}/latekey.avi", "{dir}/out.avi", "-f25"},
                .script = Ok(),
                .code = 0,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\nDone\n",
                .usage = false,
                .calls = Delivered("AddVideoSource(1920,1080,1,25)", "video=30 key=3 audio=30")},
        RunCase{.name = "EveryFrameSkippedWithoutSoundWritesNothing",
                .args = {"{dir}/noaudio.avi", "{dir}/out.avi", "-f25", "-s-1"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("every frame was skipped and there is no sound to write"),
                .usage = false,
                .calls = kSetUpOnly},
        RunCase{.name = "EveryFrameSkippedWithSoundBlocksUnderOneSampleFrameWritesNothing",
                .args = {"{dir}/tinysound.avi", "{dir}/out.avi", "-f25", "-s-1"},
                .script = Ok(),
                .code = 5,
                .out = std::string(kProbed) + "setup output file\nfound 30 frames\n" +
                       NoOutput("every frame was skipped and there is no sound to write"),
                .usage = false,
                .calls = kSetUpOnly},
        RunCase{.name = "ShortInput",
                .args = {"{dir}/short.avi", "{dir}/out.avi"},
                .script = Ok(),
                .code = 5,
                .out = "found 0 frames\n" + NoOutput("the input holds fewer than 4096 bytes"),
                .usage = false,
                .calls = kNothingWritten}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// One spelling of the GUID switch, or none, and whether the capture's GUID should survive in the
// delivered key frames.
struct GuidCase {
    const char* name;
    // An empty string adds no switch, which the test checks by looking at the first character.
    const char* guidSwitch;  // empty: none
    bool keepsCaptureGuid;
};

class NewGuidTest : public testing::TestWithParam<GuidCase> {};

// True when the 16 GUID bytes appear anywhere in the bytes, in order.
bool Contains(const std::vector<std::uint8_t>& bytes, const std::array<std::uint8_t, 16>& guid) {
    return std::search(bytes.begin(), bytes.end(), guid.begin(), guid.end()) != bytes.end();
}

// With -f25 there is a single delivery pass, so each of the three key frames is delivered once.
// Their bytes show whether the capture's GUID was kept or replaced.
TEST_P(NewGuidTest, KeyFramesCarryOneGuid) {
    TempDir scratch;
    scratch.Write("in.avi", MakeCapture({}));
    std::vector<std::string> args{(scratch / "in.avi").string(), (scratch / "out.avi").string(),
                                  "-f25"};
    // Empty means no switch, which gives the NoSwitch case's plain run.
    if (*GetParam().guidSwitch != '\0')
        args.push_back(GetParam().guidSwitch);
    const RunResult result = RunWith(args, {});
    ASSERT_EQ(result.code, 0);

    // Key frames are picked by the ",key)" marker, the same one Summary counts.
    std::vector<std::vector<std::uint8_t>> keys;
    for (const auto& call : result.calls) {
        if (call.text.find(",key)") != std::string::npos)
            keys.push_back(call.bytes);
    }
    // Key frames 0, 10 and 20 of the default capture.
    ASSERT_EQ(keys.size(), 3u);
    for (const auto& key : keys)
        EXPECT_EQ(Contains(key, kCaptureGuid), GetParam().keepsCaptureGuid);

    // Every key frame carries one GUID where the capture's stood: the capture's, or one fresh
    // GUID for the whole run.
    capture::KeyFrameOptions options;
    // Rebuilt with the same size and GUID as in MakeCapture to find where the GUID sits. The test
    // takes that offset to be the same for every seed.
    options.size = 3000;
    options.guid = kCaptureGuid;
    const std::vector<std::uint8_t> original = capture::MakeKeyFrame(options);
    // std::search returns end() when the GUID is absent, so at would equal original.size(). The
    // assertion below catches that before any slicing.
    const auto at = static_cast<std::size_t>(
        std::search(original.begin(), original.end(), kCaptureGuid.begin(), kCaptureGuid.end()) -
        original.begin());
    ASSERT_LT(at, original.size());
    const std::vector<std::uint8_t> first(keys[0].begin() + at, keys[0].begin() + at + 16);
    EXPECT_NE(first, std::vector<std::uint8_t>(16, 0));
    for (const auto& key : keys) {
        // The size is unchanged, so a new GUID, if any, overwrites the old one in place at the
        // same offset.
        ASSERT_EQ(key.size(), original.size());
        // Every key frame holds the same 16 bytes there: the capture's GUID, or a single fresh
        // GUID used throughout the run.
        EXPECT_EQ(std::vector<std::uint8_t>(key.begin() + at, key.begin() + at + 16), first);
    }
}

// The cases accept -n, -N, -nothing and -newGUID alike, so a switch beginning with n in either
// case asks for a new GUID.
INSTANTIATE_TEST_SUITE_P(
    Switches, NewGuidTest,
    testing::Values(
        GuidCase{.name = "NoSwitch", .guidSwitch = "", .keepsCaptureGuid = true},
        GuidCase{.name = "Short", .guidSwitch = "-n", .keepsCaptureGuid = false},
        GuidCase{.name = "UpperCase", .guidSwitch = "-N", .keepsCaptureGuid = false},
        GuidCase{.name = "AnyRest", .guidSwitch = "-nothing", .keepsCaptureGuid = false},
        GuidCase{.name = "AsInUsage", .guidSwitch = "-newGUID", .keepsCaptureGuid = false}),
    [](const testing::TestParamInfo<GuidCase>& info) { return std::string(info.param.name); });

// The script makes AddVideoSource throw. The run must end with exit code 1, print the exception's
// message on the error stream, and still destroy the output as its last recorded call.
TEST(RunVorlin, AnExceptionStillReleasesTheOutputAndFails) {
    TempDir scratch;
    scratch.Write("in.avi", MakeCapture({}));
    const RunResult result =
        RunWith({(scratch / "in.avi").string(), (scratch / "out.avi").string(), "-f25"},
                {.throwOnAddVideo = true});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, "Vorlin stopped: graph exploded\n");
    ASSERT_FALSE(result.calls.empty());
    EXPECT_EQ(result.calls.back().text, "Destroyed");
}

// A factory that returns an empty pointer is treated like an output that refuses its file name.
// The exit code is 3, and the message has no cause line after it.
TEST(RunVorlin, ANullOutputIsABuildFailure) {
    TempDir scratch;
    scratch.Write("in.avi", MakeCapture({}));
    std::string in = (scratch / "in.avi").string();
    std::string out = (scratch / "out.avi").string();
    std::string name = "vorlin";
    // argv ends in a null pointer as a process's would, while argc (3) counts only the real
    // arguments.
    char* argv[] = {name.data(), in.data(), out.data(), nullptr};
    CapturedStream console;
    CapturedStream err;
    EXPECT_EQ(
        RunVorlin(
            3, argv, [] { return std::unique_ptr<OutputOperations>(); }, console.get(), err.get()),
        3);
    EXPECT_EQ(console.Text(), "Could not build graph to make: " + out + "\n");
}

// nlohmann::json::parse throws if the report is missing, empty or malformed, which fails the
// calling test.
nlohmann::json ReadReport(const std::filesystem::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// The percentages a run printed, in order.
std::vector<int> Percents(const std::string& out) {
    std::vector<int> percents;
    for (std::size_t mark = out.find("%\b"); mark != std::string::npos;
         mark = out.find("%\b", mark + 1))
        percents.push_back(std::atoi(out.substr(mark >= 3 ? mark - 3 : 0, 3).c_str()));
    return percents;
}

// The input grows between the passes (as the output is set up, after the probe): each pass
// scans it as large as it was when the pass began, says so in the report, and its progress
// ends at 100 %.
TEST(RunVorlin, AnInputThatGrowsIsScannedAsEachPassTookIt) {
    TempDir scratch;
    const std::vector<std::uint8_t> first = MakeCapture({});
    const std::string input = scratch.Write("in.avi", first);
    const std::vector<std::uint8_t> more = MakeCapture({.frames = 10});
    RecordingOutput::Script script;
    // Appending inside AddVideoSource puts the growth after the counting pass has taken the file's
    // size and before the delivery pass does.
    script.onAddVideo = [&] {
        std::ofstream(input, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(more.data()),
                   static_cast<std::streamsize>(more.size()));
    };
    const std::filesystem::path report = scratch / "report.json";
    const RunResult r =
        RunWith({input, (scratch / "out.avi").string(), "--report=" + report.string()}, script);
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json account = ReadReport(report);
    std::vector<std::uint64_t> sizes;
    for (const nlohmann::json& pass : account["passes"])
        sizes.push_back(pass["inputBytes"]);
    const std::uint64_t grown = first.size() + more.size();
    // The counting pass saw only the first capture, and the delivery pass saw both. The braces
    // keep the vector's commas out of the macro's arguments.
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{first.size(), grown}));
    EXPECT_EQ(account["input"]["bytes"], grown);
    // 30 frames from the first capture plus 10 from the appended one. The appended capture's own
    // RIFF header and fill do not stop the scan.
    EXPECT_EQ(account["video"]["framesFound"], 40);
    const std::vector<int> percents = Percents(r.out);
    ASSERT_FALSE(percents.empty());
    // A pass that measures progress against the size it started with would go past 100 if it read
    // the grown file.
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);
}

// The input is cut while the delivery pass reads it: the frame read short is reported as a
// cut-off chunk along with its zero-filled tail.
TEST(RunVorlin, AnInputCutDuringThePassReportsTheChunkItCut) {
    TempDir scratch;
    capture::CaptureOptions options;
    options.frameCount = 10;
    options.keyInterval = 5;
    // Payloads read past the file layer's read-ahead, so the cut is seen where it falls.
    options.minFrameBytes = options.maxFrameBytes = 200000;
    capture::CaptureBuilder builder(options);
    const std::string input = (scratch / "in.avi").string();
    builder.WriteTo(input);
    // Halfway into frame 5's data: 100000 of its 200000 bytes stay in the file, and frames 6 to 9
    // are gone.
    const std::uint64_t cutAt = builder.Frame(5).DataOffset() + 100000;
    RecordingOutput::Script script;
    // Cutting at the first video delivery truncates the file while the pass is still reading it.
    script.onDeliverVideo = [&](int frame) {
        if (frame == 0)
            std::filesystem::resize_file(input, cutAt);
    };
    const std::filesystem::path report = scratch / "report.json";
    const RunResult r = RunWith(
        {input, (scratch / "out.avi").string(), "-f30", "--report=" + report.string()}, script);
    ASSERT_EQ(r.code, 0) << r.out;
    const nlohmann::json account = ReadReport(report);
    const nlohmann::json& cut = account["damage"]["cutOffChunks"];
    ASSERT_EQ(cut["count"], 1) << account.dump(2);
    // The cut chunk is reported at frame 5's offset, not at the data offset the cut was computed
    // from.
    EXPECT_EQ(cut["items"][0]["offset"], builder.Frame(5).offset);
    EXPECT_EQ(cut["items"][0]["declaredSize"], 200000);
    EXPECT_EQ(cut["items"][0]["bytesPresent"], 100000);
    // The missing 100000 bytes of frame 5 are filled with zeros instead of the frame being
    // dropped.
    EXPECT_EQ(account["damage"]["zeroFilledBytes"], 100000);
    // Frames 0 to 5 are delivered, frame 5 with its zero-filled tail. The run still exits 0.
    EXPECT_EQ(account["video"]["framesDelivered"], 6);
}

// A path refused for its length alone says so, with the limit, before the usual line; one
// refused for its extension too gets the usual line only.
TEST(RunVorlin, OverlongPathsSayTheLimitFirst) {
    TempDir scratch;
    scratch.Write("in.avi", MakeCapture({}));
    const std::string dir = scratch.Path().string();
    // Over 300 characters, so the output path fails the length check however long the scratch
    // folder's name is.
    const std::string longOutput = dir + "/" + std::string(300, 'o') + ".avi";
    // The input path is long, with an upper-case .MOV extension that would otherwise pass the kind
    // check.
    const std::string longInput = dir + "/" + std::string(280, 'i') + ".MOV";

    RunResult r = RunWith({dir + "/in.avi", longOutput}, Ok());
    EXPECT_EQ(r.code, 1);
    // The length line reports the path's full length and the 259 limit, and comes before the usual
    // kind line. No output is created at all.
    EXPECT_EQ(r.out, "The output path is too long: " + std::to_string(longOutput.size()) +
                         " characters in full form, at most 259\n"
                         "Need an AVI or MOV file for Output\n");
    EXPECT_TRUE(r.calls.empty());

    r = RunWith({longInput, dir + "/out.avi"}, Ok());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "The input path is too long: " + std::to_string(longInput.size()) +
                         " characters in full form, at most 259\n"
                         "Need an AVI or MOV file for Input\n");

    // 259 characters fit in full form, but not as given (258 and the terminator).
    const std::string given259 = dir + "/" + std::string(259 - dir.size() - 5, 'g') + ".avi";
    // The fill count is 259 - dir.size() - 5, for the "/" and ".avi". With a 40-character folder
    // that is 214, and 40 + 1 + 214 + 4 = 259.
    ASSERT_EQ(given259.size(), 259u);
    r = RunWith({dir + "/in.avi", given259}, Ok());
    // Within 259 in full form, one over 258 as given. The message therefore names the given length
    // and omits "in full form".
    EXPECT_EQ(r.out,
              "The output path is too long: 259 characters, at most 258\n"
              "Need an AVI or MOV file for Output\n");

    // Over the length limit, but a .mp4 name fails the kind check anyway, so only the usual line
    // is printed.
    r = RunWith({dir + "/in.avi", dir + "/" + std::string(300, 'o') + ".mp4"}, Ok());
    EXPECT_EQ(r.out, "Need an AVI or MOV file for Output\n");
}

}  // namespace
