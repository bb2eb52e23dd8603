// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeSampleTable.h"

#include <algorithm>

#include "platform/mux/quicktime/QuickTimeAtoms.h"
#include "platform/win/WinError.h"

namespace {

// The tables cannot describe one more sample: like an AVI whose index is full, the movie has
// grown too large for its format.
constexpr HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

}  // namespace

QuickTimeSampleTable::QuickTimeSampleTable(std::uint32_t sampleDelta, std::uint32_t fixedSampleSize,
                                           std::uint64_t maxEntries,
                                           const std::string& scratchBeside, std::size_t bytesHeld)
    : sampleDelta_(sampleDelta),
      fixedSampleSize_(fixedSampleSize),
      maxEntries_(std::min(maxEntries, kMaxEntries)),
      chunks_(scratchBeside, bytesHeld / sizeof(Chunk)),
      sizes_(scratchBeside, bytesHeld / sizeof(std::uint32_t)),
      syncSamples_(scratchBeside, bytesHeld / sizeof(std::uint32_t)) {}

HRESULT QuickTimeSampleTable::AddSample(std::uint64_t offset, std::uint32_t size, bool syncPoint) {
    if (fixedSampleSize_ != 0)
        return E_UNEXPECTED;
    if (sampleCount_ >= maxEntries_)
        return kTooLarge;
    HRESULT hr = AddChunkEntry(offset, 1);
    if (SUCCEEDED(hr))
        hr = sizes_.Append(size);
    if (SUCCEEDED(hr) && syncPoint)
        hr = syncSamples_.Append(static_cast<std::uint32_t>(sampleCount_ + 1));
    if (FAILED(hr))
        return hr;  // the table is not written after a failure, so a half-kept sample is no harm
    ++sampleCount_;
    lastOffset_ = offset;
    return S_OK;
}

HRESULT QuickTimeSampleTable::AddChunkEntry(std::uint64_t offset, std::uint32_t samples) {
    if (const HRESULT hr = chunks_.Append({.offset = offset, .samples = samples}); FAILED(hr))
        return hr;
    // The runs stsc lists, counted as they come: the chunks are read back once, not twice.
    if (chunks_.Size() == 1 || samples != lastChunkSamples_)
        ++sampleToChunkRuns_;
    lastChunkSamples_ = samples;
    return S_OK;
}

HRESULT QuickTimeSampleTable::AddChunk(std::uint64_t offset, std::uint32_t count) {
    if (fixedSampleSize_ == 0 || count == 0)
        return E_UNEXPECTED;
    if (count > maxEntries_ - sampleCount_ || chunks_.Size() >= maxEntries_)
        return kTooLarge;
    if (const HRESULT hr = AddChunkEntry(offset, count); FAILED(hr))
        return hr;
    sampleCount_ += count;
    lastOffset_ = offset;
    return S_OK;
}

HRESULT QuickTimeSampleTable::Write(AtomWriter& writer, bool forceWideOffsets) const {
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
    if (fixedSampleSize_ == 0 && sampleCount > 0 && syncSamples_.Size() != sampleCount_) {
        writer.BeginFull(atom::kSyncSample, 0, 0);
        if (syncSamples_.Empty()) {
            writer.U32(1);
            writer.U32(1);
        } else {
            writer.U32(static_cast<std::uint32_t>(syncSamples_.Size()));
            if (const HRESULT hr =
                    syncSamples_.ForEach([&](std::uint32_t number) { writer.U32(number); });
                FAILED(hr))
                return hr;
        }
        writer.End();
    }

    // Runs of chunks with the same number of samples.
    writer.BeginFull(atom::kSampleToChunk, 0, 0);
    writer.U32(sampleToChunkRuns_);
    std::uint32_t number = 0;
    std::uint32_t previous = 0;  // no chunk holds 0 samples
    HRESULT hr = chunks_.ForEach([&](const Chunk& chunk) {
        ++number;
        if (chunk.samples != previous) {
            writer.U32(number);
            writer.U32(chunk.samples);
            writer.U32(1);  // sample description
        }
        previous = chunk.samples;
    });
    if (FAILED(hr))
        return hr;
    writer.End();

    writer.BeginFull(atom::kSampleSize, 0, 0);
    writer.U32(fixedSampleSize_);
    writer.U32(sampleCount);
    if (fixedSampleSize_ == 0) {
        if (const HRESULT read = sizes_.ForEach([&](std::uint32_t size) { writer.U32(size); });
            FAILED(read))
            return read;
    }
    writer.End();

    const bool wide = forceWideOffsets || NeedsWideOffsets();
    writer.BeginFull(wide ? atom::kChunkOffset64 : atom::kChunkOffset, 0, 0);
    writer.U32(static_cast<std::uint32_t>(chunks_.Size()));
    hr = chunks_.ForEach([&](const Chunk& chunk) {
        if (wide)
            writer.U64(chunk.offset);
        else
            writer.U32(static_cast<std::uint32_t>(chunk.offset));
    });
    if (FAILED(hr))
        return hr;
    writer.End();
    return S_OK;
}
