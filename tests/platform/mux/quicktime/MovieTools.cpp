// SPDX-License-Identifier: Apache-2.0
#include "MovieTools.h"

#include <sstream>
#include <utility>

#include "support/common/Md5.h"
#include "support/common/Process.h"

namespace movietools {

// Passes RunProcess's exit code through unchanged and moves its two captured outputs into the
// result.
CommandResult Run(const std::vector<std::string>& argv) {
    testsupport::ProcessResult process = testsupport::RunProcess(argv);
    return {process.exitCode, std::move(process.out), std::move(process.err)};
}

namespace {

// Matches only "key=" at the start of the line, so "codec_tag" would not match
// "codec_tag_string=…". For "width=720" and key "width" it returns "720". An absent key and an
// empty value both return an empty string.
std::string ValueOf(const std::string& line, const std::string& key) {
    return line.compare(0, key.size() + 1, key + "=") == 0 ? line.substr(key.size() + 1)
                                                           : std::string();
}

}  // namespace

// Hashes the size bytes at data and returns the hex digest from testsupport::Md5.
std::string Md5Hex(const void* data, std::size_t size) {
    return testsupport::Md5::Of({static_cast<const std::uint8_t*>(data), size});
}

// Uses ffprobe's default "key=value" output with bracketed section markers. On a nonzero exit, ok
// stays false, the streams list stays empty, and warnings holds all of stderr.
Probe ProbeMovie(const std::string& path) {
    Probe probe;
    CommandResult run = Run({"ffprobe", "-v", "warning", "-show_streams", "-show_packets",
                             "-show_data_hash", "MD5", "-of", "default", path});
    if (run.exitCode != 0) {
        probe.warnings = run.err;
        return probe;
    }
    // ffmpeg has no decoder for the codec, and says so once per video stream.
    std::istringstream err(run.err);
    // Drops the three known notes about the unknown video codec, so a clean movie leaves warnings
    // empty. Any other stderr line is kept.
    for (std::string line; std::getline(err, line);) {
        if (line.find("Could not find codec parameters") != std::string::npos &&
            line.find("unknown codec") != std::string::npos)
            continue;
        if (line.rfind("Unsupported codec with id 0 for input stream", 0) == 0)
            continue;
        if (line.find("Consider increasing the value for the 'analyzeduration'") !=
            std::string::npos)
            continue;
        probe.warnings += line + "\n";
    }

    // Each section is built up line by line and stored when its closing marker arrives. Packets
    // are kept with their stream index and attached only after the whole output is read, so their
    // placement does not depend on whether stream sections come before or after packet sections.
    std::istringstream out(run.out);
    enum class Section { None, Stream, Packet } section = Section::None;
    ProbedStream stream;
    Packet packet;
    int packetStream = -1;
    std::vector<std::pair<int, Packet>> packets;
    for (std::string line; std::getline(out, line);) {
        if (line == "[STREAM]") {
            section = Section::Stream;
            stream = {};
        } else if (line == "[/STREAM]") {
            probe.streams.push_back(stream);
            section = Section::None;
        } else if (line == "[PACKET]") {
            section = Section::Packet;
            packet = {};
            packetStream = -1;
        } else if (line == "[/PACKET]") {
            packets.push_back({packetStream, packet});
            section = Section::None;
        } else if (section == Section::Stream) {
            // The else-if chain assigns at most one field per line. Keys not listed here are
            // ignored.
            if (auto v = ValueOf(line, "codec_type"); !v.empty())
                stream.codecType = v;
            else if (auto t = ValueOf(line, "codec_tag_string"); !t.empty())
                stream.codecTag = t;
            else if (auto r = ValueOf(line, "r_frame_rate"); !r.empty())
                stream.rFrameRate = r;
            else if (auto w = ValueOf(line, "width"); !w.empty())
                stream.width = std::stoi(w);
            else if (auto h = ValueOf(line, "height"); !h.empty())
                stream.height = std::stoi(h);
            else if (auto c = ValueOf(line, "channels"); !c.empty())
                stream.channels = std::stoi(c);
            else if (auto s = ValueOf(line, "sample_rate"); !s.empty())
                stream.sampleRate = std::stoi(s);
            else if (auto l = ValueOf(line, "channel_layout"); !l.empty())
                stream.channelLayout = l;
        } else if (section == Section::Packet) {
            // A flags value such as "K__" marks a key packet because it contains 'K'. A data_hash
            // of "MD5:abcd…" is stored as "abcd…".
            if (auto v = ValueOf(line, "stream_index"); !v.empty())
                packetStream = std::stoi(v);
            else if (auto s = ValueOf(line, "size"); !s.empty())
                packet.size = std::stoll(s);
            else if (auto f = ValueOf(line, "flags"); !f.empty())
                packet.key = f.find('K') != std::string::npos;
            else if (auto d = ValueOf(line, "data_hash"); !d.empty())
                packet.md5 = d.rfind("MD5:", 0) == 0 ? d.substr(4) : d;
        }
    }
    // A packet without a stream_index line keeps -1, and is skipped like one whose index is beyond
    // the streams read.
    for (auto& [index, p] : packets) {
        if (index >= 0 && static_cast<std::size_t>(index) < probe.streams.size())
            probe.streams[static_cast<std::size_t>(index)].packets.push_back(p);
    }
    // Set once ffprobe exits successfully, even if no stream or packet was parsed.
    probe.ok = true;
    return probe;
}

// Maps one stream and copies it unchanged with -c copy into the streamhash muxer, so the hash
// covers the stream's packet data as stored. Failures return text that starts with "ffmpeg
// failed:" or "no hash:", so an equality check against a hex digest fails and shows the cause.
std::string StreamHashMd5(const std::string& path, int streamIndex) {
    CommandResult run = Run({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map",
                             "0:" + std::to_string(streamIndex), "-c", "copy", "-f", "streamhash",
                             "-hash", "md5", "-"});
    if (run.exitCode != 0)
        return "ffmpeg failed: " + run.err;
    // "0,a,MD5=<hex>"
    auto at = run.out.find("MD5=");
    if (at == std::string::npos)
        return "no hash: " + run.out;
    // Takes the 32 hex characters of the MD5 that follow "MD5=".
    return run.out.substr(at + 4, 32);
}

// Keeps every mediainfo line that mentions IsTruncated, mdhd_Duration or tkhd_Duration, whatever
// its value, so callers expect an empty list. A failed run produces one "mediainfo failed:" entry
// instead.
std::vector<std::string> MediaInfoFindings(const std::string& path) {
    std::vector<std::string> findings;
    CommandResult run = Run({"mediainfo", "-f", path});
    if (run.exitCode != 0) {
        findings.push_back("mediainfo failed: " + run.err);
        return findings;
    }
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        if (line.find("IsTruncated") != std::string::npos ||
            line.find("mdhd_Duration") != std::string::npos ||
            line.find("tkhd_Duration") != std::string::npos)
            findings.push_back(line);
    }
    return findings;
}

}  // namespace movietools
