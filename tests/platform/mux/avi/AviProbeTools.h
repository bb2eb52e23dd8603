// Runs ffprobe/ffmpeg/mediainfo for the AVI tests and hashes bytes the way ffprobe does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

// Runs a command line through the shell (arguments are quoted by the caller with Quote);
// returns its standard output, and the exit status through *exitCode.
std::string RunCommand(const std::string& commandLine, int* exitCode);
std::string Quote(const std::string& text);

// Lowercase hex MD5.
std::string Md5Hex(const std::uint8_t* data, std::size_t size);
std::string Md5Hex(const std::vector<std::vector<std::uint8_t>>& parts);

}  // namespace avitest
