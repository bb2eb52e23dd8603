// SPDX-License-Identifier: Apache-2.0
#include "support/common/Ffprobe.h"

#include <charconv>
#include <sstream>

#include "support/common/Process.h"

namespace testsupport {

namespace {

// Turns a compact line such as "stream|index=0|codec_type=video" into {index: "0", codec_type:
// "video"}. The section name before the first '|' is skipped, fields without '=' are dropped, and
// a repeated key keeps its last value.
std::map<std::string, std::string> SplitFields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::size_t start = line.find('|');
    while (start != std::string::npos) {
        // When no further '|' exists, the field runs to the end of the line.
        const std::size_t end = line.find('|', start + 1);
        const std::string field =
            line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos) {
            fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
        start = end;
    }
    return fields;
}

// Yields a value only when the whole string parses as a 64-bit integer. A missing key, "N/A",
// "12abc" or an out-of-range number all give nullopt.
std::optional<std::int64_t> ToInt(const std::map<std::string, std::string>& fields,
                                  const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* first = it->second.data();
    const char* last = first + it->second.size();
    const auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return value;
}

// A missing key reads as an empty string, the same as an empty value.
std::string Get(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Hashes the mapped stream with ffmpeg's streamhash muxer. With copy the packets are hashed as
// stored; without it they are decoded first. text gets the 32 characters after "MD5=" and stays
// empty when the output has none, for example when ffmpeg failed.
CommandOutput StreamHash(const std::filesystem::path& path, const char* map, bool copy) {
    std::vector<std::string> argv{"ffmpeg", "-nostdin",    "-v",   "error",
                                  "-i",     path.string(), "-map", map};
    if (copy) {
        argv.insert(argv.end(), {"-c", "copy"});
    }
    argv.insert(argv.end(), {"-f", "streamhash", "-hash", "md5", "-"});
    const ProcessResult r = RunProcess(argv);
    CommandOutput out{r.exitCode, {}, r.err};
    // Output line: "0,a,MD5=<hex>".
    const std::size_t at = r.out.find("MD5=");
    if (at != std::string::npos) {
        out.text = r.out.substr(at + 4, 32);
    }
    return out;
}

}  // namespace

// Returns a pointer into streams for the first match, valid while streams is unchanged, or nullptr
// when none has that type.
const ProbeStream* ProbeResult::StreamOfType(const std::string& codecType) const {
    for (const ProbeStream& s : streams) {
        if (s.codecType == codecType) {
            return &s;
        }
    }
    return nullptr;
}

// Returns copies of the matching packets, in the order ffprobe printed them.
std::vector<ProbePacket> ProbeResult::PacketsOf(int streamIndex) const {
    std::vector<ProbePacket> out;
    for (const ProbePacket& p : packets) {
        if (p.streamIndex == streamIndex) {
            out.push_back(p);
        }
    }
    return out;
}

// Only lines starting with "packet|" or "stream|" are parsed; all others are ignored. The exit
// code and stderr are kept so a caller can tell a failed run from a file with no streams.
ProbeResult Ffprobe(const std::filesystem::path& path) {
    const ProcessResult r = RunProcess({"ffprobe", "-v", "error", "-show_streams", "-show_packets",
                                        "-show_data_hash", "MD5", "-of", "compact", path.string()});
    ProbeResult result;
    result.exitCode = r.exitCode;
    result.errors = r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 can only match at the start, so this is a prefix test.
        if (line.rfind("packet|", 0) == 0) {
            ProbePacket p;
            p.fields = SplitFields(line);
            // A missing or non-numeric stream_index or size becomes -1, while the stream fields
            // below fall back to 0 or an empty string.
            p.streamIndex = static_cast<int>(ToInt(p.fields, "stream_index").value_or(-1));
            p.codecType = Get(p.fields, "codec_type");
            p.size = ToInt(p.fields, "size").value_or(-1);
            // The packet is a key frame when the flags contain 'K', e.g. "K__".
            p.key = Get(p.fields, "flags").find('K') != std::string::npos;
            std::string hash = Get(p.fields, "data_hash");
            if (hash.rfind("MD5:", 0) == 0) {
                hash = hash.substr(4);
            }
            p.dataHash = hash;
            p.pts = ToInt(p.fields, "pts");
            p.dts = ToInt(p.fields, "dts");
            p.duration = ToInt(p.fields, "duration");
            result.packets.push_back(std::move(p));
        } else if (line.rfind("stream|", 0) == 0) {
            ProbeStream s;
            s.fields = SplitFields(line);
            s.index = static_cast<int>(ToInt(s.fields, "index").value_or(-1));
            s.codecType = Get(s.fields, "codec_type");
            s.codecName = Get(s.fields, "codec_name");
            s.codecTagString = Get(s.fields, "codec_tag_string");
            s.width = static_cast<int>(ToInt(s.fields, "width").value_or(0));
            s.height = static_cast<int>(ToInt(s.fields, "height").value_or(0));
            s.rFrameRate = Get(s.fields, "r_frame_rate");
            s.avgFrameRate = Get(s.fields, "avg_frame_rate");
            s.sampleRate = static_cast<int>(ToInt(s.fields, "sample_rate").value_or(0));
            s.channels = static_cast<int>(ToInt(s.fields, "channels").value_or(0));
            s.sampleFmt = Get(s.fields, "sample_fmt");
            s.bitsPerSample = static_cast<int>(ToInt(s.fields, "bits_per_sample").value_or(0));
            result.streams.push_back(std::move(s));
        }
    }
    return result;
}

CommandOutput AudioStreamHash(const std::filesystem::path& path) {
    // copy is false here, so the audio is decoded before hashing, unlike AudioPacketHash.
    return StreamHash(path, "0:a", false);
}

CommandOutput AudioPacketHash(const std::filesystem::path& path) {
    return StreamHash(path, "0:a", true);
}

CommandOutput VideoStreamHash(const std::filesystem::path& path) {
    return StreamHash(path, "0:v", true);
}

// Unlike StreamHash, the raw bytes on stdout are returned as they are rather than as a digest.
CommandOutput VideoPacketData(const std::filesystem::path& path) {
    const ProcessResult r = RunProcess({"ffmpeg", "-v", "error", "-i", path.string(), "-map",
                                        "0:v:0", "-c", "copy", "-copyinkf", "-f", "data", "-"});
    return CommandOutput{r.exitCode, r.out, r.err};
}

CommandOutput MediaInfo(const std::filesystem::path& path) {
    const ProcessResult r = RunProcess({"mediainfo", "--Full", path.string()});
    return CommandOutput{r.exitCode, r.out, r.err};
}

}  // namespace testsupport
