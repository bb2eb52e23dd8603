// SPDX-License-Identifier: Apache-2.0
#include "driver/RunScanPass.h"

#include <cstring>
#include <limits>
#include <new>

#include "codec/ProbeFrameFormat.h"
#include "codec/StampMetadataGuid.h"
#include "driver/InputAt.h"
#include "sources/PayloadLimits.h"

static_assert(kInsertedMetadataBlockSize <= kMaxStampGrowth,
              "a stamped key frame must fit the video source's buffers");

namespace {

// Room kept after a key frame's payload for the metadata block the stamp may insert.
constexpr std::int64_t kKeyFrameMargin = 1024;

// A chunk cut off by the end of the file is still handed on at its declared size, the
// missing tail zero-filled: a recorder stopped in the middle of a frame or a sound block.
// A size that reaches further past the end is no cut-off tail but a damaged size field;
// taking it would fill the output with up to 256 MiB of zeros.
constexpr std::uint64_t kMissingTailLimit = std::uint64_t{16} << 20;

void Move(HANDLE input, std::int64_t distance) {
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    SetFilePointerEx(input, move, nullptr,
                     FILE_CURRENT);  // failures are ignored: next read ends it
}

std::uint64_t Position(HANDLE input) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER here{};
    if (!SetFilePointerEx(input, zero, &here, FILE_CURRENT))
        return 0;
    return static_cast<std::uint64_t>(here.QuadPart);
}

void Rewind(HANDLE input) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(input, zero, nullptr, FILE_BEGIN);
}

std::int32_t ReadWindow(RunState& state) {
    DWORD read = 0;
    // A failed read ends the pass like the end of the file.
    if (!ReadFile(state.input, state.windowBuffer.get(), kWindowSize, &read, nullptr))
        return 0;
    return static_cast<std::int32_t>(read);
}

std::int32_t SaturatingIncrement(std::int32_t value) {
    return value == std::numeric_limits<std::int32_t>::max() ? value : value + 1;
}

// Makes the buffer hold room bytes. Fails (the buffer unchanged) when the memory is not
// there; the caller passes the chunk over.
bool MakeRoom(RunState& state, std::int64_t room) {
    if (room <= state.bufferCapacity)
        return true;
    if (room > kMaxPayloadBytes + kKeyFrameMargin)
        return false;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[room]);
    if (!grown)
        return false;
    // Nothing in the old buffer is needed: the window is done with once a payload is read.
    state.windowBuffer = std::move(grown);
    state.bufferCapacity = static_cast<std::int32_t>(room);
    return true;
}

// Reads the payload into the buffer. Bytes the file no longer holds read as zero, never as
// what an earlier chunk left there, and a delivery pass counts them. False (nothing read,
// position unmoved) without room.
bool ReadPayload(RunState& state, std::uint32_t size, std::int64_t room) {
    if (!MakeRoom(state, room))
        return false;
    DWORD read = 0;
    if (!ReadFile(state.input, state.windowBuffer.get(), size, &read, nullptr))
        read = 0;
    if (read < size) {
        std::memset(state.windowBuffer.get() + read, 0, size - read);
        if (state.outputReady)
            state.findings.zeroFilledBytes += size - read;
    }
    return true;
}

// True when a chunk ending at end is followed by what an intact file holds there: the end
// of the file, or the id of a next chunk (behind a pad byte for an odd size).
bool FollowedByChunkOrEnd(HANDLE input, std::uint64_t end, bool padded, std::uint64_t fileSize) {
    if (end == fileSize || (padded && end + 1 == fileSize))
        return true;
    std::uint8_t next[5] = {};
    const std::size_t got = ReadInputAt(input, end, next, sizeof next);
    return (got >= 4 && LooksLikeChunkId(next)) ||
           (padded && got == 5 && LooksLikeChunkId(next + 1));
}

struct SizeVerdict {
    bool taken = false;
    bool cutOff = false;         // taken, though the file ends inside its data
    std::uint64_t fileSize = 0;  // as it stood when judged
};

// Whether the chunk whose data starts at dataOffset can have its declared size. A size is
// trusted unless the bytes it would jump over hold real chunks of their own: then it is
// damage, and taking it would lose everything it swallows. A chunk running past the end of
// the file is a cut-off last chunk only when nothing real follows it.
SizeVerdict JudgeDeclaredSize(RunState& state, ChunkKind kind, std::uint64_t dataOffset,
                              std::uint32_t size) {
    SizeVerdict verdict;
    verdict.fileSize = state.fileSize;
    const bool media = kind != ChunkKind::SkippedChunk;
    // No frame or sound block is this large; the multiplexers refuse far smaller chunks.
    if (media && size > kMaxPayloadBytes)
        return verdict;
    const std::uint64_t end = dataOffset + size;
    if (end > verdict.fileSize)
        verdict.fileSize = CurrentInputSize(state.input, state.fileSize);
    const std::uint64_t fileSize = verdict.fileSize;
    if (end > fileSize) {
        if (state.chainSearch.StartsIn(state.input, dataOffset, fileSize, fileSize))
            return verdict;
        if (media && end - fileSize > kMissingTailLimit)
            return verdict;
        verdict.taken = verdict.cutOff = true;
        return verdict;
    }
    // Inside the file: only a size that lands on neither a chunk nor the end is looked into,
    // so an intact file costs one peek at each chunk's end and nothing more.
    verdict.taken = FollowedByChunkOrEnd(state.input, end, (size & 1u) != 0, fileSize) ||
                    !state.chainSearch.StartsIn(state.input, dataOffset, end, fileSize);
    return verdict;
}

// Notes a taken chunk: what it covers, and whether the file ends inside it.
void RecordTaken(RunState& state, ChunkKind kind, std::uint64_t headerOffset, std::uint32_t size,
                 const SizeVerdict& verdict) {
    const std::uint64_t dataOffset = headerOffset + 8;
    const std::uint64_t end = dataOffset + size + (size & 1u);  // with its pad byte
    state.findings.Claim(headerOffset, end, verdict.fileSize);
    if (verdict.cutOff)
        state.findings.cutOff.Add(
            {headerOffset, size,
             verdict.fileSize > dataOffset ? verdict.fileSize - dataOffset : 0});
    if (kind == ChunkKind::AudioBlock)
        ++state.findings.audioBlocks;
}

bool TakeFrameForDelivery(RunState& state) {
    if (state.skipCount != 0 && state.skipCounter != state.skipCount) {
        state.skipCounter = SaturatingIncrement(state.skipCounter);
        return false;
    }
    state.skipCounter = 0;
    return true;
}

void PrintProgress(RunState& state) {
    const auto percent =
        static_cast<std::int32_t>(ProgressPercent(Position(state.input), state.fileSize));
    if (percent != state.lastPercent) {
        std::fprintf(state.out, "%3d%%\b\b\b\b", percent);
        std::fflush(state.out);  // so a terminal shows it moving, not all at once at the end
    }
    state.lastPercent = percent;
}

void CountDelivery(RunState::DeliveryTally& tally, std::int64_t& delivered, std::int64_t& lost,
                   HRESULT status) {
    if (SUCCEEDED(status)) {
        ++delivered;
        return;
    }
    ++lost;
    if (SUCCEEDED(tally.outputFailure))
        tally.outputFailure = status;
}

// Handles the chunk whose data the input now stands at. True when the probe succeeded.
bool HandleChunk(RunState& state, ChunkKind kind, std::uint32_t size, std::uint8_t payloadByte7,
                 std::uint64_t headerOffset) {
    const bool delivery = state.formatProbed && state.outputReady;
    const auto signedSize = static_cast<std::int64_t>(size);  // media sizes are positive here
    const auto length = static_cast<std::int32_t>(size);
    RunState::DeliveryTally& tally = state.delivery;
    switch (kind) {
        case ChunkKind::SkippedChunk:
            // Taken as unsigned: a JUNK or index chunk may be large, but never backwards.
            Move(state.input, signedSize);
            return false;

        case ChunkKind::AudioBlock:
            if (!delivery) {
                Move(state.input, signedSize);
            } else if (ReadPayload(state, size, signedSize)) {
                CountDelivery(tally, tally.blocksDelivered, tally.blocksLost,
                              state.output->DeliverAudio(length, state.windowBuffer.get()));
            } else {
                Move(state.input, signedSize);
                ++tally.blocksLost;
            }
            state.audioSampleFrames += static_cast<double>(length / 4);
            return false;

        case ChunkKind::OtherFrame:
            state.frameCount = SaturatingIncrement(state.frameCount);
            if (!delivery) {
                Move(state.input, signedSize);
            } else if (!TakeFrameForDelivery(state)) {
                Move(state.input, signedSize);
                ++tally.framesSkipped;
            } else if (ReadPayload(state, size, signedSize)) {
                state.lastStatus =
                    state.output->DeliverVideo(state.windowBuffer.get(), length, false);
                CountDelivery(tally, tally.framesDelivered, tally.framesLost, state.lastStatus);
            } else {
                Move(state.input, signedSize);
                ++tally.framesLost;
            }
            return false;

        case ChunkKind::KeyFrame: {
            state.sampleKind = payloadByte7;
            state.keyFrameCount = SaturatingIncrement(state.keyFrameCount);
            // Until one probes, every key frame of the probe pass is read: the first may be
            // damaged while later ones still tell the frame size.
            const bool probe = !state.formatProbed;
            if (!(delivery || probe) || !ReadPayload(state, size, signedSize + kKeyFrameMargin)) {
                Move(state.input, signedSize);
                if (delivery) {
                    // Skipped, or lost for want of memory: the frame does not reach the file.
                    if (TakeFrameForDelivery(state))
                        ++tally.framesLost;
                    else
                        ++tally.framesSkipped;
                }
                state.frameCount = SaturatingIncrement(state.frameCount);
                return false;
            }
            if (delivery) {
                StampOutcome outcome = StampOutcome::Unchanged;
                const std::int32_t stamped = StampMetadataGuid(
                    state.windowBuffer.get(), length, state.guidState, state.frameCount, &outcome);
                if (TakeFrameForDelivery(state)) {
                    state.lastStatus =
                        state.output->DeliverVideo(state.windowBuffer.get(), stamped, true);
                    CountDelivery(tally, tally.framesDelivered, tally.framesLost, state.lastStatus);
                    if (SUCCEEDED(state.lastStatus)) {
                        tally.keyFramesWithRunGuid += outcome == StampOutcome::GuidAdopted ||
                                                      outcome == StampOutcome::GuidWritten;
                        tally.blocksInserted += outcome == StampOutcome::BlockInserted;
                    }
                } else {
                    ++tally.framesSkipped;
                }
                state.frameCount = SaturatingIncrement(state.frameCount);
                return false;
            }
            if (ProbeFrameFormat(state.windowBuffer.get(), length, state.sampleKind,
                                 state.frameFormat)) {
                std::fprintf(state.out, "width,height %d,%d format %d\n",
                             static_cast<int>(state.frameFormat.width),
                             static_cast<int>(state.frameFormat.height),
                             static_cast<int>(state.frameFormat.format));
                state.formatFrameOffset = headerOffset;
                Rewind(state.input);
                state.formatProbed = true;
                return true;
            }
            state.frameCount = SaturatingIncrement(state.frameCount);
            return false;
        }
    }
    return false;
}

}  // namespace

std::uint32_t ProgressPercent(std::uint64_t position, std::uint64_t fileSize) {
    const auto divisor = static_cast<std::uint32_t>(fileSize >> 16);
    if (divisor != 0) {
        const auto high = static_cast<std::uint32_t>(position >> 16);
        return (high * 100u) / divisor;  // modulo 2^32, as the 32-bit counter always was
    }
    // Under 64 KiB the shifted size is 0: work from the byte counts instead.
    if (fileSize == 0)
        return 100;
    const std::uint64_t whole = position / fileSize;
    const std::uint64_t rest = position % fileSize;
    return static_cast<std::uint32_t>(whole * 100u + rest * 100u / fileSize);
}

PassOutcome RunScanPass(RunState& state) {
    std::int32_t n = ReadWindow(state);
    state.frameCount = 0;
    state.keyFrameCount = 0;
    state.audioSampleFrames = 0.0;
    state.findings.Reset();
    state.chainSearch.Reset();
    if (n < kWindowSize) {
        state.findings.Finish(state.fileSize);
        return PassOutcome::EndOfFile;
    }
    state.lastPercent = -1;
    for (;;) {
        bool taken = false;
        if (state.inputIsAvi && n > static_cast<std::int32_t>(kHeaderSpan)) {
            const std::uint8_t* window = state.windowBuffer.get();
            const std::uint64_t windowStart = Position(state.input) - static_cast<std::uint64_t>(n);
            const std::size_t end = static_cast<std::size_t>(n) - kHeaderSpan;  // one past n-17
            std::size_t p = FindChunkCandidate(window, 0, end);
            while (p < end) {
                ChunkKind kind{};
                std::uint32_t size = 0;
                if (MatchChunk(window + p, kind, size)) {
                    // A size that cannot be right makes no chunk: the scan moves one byte on,
                    // as for an id that fails its further test.
                    const std::uint64_t headerOffset = windowStart + p;
                    const SizeVerdict verdict =
                        JudgeDeclaredSize(state, kind, headerOffset + 8, size);
                    if (verdict.taken) {
                        RecordTaken(state, kind, headerOffset, size, verdict);
                        Move(state.input, static_cast<std::int64_t>(p) + 8 - n);
                        taken = true;
                        if (HandleChunk(state, kind, size, window[p + 15], headerOffset))
                            return PassOutcome::FormatFound;
                        break;
                    }
                    state.findings.rejected.Add({headerOffset,
                                                 {char(window[p]), char(window[p + 1]),
                                                  char(window[p + 2]), char(window[p + 3])},
                                                 size});
                }
                p = FindChunkCandidate(window, p + 1, end);
            }
        }
        if (!taken && n == kWindowSize)
            Move(state.input, -static_cast<std::int64_t>(kHeaderSpan));
        n = ReadWindow(state);
        PrintProgress(state);
        if (n == 0) {
            state.findings.Finish(state.fileSize);
            return PassOutcome::EndOfFile;
        }
    }
}
