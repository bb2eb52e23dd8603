// SPDX-License-Identifier: Apache-2.0
// One track's sample tables, gathered while the samples are written and emitted into `stbl`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file/SpilledRecords.h"
#include "platform/mux/quicktime/AtomWriter.h"
#include "platform/win/HResult.h"

class QuickTimeSampleTable {
  public:
    // The most entries a table can hold: its counts are 32-bit.
    static constexpr std::uint64_t kMaxEntries = 0xFFFFFFFFu;

    // Bytes of each list (chunks, sizes, sync samples) held in memory; the rest wait in a
    // scratch file beside the movie.
    static constexpr std::size_t kDefaultBytesHeld = std::size_t{1} << 20;

    // sampleDelta: media time units per sample. fixedSampleSize > 0 gives every sample that
    // many bytes (sound frames); 0 keeps one size per sample. maxEntries: the samples and
    // chunks the table takes at most (at most kMaxEntries). scratchBeside: a file whose folder
    // takes what does not stay in memory; with none, the table is held whole.
    QuickTimeSampleTable(std::uint32_t sampleDelta, std::uint32_t fixedSampleSize,
                         std::uint64_t maxEntries = kMaxEntries,
                         const std::string& scratchBeside = {},
                         std::size_t bytesHeld = kDefaultBytesHeld);

    // One sample in a chunk of its own. ERROR_FILE_TOO_LARGE when the table cannot grow any
    // more; else what keeping it failed with.
    HRESULT AddSample(std::uint64_t offset, std::uint32_t size, bool syncPoint);
    // A chunk of count fixed-size samples (only with a fixed sample size).
    HRESULT AddChunk(std::uint64_t offset, std::uint32_t count);

    // A new duration for every sample, before the table is written.
    void SetSampleDelta(std::uint32_t sampleDelta) { sampleDelta_ = sampleDelta; }

    std::uint64_t SampleCount() const { return sampleCount_; }
    std::uint64_t MediaDuration() const { return sampleCount_ * sampleDelta_; }
    // True when some chunk starts beyond what a 32-bit `stco` entry can hold.
    bool NeedsWideOffsets() const { return lastOffset_ > 0xFFFFFFFFull; }

    // stts, stss (only when some sample is not a sync point), stsc, stsz, then stco or co64.
    // Fails when what waited in the scratch file cannot be read back.
    HRESULT Write(AtomWriter& writer, bool forceWideOffsets) const;

  private:
    struct Chunk {
        std::uint64_t offset;
        std::uint32_t samples;
        std::uint32_t unused = 0;  // no padding of unknown bytes goes to the scratch file
    };

    HRESULT AddChunkEntry(std::uint64_t offset, std::uint32_t samples);

    std::uint32_t sampleDelta_;
    std::uint32_t fixedSampleSize_;
    std::uint64_t maxEntries_;
    std::uint64_t sampleCount_ = 0;
    std::uint64_t lastOffset_ = 0;
    std::uint32_t sampleToChunkRuns_ = 0;
    std::uint32_t lastChunkSamples_ = 0;
    // The tables are the one thing that grows with the input: past a bound, they grow on
    // disk.
    SpilledRecords<Chunk> chunks_;
    SpilledRecords<std::uint32_t> sizes_;        // per sample, when not fixed
    SpilledRecords<std::uint32_t> syncSamples_;  // 1-based sample numbers
};
