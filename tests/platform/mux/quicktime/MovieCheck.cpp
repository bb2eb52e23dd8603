// SPDX-License-Identifier: Apache-2.0
#include "MovieCheck.h"

#include <gtest/gtest.h>

#include "MovieTools.h"
#include "support/atoms/StrictAtomReader.h"

using atoms::Type;

namespace {

// Channel layout tag with 101 in the upper 16 bits and a channel count of 2 in the lower 16, which
// the probe is expected to report as stereo.
constexpr std::uint32_t kStereoLayout = (101u << 16) | 2;

// Checks the video track's headers and sample table, and that each sample's bytes in the file
// equal the frame pushed for it.
void CheckVideoTrack(const std::string& path, const atoms::Track& track,
                     const ExpectedMovie& expected) {
    EXPECT_EQ(track.handlerComponentType, Type("mhlr"));
    EXPECT_EQ(track.handlerSubtype, Type("vide"));
    EXPECT_TRUE(track.hasVideoHeader);
    // Track dimensions are 16.16 fixed point: a width of 64 is stored as 64 << 16 = 4194304.
    EXPECT_EQ(track.trackWidth, static_cast<std::uint32_t>(expected.width) << 16);
    EXPECT_EQ(track.trackHeight, static_cast<std::uint32_t>(expected.height) << 16);
    EXPECT_EQ(track.volume, 0);

    EXPECT_EQ(track.sampleEntryType, Type("VQRZ"));
    EXPECT_EQ(track.width, expected.width);
    EXPECT_EQ(track.height, expected.height);
    // 72 dpi, also in 16.16 fixed point.
    EXPECT_EQ(track.horizontalResolution, 72u << 16);
    EXPECT_EQ(track.verticalResolution, 72u << 16);
    EXPECT_EQ(track.framesPerSample, 1);
    EXPECT_EQ(track.depth, 32);
    // -1 means the sample description has no colour table.
    EXPECT_EQ(track.colorTableId, -1);

    EXPECT_EQ(track.mediaTimescale, expected.timescale);
    // A single time-to-sample entry means every frame has the same duration, sampleDelta, in media
    // timescale units.
    ASSERT_EQ(track.timeToSample.size(), 1u);
    EXPECT_EQ(track.timeToSample[0].first, expected.frames.size());
    EXPECT_EQ(track.timeToSample[0].second, expected.sampleDelta);

    // Sync samples are numbered from 1: keys at frames 0 and 4 give {1, 5}. The table is expected
    // only when some frame is not key, since a track without one treats every sample as sync.
    bool allKey = true;
    std::vector<std::uint32_t> keys;
    for (std::size_t i = 0; i < expected.frames.size(); ++i) {
        allKey = allKey && expected.frames[i].key;
        if (expected.frames[i].key)
            keys.push_back(static_cast<std::uint32_t>(i + 1));
    }
    EXPECT_EQ(track.hasSyncTable, !allKey);
    if (!allKey) {
        EXPECT_EQ(track.syncSamples, keys);
    }

    // Each sample holds exactly the bytes pushed for its frame.
    ASSERT_EQ(track.samples.size(), expected.frames.size());
    for (std::size_t i = 0; i < expected.frames.size(); ++i) {
        const auto& sample = track.samples[i];
        ASSERT_EQ(sample.size, expected.frames[i].bytes.size()) << "frame " << i;
        EXPECT_EQ(moviefixture::ReadRange(path, sample.offset, sample.size),
                  expected.frames[i].bytes)
            << "frame " << i;
        EXPECT_EQ(sample.sync, expected.frames[i].key) << "frame " << i;
    }
}

// Checks the sound track's description, and that each chunk holds the whole 4-byte sample frames
// of one pushed block, in order.
void CheckAudioTrack(const std::string& path, const atoms::Track& track,
                     const std::vector<std::vector<std::uint8_t>>& blocks) {
    EXPECT_EQ(track.handlerComponentType, Type("mhlr"));
    EXPECT_EQ(track.handlerSubtype, Type("soun"));
    EXPECT_TRUE(track.hasSoundHeader);
    // 0x0100 is full volume in 8.8 fixed point; the video track is checked for 0.
    EXPECT_EQ(track.volume, 0x0100);
    EXPECT_EQ(track.sampleEntryType, Type("sowt"));
    EXPECT_EQ(track.channels, 2);
    EXPECT_EQ(track.bitsPerSample, 16);
    EXPECT_EQ(track.sampleRate, 48000u);
    EXPECT_TRUE(track.hasChannelLayout);
    EXPECT_EQ(track.channelLayoutTag, kStereoLayout);
    EXPECT_EQ(track.mediaTimescale, 48000u);
    // 4 bytes per sample, one stereo 16-bit frame.
    EXPECT_EQ(track.fixedSampleSize, 4u);
    EXPECT_FALSE(track.hasSyncTable);

    // One chunk per pushed block, holding its whole sound frames.
    std::vector<const std::vector<std::uint8_t>*> holding;
    // Blocks under 4 bytes hold no whole frame and are expected to leave no chunk, so they are
    // left out of the expected list.
    for (const auto& block : blocks) {
        if (block.size() >= 4)
            holding.push_back(&block);
    }
    ASSERT_EQ(track.chunks.size(), holding.size());
    for (std::size_t i = 0; i < holding.size(); ++i) {
        const auto& block = *holding[i];
        // A partial frame at the end of a block is not stored: a 10-byte block gives a chunk of 8
        // bytes, 2 samples.
        const std::size_t whole = block.size() / 4 * 4;
        ASSERT_EQ(track.chunks[i].sampleCount, whole / 4) << "block " << i;
        std::vector<std::uint8_t> expected(block.begin(),
                                           block.begin() + static_cast<std::ptrdiff_t>(whole));
        EXPECT_EQ(moviefixture::ReadRange(path, track.chunks[i].offset, whole), expected)
            << "block " << i;
    }
}

}  // namespace

// Reads the movie with the strict atom reader and checks the top-level layout and the fields every
// track shares. Each track is then checked in detail, and finally what the outside tools report.
void CheckMovie(const std::string& path, const ExpectedMovie& expected) {
    const atoms::ReadResult read = atoms::ReadMovieFile(path);
    ASSERT_TRUE(read.ok) << read.error;
    const atoms::Movie& movie = read.movie;

    EXPECT_EQ(movie.majorBrand, Type("qt  "));
    EXPECT_EQ(movie.minorVersion, 0x200u);
    EXPECT_EQ(movie.compatibleBrands, std::vector<std::uint32_t>{Type("qt  ")});
    std::vector<std::uint32_t> order;
    for (const auto& atom : movie.atoms)
        order.push_back(atom.type);
    // The 64-bit mdat header takes the place of the `wide` atom reserved in front of it.
    const std::vector<std::uint32_t> expectedOrder =
        expected.wideLayout
            ? std::vector<std::uint32_t>{Type("ftyp"), Type("mdat"), Type("moov")}
            : std::vector<std::uint32_t>{Type("ftyp"), Type("wide"), Type("mdat"), Type("moov")};
    EXPECT_EQ(order, expectedOrder);
    EXPECT_EQ(movie.largeMediaData, expected.wideLayout);

    const std::size_t trackCount = (expected.hasVideo ? 1 : 0) + (expected.hasAudio ? 1 : 0);
    ASSERT_EQ(movie.tracks.size(), trackCount);
    // Track ids run from 1 to trackCount, so the next free id is one past the count.
    EXPECT_EQ(movie.nextTrackId, trackCount + 1);
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < trackCount; ++i) {
        const atoms::Track& track = movie.tracks[i];
        EXPECT_EQ(track.trackId, i + 1);
        // Flags 0x3 mark the track as enabled and used in the movie.
        EXPECT_EQ(track.trackFlags, 0x3u);
        EXPECT_EQ(track.dataHandlerComponentType, Type("dhlr"));
        EXPECT_EQ(track.dataHandlerSubtype, Type("url "));
        EXPECT_EQ(track.dataReferenceType, Type("url "));
        // Flag 1 on the data reference means the media is in this same file.
        EXPECT_EQ(track.dataReferenceFlags, 1u);
        EXPECT_EQ(track.wideOffsets, expected.wideLayout);
        // The track's duration is its media's, in the movie's time units, to the nearest unit.
        const long double exact = static_cast<long double>(track.mediaDuration) *
                                  movie.movieTimescale / track.mediaTimescale;
        EXPECT_LE(std::abs(static_cast<long double>(track.trackDuration) - exact), 0.5L)
            << "track " << track.trackId;
        longest = std::max(longest, track.trackDuration);
    }
    // The movie lasts as long as its longest track.
    EXPECT_EQ(movie.movieDuration, longest);

    std::size_t next = 0;
    if (expected.hasVideo) {
        // A fatal assertion inside the helper only returns from the helper;
        // ASSERT_NO_FATAL_FAILURE stops CheckMovie as well.
        ASSERT_NO_FATAL_FAILURE(CheckVideoTrack(path, movie.tracks[next++], expected));
    }
    if (expected.hasAudio) {
        ASSERT_NO_FATAL_FAILURE(CheckAudioTrack(path, movie.tracks[next++], expected.audioBlocks));
    }

    // Other readers see the same streams.
    const movietools::Probe probe = movietools::ProbeMovie(path);
    ASSERT_TRUE(probe.ok) << probe.warnings;
    EXPECT_EQ(probe.warnings, "");
    ASSERT_EQ(probe.streams.size(), trackCount);
    next = 0;
    if (expected.hasVideo) {
        const auto& stream = probe.streams[next++];
        EXPECT_EQ(stream.codecType, "video");
        EXPECT_EQ(stream.codecTag, "VQRZ");
        EXPECT_EQ(stream.rFrameRate, expected.rFrameRate);
        EXPECT_EQ(stream.width, expected.width);
        EXPECT_EQ(stream.height, expected.height);
        ASSERT_EQ(stream.packets.size(), expected.frames.size());
        for (std::size_t i = 0; i < expected.frames.size(); ++i) {
            const auto& frame = expected.frames[i];
            EXPECT_EQ(stream.packets[i].size, static_cast<std::int64_t>(frame.bytes.size()));
            EXPECT_EQ(stream.packets[i].key, frame.key) << "frame " << i;
            EXPECT_EQ(stream.packets[i].md5,
                      movietools::Md5Hex(frame.bytes.data(), frame.bytes.size()))
                << "frame " << i;
        }
    }
    if (expected.hasAudio) {
        // The audio stream's position among the probe's streams, 1 after video or 0 alone, selects
        // the stream to hash.
        const int index = static_cast<int>(next);
        const auto& stream = probe.streams[next++];
        EXPECT_EQ(stream.codecType, "audio");
        EXPECT_EQ(stream.codecTag, "sowt");
        EXPECT_EQ(stream.channels, 2);
        EXPECT_EQ(stream.sampleRate, 48000);
        EXPECT_EQ(stream.channelLayout, "stereo");
        // The expected audio is the blocks joined in order, each cut to whole 4-byte frames in the
        // same way the chunks were checked.
        std::vector<std::uint8_t> pcm;
        for (const auto& block : expected.audioBlocks)
            pcm.insert(pcm.end(), block.begin(),
                       block.begin() + static_cast<std::ptrdiff_t>(block.size() / 4 * 4));
        EXPECT_EQ(movietools::StreamHashMd5(path, index),
                  movietools::Md5Hex(pcm.data(), pcm.size()));
    }

    // MediaInfo must report no findings at all.
    EXPECT_EQ(movietools::MediaInfoFindings(path), std::vector<std::string>{});
}
