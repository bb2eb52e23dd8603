// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeSampleTable.h"

#include <algorithm>

#include "platform/mux/quicktime/QuickTimeAtoms.h"

QuickTimeSampleTable::QuickTimeSampleTable(std::uint32_t sampleDelta, std::uint32_t fixedSampleSize,
                                           std::uint64_t maxEntries)
    : sampleDelta_(sampleDelta),
      fixedSampleSize_(fixedSampleSize),
      maxEntries_(std::min(maxEntries, kMaxEntries)) {}

bool QuickTimeSampleTable::AddSample(std::uint64_t offset, std::uint32_t size, bool syncPoint) {
    if (fixedSampleSize_ != 0 || sampleCount_ >= maxEntries_)
        return false;
    chunks_.push_back({offset, 1});
    sizes_.push_back(size);
    ++sampleCount_;
    if (syncPoint)
        syncSamples_.push_back(static_cast<std::uint32_t>(sampleCount_));
    lastOffset_ = offset;
    return true;
}

bool QuickTimeSampleTable::AddChunk(std::uint64_t offset, std::uint32_t count) {
    if (fixedSampleSize_ == 0 || count == 0 || count > maxEntries_ - sampleCount_ ||
        chunks_.size() >= maxEntries_)
        return false;
    chunks_.push_back({offset, count});
    sampleCount_ += count;
    lastOffset_ = offset;
    return true;
}

void QuickTimeSampleTable::Write(AtomWriter& writer, bool forceWideOffsets) const {
    const auto sampleCount = static_cast<std::uint32_t>(sampleCount_);

    // Every sample lasts the same time.
    writer.BeginFull(atom::kTimeToSample, 0, 0);
    if (sampleCount == 0) {
        writer.U32(0);
    } else {
        writer.U32(1);
        writer.U32(sampleCount);
        writer.U32(sampleDelta_);
    }
    writer.End();

    // Without stss every sample is a sync point, so it is written only when one is not; an
    // empty stss would declare no sync point at all, so a track whose samples carry no flag
    // gets its first sample as the one place a reader can start.
    if (fixedSampleSize_ == 0 && sampleCount > 0 && syncSamples_.size() != sampleCount_) {
        writer.BeginFull(atom::kSyncSample, 0, 0);
        if (syncSamples_.empty()) {
            writer.U32(1);
            writer.U32(1);
        } else {
            writer.U32(static_cast<std::uint32_t>(syncSamples_.size()));
            for (std::uint32_t number : syncSamples_)
                writer.U32(number);
        }
        writer.End();
    }

    // Runs of chunks with the same number of samples.
    writer.BeginFull(atom::kSampleToChunk, 0, 0);
    std::uint32_t runs = 0;
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        if (i == 0 || chunks_[i].samples != chunks_[i - 1].samples)
            ++runs;
    }
    writer.U32(runs);
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        if (i == 0 || chunks_[i].samples != chunks_[i - 1].samples) {
            writer.U32(static_cast<std::uint32_t>(i + 1));
            writer.U32(chunks_[i].samples);
            writer.U32(1);  // sample description
        }
    }
    writer.End();

    writer.BeginFull(atom::kSampleSize, 0, 0);
    writer.U32(fixedSampleSize_);
    writer.U32(sampleCount);
    if (fixedSampleSize_ == 0) {
        for (std::uint32_t size : sizes_)
            writer.U32(size);
    }
    writer.End();

    const bool wide = forceWideOffsets || NeedsWideOffsets();
    writer.BeginFull(wide ? atom::kChunkOffset64 : atom::kChunkOffset, 0, 0);
    writer.U32(static_cast<std::uint32_t>(chunks_.size()));
    for (const Chunk& chunk : chunks_) {
        if (wide)
            writer.U64(chunk.offset);
        else
            writer.U32(static_cast<std::uint32_t>(chunk.offset));
    }
    writer.End();
}
