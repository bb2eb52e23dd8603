// SPDX-License-Identifier: Apache-2.0
#include "driver/RunReport.h"

#include <cinttypes>
#include <cstdio>

#include "driver/JsonWriter.h"
#include "driver/Version.h"

namespace {

// 48000 sample frames a second of 4 bytes each.
constexpr double kAudioBytesPerSecond = 192000.0;

std::string GuidText(const GUID& guid) {
    // The format gives the 8-4-4-4-12 uppercase form: 36 characters plus the NUL fit in 40.
    char text[40];
    std::snprintf(text, sizeof text, "%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string Hex(const std::string& bytes) {
    // Each byte gives two lowercase digits, high nibble first, so 0xC3 gives "c3".
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// A path as text, and as hex bytes too when it is not UTF-8, so no name is lost.
void Path(JsonWriter& json, const std::string& path) {
    // String turns bytes that are not valid UTF-8 into U+FFFD, so pathBytes keeps the exact name.
    json.Key("path").String(path);
    if (!JsonWriter::ValidUtf8(path))
        json.Key("pathBytes").String(Hex(path));
}

template <typename T, typename Write>
void List(JsonWriter& json, const char* key, const CappedList<T>& list, Write write) {
    json.Key(key).BeginObject();
    // The count comes from the list's own count, not from how many items are written below.
    json.Key("count").Number(list.count);
    json.Key("items").BeginArray();
    for (const T& item : list.items)
        write(item);
    json.EndArray();
    json.EndObject();
}

}  // namespace

std::string RunReportJson(const RunState& state, const RunFacts& facts) {
    const RunState::DeliveryTally& tally = state.delivery;
    const ScanFindings& findings = state.findings;
    JsonWriter json;
    json.BeginObject();
    json.Key("vorlin").String(VorlinVersion());
    json.Key("exitCode").Number(facts.exitCode);
    // The key appears only when there is a reason.
    if (!facts.noOutputReason.empty())
        json.Key("noOutputReason").String(facts.noOutputReason);
    json.Key("dryRun").Bool(facts.dryRun);

    json.Key("input").BeginObject();
    Path(json, facts.inputPath);
    json.Key("bytes").Number(state.fileSize);
    json.EndObject();

    json.Key("output").BeginObject();
    Path(json, facts.outputPath);
    // Every container other than Mov is written as "avi".
    json.Key("container").String(facts.container == FileKind::Mov ? "mov" : "avi");
    json.Key("written").Bool(facts.written);
    json.Key("bytes").Number(facts.outputBytes);
    json.EndObject();

    json.Key("frameFormat");
    // frameFormat is null until a key frame has told the format.
    if (state.formatProbed) {
        json.BeginObject();
        // The uint32_t{} braces pick the unsigned 32-bit Number overload.
        json.Key("width").Number(std::uint32_t{state.frameFormat.width});
        json.Key("height").Number(std::uint32_t{state.frameFormat.height});
        json.Key("format").Number(std::uint32_t{state.frameFormat.format});
        json.Key("keyFrameOffset").Number(state.formatFrameOffset);
        json.EndObject();
    } else {
        json.Null();
    }

    const FrameRate& rate = state.frameRate;
    json.Key("frameRate").BeginObject();
    json.Key("numerator").Number(rate.numerator);
    json.Key("denominator").Number(rate.denominator);
    json.Key("source");
    // The source is null while it is unset, and estimatedFps is left out when there is no
    // estimate.
    if (facts.rateSource)
        json.String(facts.rateSource);
    else
        json.Null();
    if (facts.estimatedFps)
        json.Key("estimatedFps").Number(*facts.estimatedFps);
    json.EndObject();

    // Seconds per frame are denominator over numerator: 30000/1001 gives about 0.0334. A zero in
    // either part gives 0 rather than a division by zero.
    const double frameSeconds =
        rate.numerator > 0 && rate.denominator > 0
            ? static_cast<double>(rate.denominator) / static_cast<double>(rate.numerator)
            : 0.0;
    // Video seconds are counted from the frames delivered, not from those found.
    const double videoSeconds = static_cast<double>(tally.framesDelivered) * frameSeconds;
    json.Key("video").BeginObject();
    json.Key("framesFound").Number(state.frameCount);
    json.Key("keyFrames").Number(state.keyFrameCount);
    json.Key("framesDelivered").Number(tally.framesDelivered);
    json.Key("framesSkipped").Number(tally.framesSkipped);
    json.Key("framesLost").Number(tally.framesLost);
    json.Key("framesLostForMemory").Number(tally.framesLostForMemory);
    // What the output file holds: nothing when no file was written, whatever was handed on.
    json.Key("framesSaved").Number(facts.written ? tally.framesDelivered : 0);
    json.Key("seconds").Number(videoSeconds);
    json.EndObject();

    // Whole sample frames of 4 bytes: what the output carries and the estimate counts.
    const double audioBytes = state.audioSampleFrames * 4.0;
    // For example, 96000 sample frames are 384000 bytes, which is 2.0 seconds.
    const double audioSeconds = audioBytes / kAudioBytesPerSecond;
    json.Key("audio").BeginObject();
    json.Key("blocks").Number(findings.audioBlocks);
    json.Key("bytes").Number(static_cast<std::uint64_t>(audioBytes));
    json.Key("blocksDelivered").Number(tally.blocksDelivered);
    json.Key("blocksLost").Number(tally.blocksLost);
    json.Key("blocksLostForMemory").Number(tally.blocksLostForMemory);
    // Like framesSaved, this is 0 when no file was written.
    json.Key("bytesSaved").Number(facts.written ? tally.audioBytesDelivered : 0);
    json.Key("seconds").Number(audioSeconds);
    // Sound and picture can only drift apart when there are both.
    json.Key("driftSeconds");
    // A positive drift means more sound than picture. For example, 2.0 s of sound against 60
    // frames at 30/1 gives 0.
    if (audioBytes > 0.0 && tally.framesDelivered > 0)
        json.Number(audioSeconds - videoSeconds);
    else
        json.Null();
    json.EndObject();

    const GuidStampState& guid = state.guidState;
    // The GUID is adopted when a stamp GUID was set and differs from the fresh one. The value
    // shown is the stamp GUID when set, else the fresh one.
    const bool adopted = guid.stampGuidSet && guid.stampGuid != guid.newGuid;
    json.Key("guid").BeginObject();
    json.Key("value").String(GuidText(guid.stampGuidSet ? guid.stampGuid : guid.newGuid));
    json.Key("adopted").Bool(adopted);
    json.Key("framesStamped").Number(tally.keyFramesWithRunGuid);
    json.Key("blocksInserted").Number(tally.blocksInserted);
    // Inserted blocks always carry the fresh GUID; said apart when the items got another.
    if (tally.blocksInserted > 0 && adopted)
        json.Key("blockValue").String(GuidText(guid.newGuid));
    json.EndObject();

    json.Key("damage").BeginObject();
    json.Key("unclaimedBytes").Number(findings.unclaimedBytes);
    List(json, "unclaimedRanges", findings.unclaimed, [&](const ByteRange& range) {
        // Each range is written as an inline [start, end] pair.
        json.BeginArray(true).Number(range.start).Number(range.end).EndArray();
    });
    List(json, "cutOffChunks", findings.cutOff, [&](const CutOffChunk& chunk) {
        json.BeginObject();
        json.Key("offset").Number(chunk.offset);
        json.Key("declaredSize").Number(chunk.declaredSize);
        json.Key("bytesPresent").Number(chunk.bytesPresent);
        json.EndObject();
    });
    List(json, "rejectedSizes", findings.rejected, [&](const RejectedSize& chunk) {
        json.BeginObject();
        json.Key("offset").Number(chunk.offset);
        // The ids are written as four-byte strings, so a byte that is not UTF-8 shows as U+FFFD.
        json.Key("id").String(std::string(chunk.id.data(), chunk.id.size()));
        json.Key("declaredSize").Number(chunk.declaredSize);
        json.Key("keptBytes").Number(chunk.keptBytes);
        json.EndObject();
    });
    List(json, "repairedHeaders", findings.repaired, [&](const RepairedHeader& chunk) {
        json.BeginObject();
        json.Key("offset").Number(chunk.offset);
        json.Key("idFound").String(std::string(chunk.idFound.data(), chunk.idFound.size()));
        json.Key("idTaken").String(std::string(chunk.idTaken.data(), chunk.idTaken.size()));
        json.Key("declaredSize").Number(chunk.declaredSize);
        json.Key("takenSize").Number(chunk.takenSize);
        // Every witness other than Index is written as "chain".
        json.Key("witness").String(chunk.witness == RepairedHeader::Witness::Index ? "index"
                                                                                   : "chain");
        json.EndObject();
    });
    json.Key("zeroFilledBytes").Number(findings.zeroFilledBytes);
    json.EndObject();

    json.Key("passes").BeginArray();
    // There is one object per pass, in the order facts lists them.
    for (const RunFacts::PassTaken& pass : facts.passes) {
        json.BeginObject();
        json.Key("kind").String(PassName(pass.pass));
        json.Key("milliseconds").Number(pass.milliseconds);
        json.Key("inputBytes").Number(pass.inputBytes);
        // The key is written only when the pass also counted.
        if (pass.alsoCounted)
            json.Key("alsoCounted").Bool(true);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    // Text adds the final newline.
    return json.Text();
}
