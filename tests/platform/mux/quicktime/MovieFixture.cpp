// SPDX-License-Identifier: Apache-2.0
#include "MovieFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace moviefixture {

// Key frames fall at every index for AllKey and at indices 0, 12, 24, … otherwise, so frame 0 is a
// key frame with either pattern. Sizes and bytes come from one mt19937 stream, so the same count,
// pattern and seed give identical frames, and every frame depends on the draws taken before it.
std::vector<Frame> MakeFrames(int count, KeyPattern pattern, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i) {
        Frame frame;
        frame.key = pattern == KeyPattern::AllKey || i % 12 == 0;
        // Key frames take 3000 to 3899 bytes and others 600 to 1499, so a key frame is always
        // larger than any other frame.
        frame.bytes.resize((frame.key ? 3000 : 600) + random() % 900);
        for (auto& byte : frame.bytes)
            byte = static_cast<std::uint8_t>(random());
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Yields one block per entry of sizes, in order. A zero size gives an empty block and uses no
// random draws.
std::vector<std::vector<std::uint8_t>> MakeAudioBlocks(const std::vector<std::size_t>& sizes,
                                                       std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t size : sizes) {
        std::vector<std::uint8_t> block(size);
        for (auto& byte : block)
            byte = static_cast<std::uint8_t>(random());
        blocks.push_back(std::move(block));
    }
    return blocks;
}

// Lists only the top level, in iteration order. The throwing form of directory_iterator is used,
// so an unreadable directory raises filesystem_error.
std::vector<std::string> ScratchDir::List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    return names;
}

// Any stat failure, including a permission error, counts as absent.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// An unopenable file gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns up to size bytes starting at offset. The result is shorter when end of file or a read
// error comes first, and empty when the file cannot be opened.
std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset,
                                    std::uint64_t size) {
    std::vector<std::uint8_t> bytes(size);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::uint64_t done = 0;
    while (done < size) {
        ssize_t got =
            ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        // A return of zero means end of file, and a negative one means an error. Either ends the
        // loop with what has been read so far.
        if (got <= 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

// Creates or truncates the file. The temporary stream flushes and closes at the end of the
// statement.
void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace moviefixture
