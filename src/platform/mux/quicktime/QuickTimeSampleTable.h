// SPDX-License-Identifier: Apache-2.0
// One track's sample tables, gathered while the samples are written and emitted into `stbl`.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/mux/quicktime/AtomWriter.h"

class QuickTimeSampleTable {
  public:
    // The most entries a table can hold: its counts are 32-bit.
    static constexpr std::uint64_t kMaxEntries = 0xFFFFFFFFu;

    // sampleDelta: media time units per sample. fixedSampleSize > 0 gives every sample that
    // many bytes (sound frames); 0 keeps one size per sample. maxEntries: the samples and
    // chunks the table takes at most (at most kMaxEntries).
    QuickTimeSampleTable(std::uint32_t sampleDelta, std::uint32_t fixedSampleSize,
                         std::uint64_t maxEntries = kMaxEntries);

    // One sample in a chunk of its own. False when the table cannot grow any more.
    bool AddSample(std::uint64_t offset, std::uint32_t size, bool syncPoint);
    // A chunk of count fixed-size samples (only with a fixed sample size).
    bool AddChunk(std::uint64_t offset, std::uint32_t count);

    std::uint64_t SampleCount() const { return sampleCount_; }
    std::uint64_t MediaDuration() const { return sampleCount_ * sampleDelta_; }
    // True when some chunk starts beyond what a 32-bit `stco` entry can hold.
    bool NeedsWideOffsets() const { return lastOffset_ > 0xFFFFFFFFull; }

    // stts, stss (only when some sample is not a sync point), stsc, stsz, then stco or co64.
    void Write(AtomWriter& writer, bool forceWideOffsets) const;

  private:
    struct Chunk {
        std::uint64_t offset;
        std::uint32_t samples;
    };

    std::uint32_t sampleDelta_;
    std::uint32_t fixedSampleSize_;
    std::uint64_t maxEntries_;
    std::uint64_t sampleCount_ = 0;
    std::uint64_t lastOffset_ = 0;
    // Grown in blocks, not by doubling and copying: the tables are the one thing that
    // grows with the input, and only by what they hold.
    std::deque<Chunk> chunks_;
    std::deque<std::uint32_t> sizes_;        // per sample, when not fixed
    std::deque<std::uint32_t> syncSamples_;  // 1-based sample numbers
};
