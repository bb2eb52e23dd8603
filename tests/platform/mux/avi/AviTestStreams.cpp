// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviTestStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/win/ByteOrder.h"
#include "support/common/Ffprobe.h"
#include "support/common/Md5.h"
#include "support/riff/StrictAviReader.h"

namespace avitest {
namespace {

// Deterministic bytes that differ from frame to frame.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed) {
    // Fills size bytes from a 32-bit state made from the seed. Each byte is the low 8 bits of the
    // state after three shift-and-xor steps, so the same size and seed always give the same bytes.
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

}  // namespace

// Builds a 40-byte BITMAPINFOHEADER for a 32-bit frame tagged VQRZ. The resolution and
// colour-count fields past offset 24 stay zero from the value-initialised array.
std::array<std::uint8_t, 40> MakeBitmapInfoHeader(int width, int height) {
    std::array<std::uint8_t, 40> h{};
    WriteLE32(&h[0], 40);
    WriteLE32(&h[4], static_cast<std::uint32_t>(width));
    WriteLE32(&h[8], static_cast<std::uint32_t>(height));
    WriteLE16(&h[12], 1);
    WriteLE16(&h[14], 32);
    // The four characters are packed low byte first, so the file holds V, Q, R, Z in that order.
    // That is the value 0x5A525156 that ExpectFileMatches compares with the stream's handler.
    WriteLE32(&h[16], 'V' | 'Q' << 8 | 'R' << 16 | static_cast<std::uint32_t>('Z') << 24);
    // Image size at 4 bytes a pixel: 64 x 48 gives 12288.
    WriteLE32(&h[20], static_cast<std::uint32_t>(width * height * 4));
    return h;
}

// Builds an 18-byte WAVEFORMATEX for 16-bit stereo PCM (format tag 1) at 48 kHz. The trailing
// extra-size field stays zero.
std::array<std::uint8_t, 18> MakeWaveFormat() {
    std::array<std::uint8_t, 18> w{};
    WriteLE16(&w[0], 1);
    WriteLE16(&w[2], 2);
    WriteLE32(&w[4], 48000);
    // Average bytes per second is the sample rate times the block size, 48000 x 4 = 192000.
    // MakeChunks uses the same figure to share audio among frames.
    WriteLE32(&w[8], 192000);
    // Block align is 2 channels x 2 bytes per sample.
    WriteLE16(&w[12], 4);
    WriteLE16(&w[14], 16);
    return w;
}

std::vector<PushedChunk> MakeChunks(const AviCase& c) {
    std::vector<PushedChunk> chunks;
    // Audio per frame at the frame rate, whole 4-byte blocks; the remainder carries over.
    const std::int64_t frameTime = c.frameTime > 0 ? c.frameTime : 333667;
    // The audio still owed is kept in bytes x 100-ns units, so no fraction of a byte is lost from
    // frame to frame.
    std::int64_t audioOwed = 0;
    for (int i = 0; i < c.frames; ++i) {
        const std::size_t frameAt = chunks.size();
        if (c.video && c.videoPushed) {
            // Sizes run from 3000 to 7999 and change from frame to frame. They are then forced odd
            // or even, so padded or unpadded chunks can be chosen per case.
            std::size_t size = 3000 + static_cast<std::size_t>((i * 7919) % 5000);
            size = c.oddSizes ? (size | 1) : (size & ~std::size_t{1});
            // A key interval of 0 or 1 makes every frame key; otherwise frames 0, k, 2k and so on
            // are key.
            const bool key = c.keyInterval <= 1 || i % c.keyInterval == 0;
            // Video uses seed i + 1 and audio uses ~i, so the two streams get different seeds at
            // each step.
            chunks.push_back({true, Pattern(size, static_cast<std::uint32_t>(i + 1)), key});
        }
        if (c.audio && c.audioPushed) {
            // Example at 333667: the first frame owes 192000 x 333667 = 64064064000, which is 6406
            // bytes, cut to 6404. The 24064000 left over joins the next frame's share, which then
            // comes to 6408 bytes.
            audioOwed += 192000 * frameTime;
            const std::int64_t bytes = (audioOwed / 10000000) & ~std::int64_t{3};
            audioOwed -= bytes * 10000000;
            // With audioLeads the audio goes in at the index this frame's video took, ahead of it.
            // With no video pushed, both positions are the end.
            const auto at = static_cast<std::ptrdiff_t>(c.audioLeads ? frameAt : chunks.size());
            // Audio chunks are always key. A share can come to 0 bytes when frameTime is under
            // 209, which pushes an empty chunk.
            chunks.insert(
                chunks.begin() + at,
                {false, Pattern(static_cast<std::size_t>(bytes), static_cast<std::uint32_t>(~i)),
                 true});
        }
    }
    return chunks;
}

// Runs two passes. The strict reader's report is checked against the pushed chunks first, then
// ffprobe, an audio hash and MediaInfo against the same chunks. A failing ASSERT returns at once
// and skips every later check.
void ExpectFileMatches(const std::string& path, const AviCase& c,
                       const std::vector<PushedChunk>& pushed) {
    std::vector<std::vector<std::uint8_t>> video, audio;
    std::vector<bool> keys;
    // Splits the pushed chunks into per-stream lists in push order. Key flags are kept for video
    // only, because every audio chunk is key.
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
    // Only streams that got chunks are in the file.
    const bool hasVideo = c.video && c.videoPushed;
    const bool hasAudio = c.audio && c.audioPushed;
    ASSERT_EQ(report.streams.size(), std::size_t{hasVideo} + std::size_t{hasAudio});
    EXPECT_EQ(report.main.streams, report.streams.size());
    if (c.expectMultiRiff) {
        EXPECT_GT(report.riffSizes.size(), 1u);
    } else {
        EXPECT_EQ(report.riffSizes.size(), 1u);
    }
    // Each RIFF must stay under the requested threshold plus 64 KiB of slack, or under 2 GiB when
    // the default threshold is used.
    for (std::uint64_t size : report.riffSizes)
        EXPECT_LT(size, c.riffThreshold ? c.riffThreshold + 64 * 1024 : (1ull << 31));

    unsigned streamIndex = 0;
    // Streams are expected video first, then audio, whatever order the chunks arrived in.
    if (hasVideo) {
        const riffcheck::AviStream& s = report.streams[streamIndex++];
        EXPECT_EQ(s.chunkId, 0x63643030u);  // "00dc"
        EXPECT_EQ(std::to_string(s.rate) + "/" + std::to_string(s.scale), c.expectedRate);
        EXPECT_EQ(s.handler, 0x5A525156u);  // "VQRZ"
        ASSERT_EQ(s.packets.size(), video.size());
        for (std::size_t i = 0; i < video.size(); ++i) {
            const riffcheck::AviPacket& p = s.packets[i];
            ASSERT_EQ(p.size, video[i].size()) << "frame " << i;
            // Compares the payload bytes at the position the reader found, so a chunk of the right
            // size stored in the wrong place still fails.
            EXPECT_EQ(0, std::memcmp(file.data() + p.payloadPosition, video[i].data(), p.size))
                << "frame " << i;
            EXPECT_EQ(p.key, keys[i]) << "frame " << i;
        }
        EXPECT_EQ(report.main.width, static_cast<std::uint32_t>(kWidth));
        EXPECT_EQ(report.main.height, static_cast<std::uint32_t>(kHeight));
    }
    if (hasAudio) {
        const riffcheck::AviStream& s = report.streams[streamIndex++];
        EXPECT_EQ(s.chunkId, hasVideo ? 0x62773130u : 0x62773030u);  // "01wb" / "00wb"
        // Audio is counted in blocks: scale 4 and rate 192000 give 48000 blocks a second, one per
        // stereo 16-bit sample frame.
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
    const testsupport::ProbeResult probe = testsupport::Ffprobe(path);
    ASSERT_EQ(probe.exitCode, 0);
    EXPECT_EQ(probe.errors, "");  // not even a warning
    EXPECT_EQ(probe.streams.size(), report.streams.size());
    EXPECT_EQ(probe.StreamOfType("video") != nullptr, hasVideo);
    EXPECT_EQ(probe.StreamOfType("audio") != nullptr, hasAudio);
    if (hasVideo) {
        const testsupport::ProbeStream* stream = probe.StreamOfType("video");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->rFrameRate, c.expectedRate);
        const auto packets = probe.PacketsOf(stream->index);
        ASSERT_EQ(packets.size(), video.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].size, static_cast<std::int64_t>(video[i].size())) << i;
            EXPECT_EQ(packets[i].dataHash, testsupport::Md5::Of(video[i])) << "packet " << i;
            EXPECT_EQ(packets[i].key, keys[i]) << "packet " << i;
        }
    }
    if (hasAudio) {
        // The audio hash covers the stream as a whole, so it checks only the bytes and their
        // order, not block boundaries. The strict reader checked the per-chunk sizes above.
        testsupport::Md5 md5;
        for (const auto& block : audio)
            md5.Update(block);
        const testsupport::CommandOutput hash = testsupport::AudioStreamHash(path);
        ASSERT_EQ(hash.exitCode, 0) << hash.errors;
        EXPECT_EQ(hash.text, md5.HexDigest());
    }
    const testsupport::CommandOutput info = testsupport::MediaInfo(path);
    ASSERT_EQ(info.exitCode, 0);
    // Only multi-RIFF files must be reported as OpenDML; single-RIFF files are not checked either
    // way.
    if (c.expectMultiRiff) {
        EXPECT_NE(info.text.find("OpenDML"), std::string::npos) << info.text;
    }
    EXPECT_EQ(info.text.find("IsTruncated"), std::string::npos) << info.text;
    EXPECT_EQ(info.text.find("Source duration"), std::string::npos) << info.text;
    // A stream section of its own for each stream in the file, no more.
    EXPECT_EQ(info.text.find("\nVideo\n") != std::string::npos, hasVideo) << info.text;
    EXPECT_EQ(info.text.find("\nAudio\n") != std::string::npos, hasAudio) << info.text;
}

}  // namespace avitest
