#include "platform/mux/avi/AviTestStreams.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/mux/avi/AviProbeTools.h"
#include "support/riff/StrictAviReader.h"

namespace avitest {
namespace {

void PutLE(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Deterministic bytes that differ from frame to frame.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// "size=12|flags=K__|data_hash=MD5:..." into its fields.
std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    for (std::string item; std::getline(in, item, '|');) {
        auto eq = item.find('=');
        if (eq != std::string::npos)
            fields[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return fields;
}

}  // namespace

std::array<std::uint8_t, 40> MakeBitmapInfoHeader(int width, int height) {
    std::array<std::uint8_t, 40> h{};
    PutLE(&h[0], 40, 4);
    PutLE(&h[4], static_cast<std::uint32_t>(width), 4);
    PutLE(&h[8], static_cast<std::uint32_t>(height), 4);
    PutLE(&h[12], 1, 2);
    PutLE(&h[14], 32, 2);
    PutLE(&h[16], 'V' | 'Q' << 8 | 'R' << 16 | static_cast<std::uint32_t>('Z') << 24, 4);
    PutLE(&h[20], static_cast<std::uint32_t>(width * height * 4), 4);
    return h;
}

std::array<std::uint8_t, 18> MakeWaveFormat() {
    std::array<std::uint8_t, 18> w{};
    PutLE(&w[0], 1, 2);
    PutLE(&w[2], 2, 2);
    PutLE(&w[4], 48000, 4);
    PutLE(&w[8], 192000, 4);
    PutLE(&w[12], 4, 2);
    PutLE(&w[14], 16, 2);
    return w;
}

std::vector<PushedChunk> MakeChunks(const AviCase& c) {
    std::vector<PushedChunk> chunks;
    // Audio per frame at the frame rate, whole 4-byte blocks; the remainder carries over.
    const std::int64_t frameTime = c.frameTime > 0 ? c.frameTime : 333667;
    std::int64_t audioOwed = 0;
    for (int i = 0; i < c.frames; ++i) {
        if (c.video) {
            std::size_t size = 3000 + static_cast<std::size_t>((i * 7919) % 5000);
            size = c.oddSizes ? (size | 1) : (size & ~std::size_t{1});
            const bool key = c.keyInterval <= 1 || i % c.keyInterval == 0;
            chunks.push_back({true, Pattern(size, static_cast<std::uint32_t>(i + 1)), key});
        }
        if (c.audio) {
            audioOwed += 192000 * frameTime;
            const std::int64_t bytes = (audioOwed / 10000000) & ~std::int64_t{3};
            audioOwed -= bytes * 10000000;
            chunks.push_back(
                {false, Pattern(static_cast<std::size_t>(bytes), static_cast<std::uint32_t>(~i)),
                 true});
        }
    }
    return chunks;
}

std::string FreshDirectory(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(VORLIN_BINARY_DIR) / "test-output" / "avi" / name;
    // A full-disk test that died mid-way may have left its tmpfs mounted here.
    ::umount2(dir.c_str(), MNT_DETACH);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void ExpectFileMatches(const std::string& path, const AviCase& c,
                       const std::vector<PushedChunk>& pushed) {
    std::vector<std::vector<std::uint8_t>> video, audio;
    std::vector<bool> keys;
    for (const PushedChunk& p : pushed) {
        (p.video ? video : audio).push_back(p.bytes);
        if (p.video)
            keys.push_back(p.key);
    }

    // Our own strict reading first: structure, every index, every header field.
    const std::vector<std::uint8_t> file = riffcheck::ReadWholeFile(path);
    ASSERT_FALSE(file.empty()) << path;
    const riffcheck::AviReport report = riffcheck::ReadAviStrict(file);
    ASSERT_TRUE(report.Ok()) << report.ErrorText();
    ASSERT_EQ(report.streams.size(), std::size_t{c.video} + std::size_t{c.audio});
    if (c.expectMultiRiff) {
        EXPECT_GT(report.riffSizes.size(), 1u);
    } else {
        EXPECT_EQ(report.riffSizes.size(), 1u);
    }
    for (std::uint64_t size : report.riffSizes)
        EXPECT_LT(size, c.riffThreshold ? c.riffThreshold + 64 * 1024 : (1ull << 31));

    unsigned streamIndex = 0;
    if (c.video) {
        const riffcheck::AviStream& s = report.streams[streamIndex++];
        EXPECT_EQ(s.chunkId, 0x63643030u);  // "00dc"
        EXPECT_EQ(std::to_string(s.rate) + "/" + std::to_string(s.scale), c.expectedRate);
        EXPECT_EQ(s.handler, 0x5A525156u);  // "VQRZ"
        ASSERT_EQ(s.packets.size(), video.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            const riffcheck::AviPacket& p = s.packets[i];
            ASSERT_EQ(p.size, video[i].size()) << "frame " << i;
            EXPECT_EQ(0, std::memcmp(file.data() + p.payloadPosition, video[i].data(), p.size))
                << "frame " << i;
            EXPECT_EQ(p.key, keys[i]) << "frame " << i;
        }
        EXPECT_EQ(report.main.width, static_cast<std::uint32_t>(kWidth));
        EXPECT_EQ(report.main.height, static_cast<std::uint32_t>(kHeight));
    }
    if (c.audio) {
        const riffcheck::AviStream& s = report.streams[streamIndex++];
        EXPECT_EQ(s.chunkId, c.video ? 0x62773130u : 0x62773030u);  // "01wb" / "00wb"
        EXPECT_EQ(s.scale, 4u);
        EXPECT_EQ(s.rate, 192000u);
        ASSERT_EQ(s.packets.size(), audio.size());
        for (std::size_t i = 0; i < audio.size(); ++i) {
            ASSERT_EQ(s.packets[i].size, audio[i].size());
            EXPECT_EQ(0, std::memcmp(file.data() + s.packets[i].payloadPosition, audio[i].data(),
                                     audio[i].size()));
        }
    }

    // Then what the outside tools make of it.
    int code = 0;
    if (c.video) {
        const std::string packets = RunCommand(
            "ffprobe -v error -select_streams v:0 -show_packets -show_data_hash MD5 "
            "-show_entries packet=size,flags,data_hash -of compact=p=0 " +
                Quote(path),
            &code);
        ASSERT_EQ(code, 0);
        const auto lines = Lines(packets);
        ASSERT_EQ(lines.size(), video.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto fields = Fields(lines[i]);
            EXPECT_EQ(fields["size"], std::to_string(video[i].size())) << "packet " << i;
            EXPECT_EQ(fields["data_hash"], "MD5:" + Md5Hex(video[i].data(), video[i].size()))
                << "packet " << i;
            EXPECT_EQ(fields["flags"].substr(0, 1), keys[i] ? "K" : "_") << "packet " << i;
        }
        const std::string rate = RunCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
            "-of default=nw=1:nk=1 " +
                Quote(path),
            &code);
        EXPECT_EQ(rate, std::string(c.expectedRate) + "\n");
    }
    if (c.audio) {
        const std::string hash = RunCommand(
            "ffmpeg -v error -i " + Quote(path) + " -map 0:a -c copy -f streamhash -hash md5 -",
            &code);
        ASSERT_EQ(code, 0);
        EXPECT_NE(hash.find("MD5=" + Md5Hex(audio)), std::string::npos) << hash;
    }
    const std::string info = RunCommand("mediainfo --Full " + Quote(path), &code);
    ASSERT_EQ(code, 0);
    if (c.expectMultiRiff) {
        EXPECT_NE(info.find("OpenDML"), std::string::npos) << info;
    }
    EXPECT_EQ(info.find("IsTruncated"), std::string::npos) << info;
    EXPECT_EQ(info.find("Source duration"), std::string::npos) << info;
}

}  // namespace avitest
