// SPDX-License-Identifier: Apache-2.0
// --report and --dry-run through the real vorlin program: every number of the report against
// what the capture builder put in and against the output read back with ffprobe.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "VorlinRun.h"
#include "capture/HeaderDamage.h"
#include "capture/SizeDamage.h"
#include "support/common/Ffprobe.h"
#include "support/common/TempDir.h"

namespace {

namespace fs = std::filesystem;
using capture::CaptureBuilder;
using capture::CaptureOptions;
using capture::PlannedChunk;
using nlohmann::json;

json ReadJson(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in);
}

// The GUID as the platform writes it: Data1..3 little-endian in the file, printed big-endian.
std::string GuidText(const std::array<std::uint8_t, 16>& b) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

// What the rows expect beyond what every row checks.
struct Expect {
    int frames;       // video chunks the capture still holds
    int keyFrames;    // of them, key frames
    int audioBlocks;  // sound blocks the capture still holds
    std::uint64_t audioBytes;
    int delivered;  // frames that reach the file
    std::int32_t numerator;
    std::int32_t denominator;
    const char* rateSource;
    std::vector<std::string> passes;
};

// Everything the builder planned, before damage.
Expect Planned(CaptureBuilder& b) {
    Expect e{};
    e.frames = b.FrameCount();
    for (int i = 0; i < b.FrameCount(); ++i)
        e.keyFrames += b.IsKeyFrame(i) ? 1 : 0;
    e.audioBlocks = b.AudioBlockCount();
    for (int i = 0; i < e.audioBlocks; ++i)
        e.audioBytes += b.AudioPayload(i).size() / 4 * 4;
    e.delivered = e.frames;
    e.numerator = 30000;
    e.denominator = 1001;
    e.rateSource = "estimate";
    // One read: the delivery counts the rate as it goes.
    e.passes = {"probe", "delivery that counted"};
    return e;
}

// The bytes no planned chunk claims in an undamaged layout: headers, list headers, garbage.
// List headers, decoys and the frames hidden in JUNK claim nothing of their own.
std::uint64_t UnclaimedInPlan(CaptureBuilder& b) {
    using Role = PlannedChunk::Role;
    std::uint64_t claimed = 0;
    for (const PlannedChunk& c : b.Chunks())
        if (c.role == Role::Video || c.role == Role::Audio || c.role == Role::Junk ||
            c.role == Role::Index)
            claimed += 8 + c.size + (c.size & 1u);
    return b.FileSize() - claimed;
}

struct ReportCase {
    const char* name;
    CaptureOptions options{};
    std::function<void(CaptureBuilder&)> shape{};
    std::vector<std::string> switches{};
    const char* output = "out.avi";
    std::function<void(CaptureBuilder&, Expect&)> expect{};      // changes to Planned()
    std::function<void(CaptureBuilder&, const json&)> damage{};  // the damage section, and more
    int exitCode = 0;
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

CaptureOptions With(void (*edit)(CaptureOptions&)) {
    CaptureOptions o;
    edit(o);
    return o;
}

// The path jq takes to each value of a report: "video.framesFound", "passes[].kind"; an array
// of numbers, an empty list and null end a path.
void KeyPaths(const json& value, const std::string& path, std::set<std::string>& paths) {
    if (value.is_object()) {
        for (const auto& [key, item] : value.items())
            KeyPaths(item, path.empty() ? key : path + "." + key, paths);
    } else if (value.is_array() && !value.empty() && value[0].is_object()) {
        for (const json& item : value)
            KeyPaths(item, path + "[]", paths);
    } else {
        paths.insert(path);
    }
}

// The REPORT section of vorlin(1), where every key the program writes must be described.
std::string ManPageReportSection() {
    std::ifstream in(fs::path(VORLIN_SOURCE_DIR) / "docs" / "vorlin.1");
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    const std::size_t start = page.find("\n.SH REPORT\n");
    if (start == std::string::npos)
        return "";
    return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

bool HasRange(const json& ranges, std::uint64_t start, std::uint64_t end) {
    for (const json& r : ranges["items"])
        if (r[0] == start && r[1] == end)
            return true;
    return false;
}

struct Repaired {
    const PlannedChunk& chunk;
    const char* idFound;
    const char* witness;
};

// damage.repairedHeaders lists exactly these chunks, each taken as planted.
void ExpectRepaired(const json& r, const std::vector<Repaired>& expected) {
    const json& repaired = r["damage"]["repairedHeaders"];
    ASSERT_EQ(repaired["count"], expected.size()) << repaired;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& item = repaired["items"][i];
        const PlannedChunk& chunk = expected[i].chunk;
        EXPECT_EQ(item["offset"], chunk.offset) << item;
        EXPECT_EQ(item["idFound"], expected[i].idFound) << item;
        EXPECT_EQ(item["idTaken"], chunk.id) << item;
        EXPECT_EQ(item["takenSize"], chunk.size) << item;
        EXPECT_EQ(item["witness"], expected[i].witness) << item;
    }
}

void ExpectRepairedByTheChain(CaptureBuilder& b, const json& r) {
    ExpectRepaired(r, {{b.Frame(20), "00fc", "chain"},
                       {b.AudioBlock(30), "017b", "chain"},
                       {b.Frame(40), "00dc", "chain"}});
}

const ReportCase kReportCases[] = {
    {.name = "Clean",
     .options = CaptureOptions{},
     .shape = nullptr,
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             EXPECT_EQ(r["damage"]["unclaimedBytes"], UnclaimedInPlan(b));
             EXPECT_EQ(r["damage"]["cutOffChunks"]["count"], 0);
             EXPECT_EQ(r["damage"]["rejectedSizes"]["count"], 0);
             EXPECT_EQ(r["guid"]["value"], GuidText(b.Options().guid));
             EXPECT_EQ(r["guid"]["adopted"], true);
             EXPECT_EQ(r["frameFormat"]["keyFrameOffset"], b.Frame(0).offset);
         }},
    {.name = "GarbageBetweenFrames",
     .options = CaptureOptions{},
     .shape =
         [](CaptureBuilder& b) {
             b.GarbageBeforeFrame(10, capture::RandomGarbage(3000, 1))
                 .GarbageBeforeFrame(40, capture::RandomGarbage(777, 2));
         },
     .switches = {},
     .output = "out.mov",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             const json& ranges = r["damage"]["unclaimedRanges"];
             EXPECT_TRUE(HasRange(ranges, b.Frame(10).offset - 3000, b.Frame(10).offset)) << ranges;
             EXPECT_TRUE(HasRange(ranges, b.Frame(40).offset - 777, b.Frame(40).offset)) << ranges;
             EXPECT_EQ(r["damage"]["unclaimedBytes"], UnclaimedInPlan(b));
         }},
    {.name = "CutOffInAFrame",
     .options = CaptureOptions{},
     .shape = [](CaptureBuilder& b) { b.TruncateInFrame(80, 100); },
     .switches = {},
     .output = "out.avi",
     .expect =
         [](CaptureBuilder& b, Expect& e) {
             // Frame 80 and the sound block before it are the last the file still holds.
             e.frames = e.delivered = 81;
             e.keyFrames = 6;
             e.audioBlocks = 81;
             e.audioBytes = 0;
             for (int i = 0; i < 81; ++i)
                 e.audioBytes += b.AudioPayload(i).size() / 4 * 4;
         },
     .damage =
         [](CaptureBuilder& b, const json& r) {
             const json& cut = r["damage"]["cutOffChunks"];
             ASSERT_EQ(cut["count"], 1);
             EXPECT_EQ(cut["items"][0]["offset"], b.Frame(80).offset);
             EXPECT_EQ(cut["items"][0]["declaredSize"], b.Frame(80).size);
             EXPECT_EQ(cut["items"][0]["bytesPresent"], 100);
             EXPECT_EQ(r["damage"]["zeroFilledBytes"], b.Frame(80).size - 100);
         }},
    {.name = "NoSound",
     .options = With([](CaptureOptions& o) { o.audio = false; }),
     .shape = nullptr,
     .switches = {},
     .output = "out.avi",
     .expect =
         [](CaptureBuilder&, Expect& e) {
             e.numerator = 24000;
             e.rateSource = "default";
         },
     .damage = [](CaptureBuilder&,
                  const json& r) { EXPECT_FALSE(r["frameRate"].contains("estimatedFps")); }},
    // Without sound there is no drift, in either container.
    {.name = "NoSoundToMov",
     .options = With([](CaptureOptions& o) { o.audio = false; }),
     .shape = nullptr,
     .switches = {},
     .output = "out.mov",
     .expect =
         [](CaptureBuilder&, Expect& e) {
             e.numerator = 24000;
             e.rateSource = "default";
         },
     .damage = [](CaptureBuilder&,
                  const json& r) { EXPECT_TRUE(r["audio"]["driftSeconds"].is_null()); }},
    {.name = "ZeroedHeaders",
     .options = CaptureOptions{},
     .shape = [](CaptureBuilder& b) { b.ZeroHeaders(); },
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             // Everything up to the first sound block is headers the run cannot use.
             const json& ranges = r["damage"]["unclaimedRanges"];
             ASSERT_FALSE(ranges["items"].empty());
             EXPECT_EQ(ranges["items"][0][0], 0);
             EXPECT_EQ(ranges["items"][0][1], b.AudioBlock(0).offset);
         }},
    {.name = "FirstChunkNotAKeyFrame",
     .options = With([](CaptureOptions& o) { o.keyOffset = 3; }),
     .shape = nullptr,
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             EXPECT_EQ(r["frameFormat"]["keyFrameOffset"], b.Frame(3).offset);
         }},
    // Without an index to tell its real size, a rejected frame is kept up to the next chunk.
    {.name = "RejectedSize",
     .options = With([](CaptureOptions& o) { o.idx1 = false; }),
     .shape = [](CaptureBuilder& b) { b.CorruptFrameSize(20, b.Frame(20).size + (20u << 20)); },
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             const json& rejected = r["damage"]["rejectedSizes"];
             ASSERT_EQ(rejected["count"], 1);
             EXPECT_EQ(rejected["items"][0]["offset"], b.Frame(20).offset);
             EXPECT_EQ(rejected["items"][0]["id"], "00dc");
             EXPECT_EQ(rejected["items"][0]["declaredSize"], b.Frame(20).size + (20u << 20));
             // Kept up to the sound block that follows it: its own bytes and its pad byte.
             EXPECT_EQ(rejected["items"][0]["keptBytes"],
                       b.AudioBlock(21).offset - b.Frame(20).DataOffset());
         }},
    // Damaged headers and the witnesses that vouched for them, in file order.
    {.name = "RepairedByTheIndex",
     .options = CaptureOptions{},
     .shape =
         [](CaptureBuilder& b) {
             capture::FrameAndSoundIdBitsFlipped(b);
             capture::FrameSizeTopBitCleared(b, 40);
         },
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage =
         [](CaptureBuilder& b, const json& r) {
             ExpectRepaired(r, {{b.Frame(20), "00dk", "index"},
                                {b.AudioBlock(30), "03wb", "index"},
                                {b.Frame(40), "00dc", "index"}});
             EXPECT_EQ(r["damage"]["rejectedSizes"]["count"], 0);
             // The damaged chunks are claimed: only the headers before movi and its list
             // header are left.
             EXPECT_EQ(r["damage"]["unclaimedBytes"], UnclaimedInPlan(b));
         }},
    // The same damage with idx1's id destroyed: the index is met only at the end, so the
    // delivery that counted is dropped and the run counts again, then delivers.
    {.name = "RepairedByAnIndexMetLate",
     .options = CaptureOptions{},
     .shape =
         [](CaptureBuilder& b) {
             capture::FrameAndSoundIdBitsFlipped(b);
             capture::FrameSizeTopBitCleared(b, 40);
             capture::IdDestroyed(b, "idx1");
         },
     .switches = {},
     .output = "out.mov",
     .expect =
         [](CaptureBuilder&, Expect& e) {
             e.passes = {"probe", "delivery that counted", "count", "delivery"};
         },
     .damage =
         [](CaptureBuilder& b, const json& r) {
             ExpectRepaired(r, {{b.Frame(20), "00dk", "index"},
                                {b.AudioBlock(30), "03wb", "index"},
                                {b.Frame(40), "00dc", "index"}});
         }},
    {.name = "RepairedByTheChain",
     .options = With([](CaptureOptions& o) { o.idx1 = false; }),
     .shape = capture::OneByteAndOneBitDamaged,
     .switches = {},
     .output = "out.mov",
     .expect = nullptr,
     .damage = ExpectRepairedByTheChain},
    // An index whose offsets are shifted is not believed: the chain alone vouches.
    {.name = "ShiftedIndexIgnored",
     .options = CaptureOptions{},
     .shape =
         [](CaptureBuilder& b) {
             capture::ShiftIndexOffsets(b, 4096);
             capture::OneByteAndOneBitDamaged(b);
         },
     .switches = {},
     .output = "out.avi",
     .expect = nullptr,
     .damage = ExpectRepairedByTheChain},
    {.name = "OverrideAndNewGuid",
     .options = CaptureOptions{},
     .shape = nullptr,
     .switches = {"-f25", "-n"},
     .output = "out.mov",
     .expect =
         [](CaptureBuilder&, Expect& e) {
             e.numerator = 25;
             e.denominator = 1;
             e.rateSource = "override";
             e.passes = {"probe", "delivery"};
         },
     .damage =
         [](CaptureBuilder& b, const json& r) {
             EXPECT_EQ(r["guid"]["adopted"], false);
             EXPECT_NE(r["guid"]["value"], GuidText(b.Options().guid));
             EXPECT_FALSE(r["frameRate"].contains("estimatedFps"));
         }},
    {.name = "SkipTwo",
     .options = CaptureOptions{},
     .shape = nullptr,
     .switches = {"-s2"},
     .output = "out.avi",
     .expect = [](CaptureBuilder& b, Expect& e) { e.delivered = b.FrameCount() / 3; },
     .damage = nullptr},
    {.name = "NothingToWrite",
     .options = With([](CaptureOptions& o) { o.sizeTags = capture::SizeTags::None; }),
     .shape = nullptr,
     .switches = {"-f25"},
     .output = "out.avi",
     .expect =
         [](CaptureBuilder&, Expect& e) {
             e.delivered = 0;
             e.numerator = 25;
             e.denominator = 1;
             e.rateSource = "override";
             e.passes = {"probe"};
         },
     .damage =
         [](CaptureBuilder&, const json& r) {
             EXPECT_EQ(r["noOutputReason"], "none of the 6 key frames found tells the frame size");
             EXPECT_TRUE(r["frameFormat"].is_null());
         },
     .exitCode = 5},
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, NumbersMatchTheCaptureAndTheOutput) {
    const ReportCase& c = GetParam();
    testsupport::TempDir dir("vorlin-report");
    CaptureBuilder builder(c.options);
    if (c.shape)
        c.shape(builder);
    const fs::path input = dir / "in.avi";
    const fs::path output = dir / c.output;
    const fs::path reportPath = dir / "report.json";
    builder.WriteTo(input);
    Expect e = Planned(builder);
    if (c.expect)
        c.expect(builder, e);

    std::vector<std::string> args{input.string(), output.string(),
                                  "--report=" + reportPath.string()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    const e2e::VorlinResult run = e2e::RunVorlinProgram(args, 120);
    e2e::ExpectOrderlyEnd(run);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const json r = ReadJson(reportPath);
    SCOPED_TRACE(r.dump(2));

    const bool written = c.exitCode == 0;
    EXPECT_EQ(r["exitCode"], c.exitCode);
    EXPECT_EQ(r.contains("noOutputReason"), !written);
    EXPECT_EQ(r["dryRun"], false);
    EXPECT_EQ(r["input"]["path"], input.string());
    EXPECT_EQ(r["input"]["bytes"], builder.FileSize());
    EXPECT_EQ(r["output"]["path"], output.string());
    EXPECT_EQ(r["output"]["container"], output.extension() == ".mov" ? "mov" : "avi");
    EXPECT_EQ(r["output"]["written"], written);
    EXPECT_EQ(r["output"]["bytes"], written ? fs::file_size(output) : 0);

    EXPECT_EQ(r["video"]["framesFound"], e.frames);
    EXPECT_EQ(r["video"]["keyFrames"], e.keyFrames);
    EXPECT_EQ(r["video"]["framesDelivered"], e.delivered);
    EXPECT_EQ(r["video"]["framesSkipped"], written ? e.frames - e.delivered : 0);
    EXPECT_EQ(r["audio"]["blocks"], e.audioBlocks);
    EXPECT_EQ(r["audio"]["bytes"], e.audioBytes);
    EXPECT_EQ(r["frameRate"]["numerator"], e.numerator);
    EXPECT_EQ(r["frameRate"]["denominator"], e.denominator);
    EXPECT_EQ(r["frameRate"]["source"], e.rateSource);
    const double videoSeconds = e.delivered * static_cast<double>(e.denominator) / e.numerator;
    const double audioSeconds = static_cast<double>(e.audioBytes) / 192000.0;
    EXPECT_NEAR(r["video"]["seconds"].get<double>(), videoSeconds, 1e-9);
    EXPECT_NEAR(r["audio"]["seconds"].get<double>(), audioSeconds, 1e-9);
    // Without sound, or without a frame in the output, nothing can drift.
    if (e.audioBytes == 0 || e.delivered == 0 || !written)
        EXPECT_TRUE(r["audio"]["driftSeconds"].is_null()) << r["audio"];
    else
        EXPECT_NEAR(r["audio"]["driftSeconds"].get<double>(), audioSeconds - videoSeconds, 1e-9);
    // What the file holds: all that was delivered, or nothing when there is no file.
    EXPECT_EQ(r["video"]["framesSaved"], written ? e.delivered : 0);
    EXPECT_EQ(r["audio"]["bytesSaved"], written ? e.audioBytes : 0);
    std::vector<std::string> passes;
    for (const json& pass : r["passes"]) {
        passes.push_back(pass["kind"].get<std::string>() +
                         (pass.value("alsoCounted", false) ? " that counted" : ""));
        EXPECT_GE(pass["milliseconds"].get<double>(), 0.0);
        EXPECT_EQ(pass["inputBytes"], builder.FileSize());
    }
    EXPECT_EQ(passes, e.passes);
    if (c.damage)
        c.damage(builder, r);
    std::set<std::string> paths;
    KeyPaths(r, "", paths);
    const std::string manPage = ManPageReportSection();
    for (const std::string& path : paths)
        EXPECT_NE(manPage.find(path), std::string::npos) << path << " is not in vorlin(1)";

    if (!written) {
        EXPECT_FALSE(fs::exists(output));
        return;
    }
    // The output read back agrees with the report.
    const testsupport::ProbeResult probe = testsupport::Ffprobe(output);
    ASSERT_EQ(probe.exitCode, 0) << probe.errors;
    const testsupport::ProbeStream* video = probe.StreamOfType("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(r["frameFormat"]["width"], video->width);
    EXPECT_EQ(r["frameFormat"]["height"], video->height);
    EXPECT_EQ(r["video"]["framesDelivered"], probe.PacketsOf(video->index).size());
    std::int64_t keyPackets = 0;
    for (const auto& packet : probe.PacketsOf(video->index))
        keyPackets += packet.key ? 1 : 0;
    EXPECT_EQ(r["guid"]["framesStamped"].get<std::int64_t>() +
                  r["guid"]["blocksInserted"].get<std::int64_t>(),
              keyPackets);
    std::int64_t audioBytes = 0;
    if (const testsupport::ProbeStream* audio = probe.StreamOfType("audio"))
        for (const auto& packet : probe.PacketsOf(audio->index))
            audioBytes += packet.size;
    EXPECT_EQ(r["audio"]["bytes"], audioBytes);
}

INSTANTIATE_TEST_SUITE_P(Captures, ReportTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A dry run makes the same passes and the same account, and leaves the folder as it was.
TEST(DryRunTest, SameReportAndNoFile) {
    testsupport::TempDir real("vorlin-report");
    testsupport::TempDir dry("vorlin-dry");
    CaptureBuilder builder;
    builder.GarbageBeforeFrame(30, capture::RandomGarbage(500, 9)).TruncateInFrame(70, 400);
    builder.WriteTo(real / "in.avi");
    builder.WriteTo(dry / "in.avi");
    const e2e::VorlinResult wrote =
        e2e::RunVorlinProgram({(real / "in.avi").string(), (real / "out.avi").string(),
                               "--report=" + (real / "r.json").string()});
    ASSERT_EQ(wrote.exitCode, 0) << wrote.out;
    // The report goes to standard output, so the dry run leaves nothing at all behind; the
    // run's lines go to standard error then, so that the report is all standard output holds.
    const e2e::VorlinResult dryRun = e2e::RunVorlinProgram(
        {(dry / "in.avi").string(), (dry / "out.avi").string(), "--dry-run", "--report=-"});
    ASSERT_EQ(dryRun.exitCode, 0) << dryRun.out << dryRun.err;
    EXPECT_EQ(e2e::DirEntries(dry.Path()), std::set<std::string>{"in.avi"});

    json dryReport = json::parse(dryRun.out);
    json realReport = ReadJson(real / "r.json");
    EXPECT_EQ(dryReport["dryRun"], true);
    EXPECT_EQ(dryReport["output"]["written"], false);
    EXPECT_EQ(realReport["output"]["written"], true);
    // Paths, timings, the fresh GUID and what became of the output (what it saved) differ;
    // nothing else.
    EXPECT_EQ(dryReport["video"]["framesSaved"], 0);
    EXPECT_EQ(dryReport["audio"]["bytesSaved"], 0);
    EXPECT_EQ(realReport["video"]["framesSaved"], realReport["video"]["framesDelivered"]);
    for (json* report : {&dryReport, &realReport}) {
        for (const char* key : {"dryRun", "output", "input", "passes"})
            report->erase(key);
        (*report)["guid"].erase("value");
        (*report)["video"].erase("framesSaved");
        (*report)["audio"].erase("bytesSaved");
    }
    EXPECT_EQ(dryReport, realReport);
    // The same lines as the real run's, and a last one saying that nothing was written.
    EXPECT_EQ(e2e::WithoutProgress(dryRun.err), e2e::WithoutProgress(wrote.out) +
                                                    "Dry run: nothing was written to " +
                                                    (dry / "out.avi").string() + "\n");
}

// A report path that would overwrite the input or the output, or that cannot be written, is
// refused before the input is read; nothing is created.
struct ReportPathCase {
    const char* name;
    const char* report;  // relative to the test folder
    int exitCode;
    std::vector<std::string> lines;  // {dir} is the test folder
    const char* output = "out.avi";
    // Links and folders the paths lead through, made in the test folder.
    std::function<void(const fs::path&)> prepare = {};
};

void PrintTo(const ReportPathCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportPathTest : public ::testing::TestWithParam<ReportPathCase> {};

TEST_P(ReportPathTest, RefusedBeforeTheInputIsRead) {
    const ReportPathCase& c = GetParam();
    testsupport::TempDir dir("vorlin-report-path");
    CaptureBuilder builder;
    builder.WriteTo(dir / "in.avi");
    if (c.prepare)
        c.prepare(dir.Path());
    const std::set<std::string> before = e2e::DirEntries(dir.Path());
    const e2e::VorlinResult r =
        e2e::RunVorlinProgram({(dir / "in.avi").string(), (dir / c.output).string(),
                               "--report=" + (dir / c.report).string()});
    e2e::ExpectOrderlyEnd(r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    std::string expected;
    for (std::string line : c.lines) {
        const std::size_t at = line.find("{dir}");
        if (at != std::string::npos)
            line.replace(at, 5, dir.Path().string());
        expected += line + "\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(e2e::DirEntries(dir.Path()), before);
}

const ReportPathCase kReportPathCases[] = {
    {.name = "TheInput",
     .report = "in.avi",
     .exitCode = 1,
     .lines = {"Report file is the input file: {dir}/in.avi"}},
    {.name = "TheOutput",
     .report = "out.avi",
     .exitCode = 1,
     .lines = {"Report file is the output file: {dir}/out.avi"}},
    {.name = "MissingFolder",
     .report = "missing/r.json",
     .exitCode = 3,
     .lines = {"Could not write report: {dir}/missing/r.json", "No such file or directory"}},
    // Spelled otherwise, the same file all the same: the file system decides, not the text.
    {.name = "TheOutputThroughALinkToItsFolder",
     .report = "here/new.avi",
     .exitCode = 1,
     .lines = {"Report file is the output file: {dir}/here/new.avi"},
     .output = "new.avi",
     .prepare = [](const fs::path& d) { fs::create_directory_symlink(".", d / "here"); }},
    {.name = "TheOutputThroughDotDotAfterALink",
     .report = "L/../out.avi",
     .exitCode = 1,
     .lines = {"Report file is the output file: {dir}/L/../out.avi"},
     .output = "a/out.avi",
     .prepare =
         [](const fs::path& d) {
             fs::create_directories(d / "a" / "b");
             fs::create_directory_symlink("a/b", d / "L");
         }},
    {.name = "TheInputThroughALinkToItsFolder",
     .report = "here/in.avi",
     .exitCode = 1,
     .lines = {"Report file is the input file: {dir}/here/in.avi"},
     .prepare = [](const fs::path& d) { fs::create_directory_symlink(".", d / "here"); }},
    {.name = "AFolder",
     .report = "sub/.",
     .exitCode = 3,
     .lines = {"Could not write report: {dir}/sub/.", "Is a directory"},
     .prepare = [](const fs::path& d) { fs::create_directory(d / "sub"); }},
};

INSTANTIATE_TEST_SUITE_P(Paths, ReportPathTest, ::testing::ValuesIn(kReportPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bind mount shows the folder a second time: its files are the same files, so the report
// and the output may not be one through it, nor the input and the output.
TEST(ReportPathBindMountTest, OneFolderTwoPaths) {
    testsupport::TempDir dir("vorlin-report-path");
    testsupport::TempDir view("vorlin-report-view");
    CaptureBuilder().WriteTo(dir / "in.avi");
    if (mount(dir.Path().c_str(), view.Path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "needs root to bind-mount a folder";
    const e2e::VorlinResult report =
        e2e::RunVorlinProgram({(dir / "in.avi").string(), (dir / "out.avi").string(),
                               "--report=" + (view / "out.avi").string()});
    const e2e::VorlinResult output =
        e2e::RunVorlinProgram({(dir / "in.avi").string(), (view / "in.avi").string()});
    umount2(view.Path().c_str(), MNT_DETACH);
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(report.out, "Report file is the output file: " + (view / "out.avi").string() + "\n");
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_EQ(output.out, "Output file is the input file: " + (view / "in.avi").string() + "\n");
    EXPECT_EQ(e2e::DirEntries(dir.Path()), std::set<std::string>{"in.avi"});
}

// A report path that leads to a stream is written into, never replaced, and the repair is
// whole: standard output piped on, a shell's process substitution, /dev/stdout into a file
// (also in append mode), /dev/stderr, /dev/null, a descriptor the shell opened, a FIFO with a
// reader. The rows that touch /dev run in a private mount namespace with a /dev of their own,
// so that a run that replaced a device could harm only that copy; they need root.
enum class ReportIn {
    WholeFile,      // got.json holds the report and nothing else
    AfterTheLines,  // got.txt holds the run's lines, then the report
    Nowhere,        // /dev/null
};

struct StreamCase {
    const char* name;
    // Bash, run in the test folder (which holds in.avi); $V is the vorlin program.
    std::string command;
    ReportIn reportIn;
    bool privateDev;
    std::string before = "";  // what got.txt held before the run
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

const StreamCase kStreamCases[] = {
    {.name = "StandardOutputIntoJq",
     .command = "\"$V\" in.avi out.avi --report=- | jq -c . > got.json",
     .reportIn = ReportIn::WholeFile,
     .privateDev = false},
    {.name = "FifoWithAReader",
     .command = "mkfifo r.json && { cat r.json > got.json & } && \"$V\" in.avi out.avi "
                "--report=r.json && wait $! && [ -p r.json ]",
     .reportIn = ReportIn::WholeFile,
     .privateDev = false},
    {.name = "ProcessSubstitutionIntoJq",
     .command = "\"$V\" in.avi out.avi --report=>(jq -c . > got.json) && wait $!",
     .reportIn = ReportIn::WholeFile,
     .privateDev = true},
    {.name = "DevStdoutIntoAFile",
     .command = "\"$V\" in.avi out.avi --report=/dev/stdout > got.txt",
     .reportIn = ReportIn::AfterTheLines,
     .privateDev = true},
    {.name = "DevStdoutAppendedToAFile",
     .command = "\"$V\" in.avi out.avi --report=/dev/stdout >> got.txt",
     .reportIn = ReportIn::AfterTheLines,
     .privateDev = true,
     .before = "earlier lines\n"},
    {.name = "DevStderrIntoAFile",
     .command = "\"$V\" in.avi out.avi --report=/dev/stderr 2> got.json",
     .reportIn = ReportIn::WholeFile,
     .privateDev = true},
    {.name = "DevNull",
     .command = "\"$V\" in.avi out.avi --report=/dev/null",
     .reportIn = ReportIn::Nowhere,
     .privateDev = true},
    {.name = "DescriptorOpenedByTheShell",
     .command = "\"$V\" in.avi out.avi --report=/dev/fd/3 3> got.json",
     .reportIn = ReportIn::WholeFile,
     .privateDev = true},
};

// A /dev of the namespace's own on a tmpfs, with the nodes and links a run may use; after the
// command, exit 99 when any of them is no longer what it was.
const char kPrivateDev[] =
    "mount -t tmpfs -o size=64k,mode=755 vorlin-dev /dev || exit 98\n"
    "for node in null:3 zero:5 full:7 random:8 urandom:9; do\n"
    "  mknod -m 666 \"/dev/${node%:*}\" c 1 \"${node#*:}\" || exit 98\n"
    "done\n"
    "ln -s /proc/self/fd /dev/fd && ln -s /proc/self/fd/0 /dev/stdin &&\n"
    "  ln -s /proc/self/fd/1 /dev/stdout && ln -s /proc/self/fd/2 /dev/stderr || exit 98\n";
const char kDevIntact[] =
    "[ -c /dev/null ] && [ \"$(readlink /dev/stdout)\" = /proc/self/fd/1 ] &&\n"
    "  [ \"$(readlink /dev/stderr)\" = /proc/self/fd/2 ] && [ -L /dev/fd ] || exit 99\n";

class ReportStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReportStreamTest, WrittenIntoNeverReplaced) {
    const StreamCase& c = GetParam();
    if (c.privateDev && geteuid() != 0)
        GTEST_SKIP() << "needs root for a private /dev";
    testsupport::TempDir dir("vorlin-report-stream");
    CaptureBuilder().WriteTo(dir / "in.avi");
    if (!c.before.empty())
        std::ofstream(dir / "got.txt") << c.before;
    std::string script = "set -o pipefail\nV=\"$0\"\ncd \"$1\" || exit 97\n";
    if (c.privateDev)
        script += kPrivateDev;
    script += c.command + "\ncode=$?\n";
    if (c.privateDev)
        script += kDevIntact;
    script += "exit $code\n";
    std::vector<std::string> argv = {"bash", "-c", script, e2e::VorlinBinary().string(),
                                     dir.Path().string()};
    if (c.privateDev)
        argv.insert(argv.begin(), {"unshare", "--mount", "--propagation", "private"});
    const testsupport::ProcessResult r = testsupport::RunProcessBounded(argv, 60);
    ASSERT_NE(r.exitCode, 98) << "no private /dev could be made\n" << r.err;
    ASSERT_NE(r.exitCode, 99) << "a device or link in /dev was replaced";
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    json report;
    if (c.reportIn == ReportIn::WholeFile) {
        report = ReadJson(dir / "got.json");
    } else if (c.reportIn == ReportIn::AfterTheLines) {
        std::ifstream in(dir / "got.txt");
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_EQ(text.rfind(c.before, 0), 0u) << "what the file held was lost";
        const std::string done = "Done\n";
        const std::size_t at = text.find(done);
        ASSERT_NE(at, std::string::npos) << text;
        report = json::parse(text.substr(at + done.size()));
    }
    // Only what the run is to write appears beside the input.
    for (const std::string& name : e2e::DirEntries(dir.Path()))
        EXPECT_TRUE(name == "in.avi" || name == "out.avi" || name.rfind("got.", 0) == 0 ||
                    name == "r.json")
            << name;
    ASSERT_TRUE(fs::exists(dir / "out.avi"));
    if (c.reportIn != ReportIn::Nowhere) {
        EXPECT_EQ(report["exitCode"], 0);
        EXPECT_EQ(report["output"]["written"], true);
        EXPECT_EQ(report["output"]["bytes"], fs::file_size(dir / "out.avi"));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ReportStreamTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
