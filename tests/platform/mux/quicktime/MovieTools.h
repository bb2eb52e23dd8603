// SPDX-License-Identifier: Apache-2.0
// What the QuickTime tests read movies back with: ffprobe, ffmpeg, mediainfo and an MD5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace movietools {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv (no shell) and gathers both output streams.
CommandResult Run(const std::vector<std::string>& argv);

std::string Md5Hex(const void* data, std::size_t size);

struct Packet {
    std::int64_t size = 0;
    bool key = false;
    std::string md5;  // hex, from -show_data_hash
};

struct ProbedStream {
    std::string codecType;  // "video" / "audio"
    std::string codecTag;   // e.g. "VQRZ"
    std::string rFrameRate;
    int width = 0, height = 0, channels = 0, sampleRate = 0;
    std::string channelLayout;
    std::vector<Packet> packets;
};

struct Probe {
    bool ok = false;
    std::string warnings;  // stderr at warning level, with the known "unknown codec" note removed
    std::vector<ProbedStream> streams;
};

// ffprobe -show_streams -show_packets -show_data_hash MD5.
Probe ProbeMovie(const std::string& path);

// MD5 of a stream's decoded data (ffmpeg -f streamhash), for audio: of the raw PCM bytes.
std::string StreamHashMd5(const std::string& path, int streamIndex);

// mediainfo -f lines that report a damaged or inconsistent movie.
std::vector<std::string> MediaInfoFindings(const std::string& path);

}  // namespace movietools
