// SPDX-License-Identifier: Apache-2.0
// Known streams for the QuickTime tests: frames, key flags and PCM blocks, and a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/common/TempDir.h"

namespace moviefixture {

struct Frame {
    std::vector<std::uint8_t> bytes;
    bool key = false;
};

enum class KeyPattern { AllKey, EveryTwelfth };

// Deterministic frames of varying size; the first one is always a key frame.
std::vector<Frame> MakeFrames(int count, KeyPattern pattern, std::uint32_t seed);
// Deterministic stereo 16-bit PCM blocks of the given byte sizes.
std::vector<std::vector<std::uint8_t>> MakeAudioBlocks(const std::vector<std::size_t>& sizes,
                                                       std::uint32_t seed);

// A fresh directory under the build tree, removed with its contents on destruction.
class ScratchDir {
  public:
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Names in the directory (temporary leftovers show up here).
    std::vector<std::string> List() const;

  private:
    testsupport::TempDir dir_{"vorlin-qt"};
    std::string path_ = dir_.Path().string();
};

bool Exists(const std::string& path);
std::vector<std::uint8_t> ReadAll(const std::string& path);
std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset,
                                    std::uint64_t size);
void WriteAll(const std::string& path, const std::string& text);

}  // namespace moviefixture
