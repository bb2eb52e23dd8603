// SPDX-License-Identifier: Apache-2.0
// Reads an output file back with ffprobe, ffmpeg and mediainfo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProbeStream {
    int index = -1;
    std::string codecType;       // "video", "audio"
    std::string codecName;       // "unknown" for VQRZ
    std::string codecTagString;  // "VQRZ"
    int width = 0;
    int height = 0;
    std::string rFrameRate;  // "30000/1001"
    std::string avgFrameRate;
    int sampleRate = 0;
    int channels = 0;
    std::string sampleFmt;  // "s16"
    int bitsPerSample = 0;
    std::map<std::string, std::string> fields;  // every key ffprobe printed
};

struct ProbePacket {
    int streamIndex = -1;
    std::string codecType;
    std::int64_t size = 0;
    bool key = false;
    std::string dataHash;  // lowercase hex MD5, without the "MD5:" prefix
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::optional<std::int64_t> duration;
    std::map<std::string, std::string> fields;
};

struct ProbeResult {
    int exitCode = -1;
    std::string errors;  // ffprobe's stderr at -v error; empty means no warning or error
    std::vector<ProbeStream> streams;
    std::vector<ProbePacket> packets;

    const ProbeStream* StreamOfType(const std::string& codecType) const;
    std::vector<ProbePacket> PacketsOf(int streamIndex) const;
};

// ffprobe -v error -show_streams -show_packets -show_data_hash MD5 -of compact PATH
ProbeResult Ffprobe(const std::filesystem::path& path);

struct CommandOutput {
    int exitCode = -1;
    std::string text;
    std::string errors;
};

// MD5 of the decoded audio of the first audio stream (raw PCM for a PCM stream):
// ffmpeg -v error -i PATH -map 0:a -f streamhash -hash md5 -
CommandOutput AudioStreamHash(const std::filesystem::path& path);
// MD5 of the audio packets as the container stores them (-c copy), before any decoder can
// drop or pad a partial sample frame.
CommandOutput AudioPacketHash(const std::filesystem::path& path);
// Same for the video stream with -c copy, so packets are hashed without a decoder.
CommandOutput VideoStreamHash(const std::filesystem::path& path);

// The first video stream's packets back to back, as stored (text holds the raw bytes), also
// those before the first key frame: ffmpeg -v error -i PATH -map 0:v:0 -c copy -copyinkf -f data -
CommandOutput VideoPacketData(const std::filesystem::path& path);

// mediainfo --Full PATH
CommandOutput MediaInfo(const std::filesystem::path& path);

}  // namespace testsupport
