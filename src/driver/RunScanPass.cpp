// SPDX-License-Identifier: Apache-2.0
#include "driver/RunScanPass.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "codec/ProbeFrameFormat.h"
#include "codec/StampMetadataGuid.h"
#include "driver/ChunkMatch.h"
#include "driver/DamagedHeaders.h"
#include "driver/IndexRuns.h"
#include "driver/InputAt.h"
#include "driver/ScanLimits.h"
#include "graph/OutputLimits.h"
#include "platform/win/ByteOrder.h"
#include "platform/win/FirstFailure.h"

static_assert(kInsertedMetadataBlockSize <= kMaxStampGrowth,
              "a stamped key frame must fit the video source's buffers");

namespace {

void MoveTo(HANDLE input, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<std::int64_t>(
        std::min<std::uint64_t>(offset, std::numeric_limits<std::int64_t>::max()));
    SetFilePointerEx(input, at, nullptr, FILE_BEGIN);  // failures are ignored: next read ends it
}

// Reads the window at offset, where the input stands, never past the size the pass took.
std::int32_t ReadWindow(RunState& state, std::uint64_t offset) {
    if (offset >= state.fileSize)
        return 0;
    const auto wanted = static_cast<DWORD>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(kWindowSize), state.fileSize - offset));
    DWORD read = 0;
    // A failed read ends the pass like the end of the file.
    if (!ReadFile(state.input, state.windowBuffer.get(), wanted, &read, nullptr))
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

// The buffer back to one window, when it grew for payloads and the memory for a window is there.
void ReleasePayloadRoom(RunState& state) {
    if (state.bufferCapacity <= kWindowSize)
        return;
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[kWindowSize]);
    if (!window)
        return;
    state.windowBuffer = std::move(window);
    state.bufferCapacity = kWindowSize;
}

// A chunk the pass takes, at the size it is taken with.
struct TakenChunk {
    MatchedChunk matched;
    std::uint32_t size = 0;
    bool cutOff = false;  // the file ends inside its data
    bool kept = false;    // a rejected size, kept up to where the next real chunk starts
    std::uint8_t payloadByte7 = 0;
    std::uint64_t DataEnd() const { return matched.DataOffset() + size; }
};

// Reads the payload into a buffer of room bytes, state.payload: one the output lends for a
// frame it is to take (lend), else the window buffer. Bytes the file no longer holds read as
// zero, never as what an earlier chunk left there, and a delivery pass counts them. False
// (nothing read) without room.
bool ReadPayload(RunState& state, const TakenChunk& chunk, std::int64_t room, bool lend = false) {
    std::uint8_t* into =
        lend ? state.output->LendVideoBuffer(static_cast<std::int32_t>(room)) : nullptr;
    if (into == nullptr) {
        if (!MakeRoom(state, room))
            return false;
        into = state.windowBuffer.get();
    }
    state.payload = into;
    const std::uint64_t data = chunk.matched.DataOffset();
    const auto present = static_cast<DWORD>(
        data < state.fileSize ? std::min<std::uint64_t>(chunk.size, state.fileSize - data) : 0);
    MoveTo(state.input, data);
    DWORD read = 0;
    if (present > 0 && !ReadFile(state.input, into, present, &read, nullptr))
        read = 0;
    if (read < chunk.size) {
        std::memset(into + read, 0, chunk.size - read);
        // The file was cut while the pass read it: the chunk is cut off though its size fitted.
        if (read < present && !chunk.cutOff)
            state.findings.cutOff.Add({chunk.matched.headerOffset, chunk.size, read});
        if (state.pass == Pass::Deliver)
            state.findings.zeroFilledBytes += chunk.size - read;
    }
    return true;
}

// Notes a taken chunk: what it covers, and whether the file ends inside it.
void RecordTaken(RunState& state, const TakenChunk& chunk, const std::uint8_t* header) {
    const MatchedChunk& matched = chunk.matched;
    // With its pad byte; a kept chunk ends where the next one starts.
    const std::uint64_t end = chunk.DataEnd() + (chunk.kept ? 0 : (chunk.size & 1u));
    state.findings.Claim(matched.headerOffset, end, state.fileSize);
    if (chunk.cutOff)
        state.findings.cutOff.Add(
            {matched.headerOffset, chunk.size,
             state.fileSize > matched.DataOffset() ? state.fileSize - matched.DataOffset() : 0});
    if (matched.kind == ChunkKind::AudioBlock)
        ++state.findings.audioBlocks;
    // The indexes the scan jumps over are kept as found: what they list may witness chunks.
    if (header[0] == 'i') {
        const bool idx1 = header[2] == 'x';
        const IndexRun run{
            .kind = idx1 ? IndexRun::Kind::Idx1Entries : IndexRun::Kind::StandardIndex,
            .offset = idx1 ? matched.DataOffset() : matched.headerOffset,
            .entries = idx1 ? chunk.size / kIdx1EntryBytes : ReadLE32(header + 12)};
        state.findings.indexes.Add(run);
        state.indexWitness.Learn(run);
    }
}

void RecordRejected(RunState& state, const MatchedChunk& chunk, const std::uint8_t* header,
                    std::uint32_t keptBytes) {
    state.findings.rejected.Add(
        {chunk.headerOffset,
         {char(header[0]), char(header[1]), char(header[2]), char(header[3])},
         chunk.size,
         keptBytes});
}

// Whether the skip rule takes the next frame, without moving on.
bool NextFrameTaken(const RunState& state) {
    return state.skipCount == 0 || state.skipCounter == state.skipCount;
}

bool TakeFrameForDelivery(RunState& state) {
    if (state.skipCount != 0 && state.skipCounter != state.skipCount) {
        state.skipCounter = SaturatingIncrement(state.skipCounter);
        return false;
    }
    state.skipCounter = 0;
    return true;
}

void PrintProgress(RunState& state, std::uint64_t position) {
    // Never past the size the pass took, not even when a cut-off chunk's size carries the
    // position beyond it.
    const auto percent = static_cast<std::int32_t>(
        ProgressPercent(std::min(position, state.fileSize), state.fileSize));
    if (percent != state.lastPercent) {
        char text[32];
        std::snprintf(text, sizeof text, "%3d%%\b\b\b\b", percent);
        std::fputs(text, state.out);
        std::fflush(state.out);  // so a terminal shows it moving, not all at once at the end
        if (state.progressEcho)
            state.progressEcho->append(text);
    }
    state.lastPercent = percent;
}

// Counts one delivery by its status. A refusal for want of memory costs that one chunk; any
// other is the output failing, which the run reports as such.
void CountDelivery(RunState::DeliveryTally& tally, std::int64_t& delivered, std::int64_t& lost,
                   std::int64_t& lostForMemory, HRESULT status) {
    if (SUCCEEDED(status)) {
        ++delivered;
        return;
    }
    ++lost;
    if (status == E_OUTOFMEMORY)
        ++lostForMemory;
    else
        KeepFirstFailure(tally.outputFailure, status);
}

// A chunk whose payload could not be read for want of memory does not reach the file.
void LoseForMemory(std::int64_t& lost, std::int64_t& lostForMemory) {
    ++lost;
    ++lostForMemory;
}

// Hands the frame in the buffer to the output and counts what became of it.
HRESULT DeliverFrame(RunState& state, std::int32_t length, bool syncPoint) {
    RunState::DeliveryTally& tally = state.delivery;
    tally.lastVideoStatus = state.output->DeliverVideo(state.payload, length, syncPoint);
    CountDelivery(tally, tally.framesDelivered, tally.framesLost, tally.framesLostForMemory,
                  tally.lastVideoStatus);
    return tally.lastVideoStatus;
}

void DeliverAudioBlock(RunState& state, const TakenChunk& chunk) {
    RunState::DeliveryTally& tally = state.delivery;
    const auto length = static_cast<std::int32_t>(chunk.size);
    if (length < kSampleFrameBytes) {
        // Not one whole sample frame: nothing any output can carry, so nothing is handed on,
        // and an output whose blocks are all like it has no sound stream.
        ++tally.blocksDelivered;
        return;
    }
    if (!ReadPayload(state, chunk, chunk.size)) {
        LoseForMemory(tally.blocksLost, tally.blocksLostForMemory);
        return;
    }
    const HRESULT status = state.output->DeliverAudio(length, state.payload);
    CountDelivery(tally, tally.blocksDelivered, tally.blocksLost, tally.blocksLostForMemory,
                  status);
    if (SUCCEEDED(status))
        tally.audioBytesDelivered += length / kSampleFrameBytes * kSampleFrameBytes;
}

// A sound block: delivered in a delivery pass, and counted for the rate estimate in every pass.
void HandleAudioBlock(RunState& state, const TakenChunk& chunk) {
    if (state.pass == Pass::Deliver)
        DeliverAudioBlock(state, chunk);
    const auto length = static_cast<std::int32_t>(chunk.size);
    state.audioSampleFrames += static_cast<double>(length / kSampleFrameBytes);
}

void DeliverOtherFrame(RunState& state, const TakenChunk& chunk) {
    RunState::DeliveryTally& tally = state.delivery;
    if (!TakeFrameForDelivery(state))
        ++tally.framesSkipped;
    else if (!ReadPayload(state, chunk, chunk.size, true))
        LoseForMemory(tally.framesLost, tally.framesLostForMemory);
    else
        DeliverFrame(state, static_cast<std::int32_t>(chunk.size), false);
}

// Reads a key frame with room for the metadata block its stamp may insert; into a buffer the
// output lends when it is to take the frame (lend).
bool ReadKeyFrame(RunState& state, const TakenChunk& chunk, bool lend = false) {
    return ReadPayload(state, chunk, std::int64_t{chunk.size} + kKeyFrameMargin, lend);
}

// Until one probes, every key frame of the probe pass is read: the first may be damaged while
// later ones still tell the frame size. True when this one told it; the input is then left at
// offset 0 for the next pass.
bool ProbeKeyFrame(RunState& state, const TakenChunk& chunk) {
    if (!ReadKeyFrame(state, chunk) ||
        !ProbeFrameFormat(state.windowBuffer.get(), static_cast<std::int32_t>(chunk.size),
                          state.sampleKind, state.frameFormat))
        return false;
    std::fprintf(
        state.out, "width,height %d,%d format %d\n", static_cast<int>(state.frameFormat.width),
        static_cast<int>(state.frameFormat.height), static_cast<int>(state.frameFormat.format));
    state.formatFrameOffset = chunk.matched.headerOffset;
    MoveTo(state.input, 0);
    state.formatProbed = true;
    // The frames the later passes deliver are read into the output's own buffers: the room this
    // one took goes back, so that the run holds each frame once.
    ReleasePayloadRoom(state);
    return true;
}

// A key frame is stamped with the run's GUID before the skip rule is asked, so a skipped one
// still lends its GUID to those after it.
void DeliverKeyFrame(RunState& state, const TakenChunk& chunk) {
    RunState::DeliveryTally& tally = state.delivery;
    if (!ReadKeyFrame(state, chunk, NextFrameTaken(state))) {
        // Skipped, or lost for want of memory: the frame does not reach the file.
        if (TakeFrameForDelivery(state))
            LoseForMemory(tally.framesLost, tally.framesLostForMemory);
        else
            ++tally.framesSkipped;
        return;
    }
    StampOutcome outcome = StampOutcome::Unchanged;
    const std::int32_t stamped =
        StampMetadataGuid(state.payload, static_cast<std::int32_t>(chunk.size), state.guidState,
                          state.frameCount, &outcome);
    if (!TakeFrameForDelivery(state)) {
        ++tally.framesSkipped;
        return;
    }
    if (SUCCEEDED(DeliverFrame(state, stamped, true))) {
        tally.keyFramesWithRunGuid +=
            outcome == StampOutcome::GuidAdopted || outcome == StampOutcome::GuidWritten;
        tally.blocksInserted += outcome == StampOutcome::BlockInserted;
    }
}

// Handles a taken chunk as the pass asks, one handler per kind. True when it was the key frame
// that told the frame format, which ends the probe pass.
bool HandleChunk(RunState& state, const TakenChunk& chunk) {
    switch (chunk.matched.kind) {
        case ChunkKind::SkippedChunk:
            return false;
        case ChunkKind::AudioBlock:
            HandleAudioBlock(state, chunk);
            return false;
        case ChunkKind::OtherFrame:
            if (state.pass == Pass::Deliver)
                DeliverOtherFrame(state, chunk);
            break;
        case ChunkKind::KeyFrame:
            state.sampleKind = chunk.payloadByte7;
            state.keyFrameCount = SaturatingIncrement(state.keyFrameCount);
            if (state.pass == Pass::Probe && ProbeKeyFrame(state, chunk))
                return true;
            if (state.pass == Pass::Deliver)
                DeliverKeyFrame(state, chunk);
            break;
    }
    // The one place frames are counted: every frame a pass takes, delivered, skipped or lost,
    // but the key frame that ends the probe pass, which the next pass counts from the start.
    state.frameCount = SaturatingIncrement(state.frameCount);
    return false;
}

// An index at window position p, told by its entries: a run of idx1 entries starting there,
// or a standard index whose chunk id field is there. Its header may be intact or not.
std::optional<IndexRun> IndexAt(RunState& state, std::size_t p, std::int32_t n,
                                std::uint64_t windowStart, std::uint64_t resumedAt) {
    const std::uint8_t* window = state.windowBuffer.get();
    const std::uint64_t offset = windowStart + p;
    if (LooksLikeIdx1Entry(window + p)) {
        std::uint8_t two[2 * kIdx1EntryBytes];
        const std::uint8_t* entries = window + p;
        if (p + sizeof two > static_cast<std::size_t>(n)) {
            if (ReadInputAt(state.input, offset, two, sizeof two) != sizeof two)
                return std::nullopt;
            entries = two;
        }
        if (Idx1RunStartsAt(entries)) {
            const IndexRun run = FollowIdx1Entries(state.input, offset, state.fileSize);
            if (run.entries >= 2)
                return run;
        }
    }
    if (!IsStreamChunkId(window + p) || offset < kStandardIndexIdOffset)
        return std::nullopt;
    std::uint8_t before[kStandardIndexIdOffset];
    const std::uint8_t* header = window + p - std::min(p, kStandardIndexIdOffset);
    if (p < kStandardIndexIdOffset) {
        // A window that begins where a taken chunk ended cannot hold the rest of a header that
        // began inside that chunk's data.
        if (windowStart == resumedAt || ReadInputAt(state.input, offset - kStandardIndexIdOffset,
                                                    before, sizeof before) != sizeof before)
            return std::nullopt;
        header = before;
    }
    if (!LooksLikeStandardIndexHeader(header))
        return std::nullopt;
    return FollowStandardIndex(state.input, offset - kStandardIndexIdOffset, state.fileSize);
}

// What the scan of one window came to: the first chunk or index it took, if any.
struct WindowOutcome {
    bool took = false;
    bool formatFound = false;
    std::uint64_t next = 0;  // where the scan goes on after it
    bool oddBefore = false;  // a pad byte may stand at next, before the next header
};

WindowOutcome Take(RunState& state, const TakenChunk& chunk, const std::uint8_t* header) {
    RecordTaken(state, chunk, header);
    // The buffer may be reallocated for the payload; the window is done with.
    const bool probed = HandleChunk(state, chunk);
    return {.took = true,
            .formatFound = probed,
            .next = chunk.DataEnd(),
            .oddBefore = !chunk.kept && (chunk.size & 1u) != 0};
}

// Where, in a window that begins where a taken chunk's data ended, the chain of chunks goes on:
// right there, or behind the pad byte of an odd size (tried first: the likelier), each past the
// list headers that open there.
struct ChainPoints {
    std::size_t at[2] = {};
    std::size_t count = 0;

    bool Holds(std::size_t p) const {
        return (count > 0 && at[0] == p) || (count > 1 && at[1] == p);
    }
    std::size_t End() const { return count == 0 ? 0 : std::max(at[0], count > 1 ? at[1] : 0) + 1; }
};

ChainPoints ChainPointsIn(const std::uint8_t* window, std::size_t n, bool oddBefore) {
    ChainPoints points;
    for (const std::size_t start : {std::size_t{oddBefore ? 1u : 0u}, std::size_t{0}}) {
        std::size_t p = start;
        for (int i = 0;
             i < kMaxListsOpening && p + kListHeaderBytes <= n && IsListHeader(window + p); ++i)
            p += kListHeaderBytes;
        points.at[points.count++] = p;
        if (!oddBefore)
            break;
    }
    return points;
}

// The 16 bytes at window position p, from the window or, near its end, from the file.
const std::uint8_t* HeaderBytes(RunState& state, std::uint64_t windowStart, std::size_t p,
                                std::int32_t n, std::uint8_t (&copy)[kHeaderSpan]) {
    if (p + kHeaderSpan <= static_cast<std::size_t>(n))
        return state.windowBuffer.get() + p;
    return ReadInputAt(state.input, windowStart + p, copy, kHeaderSpan) == kHeaderSpan ? copy
                                                                                       : nullptr;
}

WindowOutcome ScanWindow(RunState& state, std::uint64_t windowStart, std::int32_t n,
                         std::uint64_t resumedAt, bool oddBefore) {
    WindowOutcome outcome;
    const std::size_t end = static_cast<std::size_t>(n) - kHeaderSpan;  // one past n-17
    // A window that begins where a taken chunk ended: the next header belongs there.
    const bool afterChunk = windowStart == resumedAt && resumedAt != 0;
    const ChainPoints chain =
        afterChunk ? ChainPointsIn(state.windowBuffer.get(), static_cast<std::size_t>(n), oddBefore)
                   : ChainPoints{};
    const auto visit = [&](std::size_t p, bool atChainPoint) {
        if (std::optional<IndexRun> index = IndexAt(state, p, n, windowStart, resumedAt)) {
            state.findings.indexes.Add(*index);
            state.indexWitness.Learn(*index);
            state.findings.Claim(index->offset, index->End(), state.fileSize);
            outcome = {.took = true, .formatFound = false, .next = index->End()};
            return true;
        }
        const std::uint8_t* header = state.windowBuffer.get() + p;
        MatchedChunk matched;
        if (!MatchChunk(header, matched.kind, matched.size))
            return false;
        matched.junk = header[0] == 'J';
        matched.headerOffset = windowStart + p;
        const SizeVerdict verdict = state.sizeJudge.Judge(state.input, matched);
        // A size that cannot be right, or that ends where nothing goes on: a witness may know
        // the real one.
        std::optional<RepairedHeader> repaired;
        if (verdict.rejected || (verdict.taken && !verdict.cutOff && !verdict.endsOnHeader))
            repaired = WitnessSize(state, matched, header, atChainPoint, verdict);
        if (verdict.rejected)
            RecordRejected(
                state, matched, header,
                repaired ? repaired->takenSize : (verdict.taken ? verdict.takenSize : 0));
        // A size that cannot be right and leaves nothing to keep makes no chunk: the scan
        // moves one byte on, as for an id that fails its further test.
        if (!verdict.taken && !repaired)
            return false;
        if (repaired)
            state.findings.repaired.Add(*repaired);
        const TakenChunk chunk{.matched = matched,
                               .size = repaired ? repaired->takenSize : verdict.takenSize,
                               .cutOff = verdict.cutOff && !repaired,
                               .kept = verdict.rejected && !repaired,
                               .payloadByte7 = header[15]};
        outcome = Take(state, chunk, header);
        return true;
    };
    if (!afterChunk) {
        ForEachCandidate(state.windowBuffer.get(), end,
                         [&](std::size_t p) { return visit(p, false); });
        return outcome;
    }
    // The positions up to the chain's next header are scanned first; where none is taken
    // there, the chain broke, and the witnesses are asked before the scan goes on.
    const std::size_t split = std::min(chain.End(), end);
    if (ForEachCandidate(state.windowBuffer.get(), split,
                         [&](std::size_t p) { return visit(p, chain.Holds(p)); }) < split)
        return outcome;
    for (std::size_t i = 0; i < chain.count; ++i) {
        std::uint8_t copy[kHeaderSpan];
        const std::uint8_t* header = HeaderBytes(state, windowStart, chain.at[i], n, copy);
        if (!header)
            continue;
        if (std::optional<WitnessedChunk> witnessed =
                WitnessBreak(state, windowStart + chain.at[i], header)) {
            state.findings.repaired.Add(witnessed->repaired);
            const TakenChunk chunk{.matched = witnessed->matched,
                                   .size = witnessed->matched.size,
                                   .payloadByte7 = witnessed->header[15]};
            return Take(state, chunk, witnessed->header);
        }
    }
    ForEachCandidate(state.windowBuffer.get() + split, end - split,
                     [&](std::size_t p) { return visit(split + p, false); });
    return outcome;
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

bool CountToMakeAgain(const RunState& state, Pass pass, bool& recounted) {
    if (pass != Pass::Count || !state.laterPassWouldWitnessMore || recounted)
        return false;
    recounted = true;
    return true;
}

PassOutcome RunScanPass(RunState& state, Pass pass) {
    state.pass = pass;
    // The size is taken once per pass: a file that grows or shrinks meanwhile is scanned as it
    // stood when the pass began, and the run reports what each pass saw.
    state.fileSize = CurrentInputSize(state.input, state.fileSize);
    state.frameCount = 0;
    state.keyFrameCount = 0;
    state.audioSampleFrames = 0.0;
    state.findings.Reset();
    state.sizeJudge.Reset(state.fileSize);
    state.indexWitness.BeginPass(state.input, state.fileSize);
    state.laterPassWouldWitnessMore = false;
    std::uint64_t windowStart = 0;
    std::int32_t n = ReadWindow(state, windowStart);
    if (n < kWindowSize) {
        state.findings.Finish(state.fileSize);
        return PassOutcome::EndOfFile;
    }
    state.lastPercent = -1;
    std::uint64_t resumedAt = 0;  // where the scan went on after the last chunk it took
    bool oddBefore = false;       // and whether a pad byte may stand there
    for (;;) {
        std::uint64_t next = windowStart + static_cast<std::uint64_t>(n);
        WindowOutcome outcome;
        if (state.inputIsAvi && n > static_cast<std::int32_t>(kHeaderSpan))
            outcome = ScanWindow(state, windowStart, n, resumedAt, oddBefore);
        if (outcome.formatFound)
            return PassOutcome::FormatFound;
        if (outcome.took) {
            next = resumedAt = outcome.next;
            oddBefore = outcome.oddBefore;
        } else if (n == kWindowSize) {
            next -= kHeaderSpan;  // the last 16 positions are tested in the next window
        }
        windowStart = next;
        MoveTo(state.input, windowStart);
        n = ReadWindow(state, windowStart);
        PrintProgress(state, windowStart + static_cast<std::uint64_t>(n));
        if (n == 0) {
            state.findings.Finish(state.fileSize);
            state.laterPassWouldWitnessMore = state.findings.unwitnessedBreaks > 0 &&
                                              state.indexWitness.BelievesAnIndexLearntDuringPass(
                                                  state.input, state.sizeJudge.Chains());
            return PassOutcome::EndOfFile;
        }
    }
}
