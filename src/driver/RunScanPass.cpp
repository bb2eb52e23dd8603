#include "driver/RunScanPass.h"

#include <cstring>
#include <limits>
#include <new>

#include "codec/ProbeFrameFormat.h"
#include "codec/StampMetadataGuid.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Room kept after a key frame's payload for the metadata block the stamp may insert.
constexpr std::int64_t kKeyFrameMargin = 1024;

// The largest payload the run buffers. A size field beyond it is damage, not a frame or a
// sound block (one second of the audio is 192,000 bytes; the multiplexers refuse far smaller
// chunks than this): such a chunk is passed over like one whose buffer cannot grow, so that a
// corrupt size never decides an allocation of up to 2 GiB.
constexpr std::int64_t kMaxPayloadRoom = (std::int64_t{256} << 20) + kKeyFrameMargin;

// Bytes a position needs: the chunk header and the first 8 bytes of the payload.
constexpr std::size_t kHeaderSpan = 16;

constexpr bool IdIs(const std::uint8_t* p, const char (&id)[5]) {
    return p[0] == static_cast<std::uint8_t>(id[0]) && p[1] == static_cast<std::uint8_t>(id[1]) &&
           p[2] == static_cast<std::uint8_t>(id[2]) && p[3] == static_cast<std::uint8_t>(id[3]);
}

constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// A media chunk's size field read as signed; the top bit set makes it negative.
constexpr bool IsPositiveMediaSize(std::uint32_t size) {
    return size != 0 && size <= 0x7FFFFFFFu;
}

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

// Makes the buffer hold room bytes. Fails (the buffer unchanged) when room exceeds the payload
// bound or the memory is not there; the caller passes the chunk over.
bool MakeRoom(RunState& state, std::int64_t room) {
    if (room <= state.bufferCapacity)
        return true;
    if (room > kMaxPayloadRoom)
        return false;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[room]);
    if (!grown)
        return false;
    // Nothing in the old buffer is needed: the window is done with once a payload is read.
    state.windowBuffer = std::move(grown);
    state.bufferCapacity = static_cast<std::int32_t>(room);
    return true;
}

// A chunk cut off by the end of the file is still handed on at its declared size, the
// missing tail zero-filled: a recorder stopped in the middle of a frame or a sound block.
// A size that reaches this far past the end is no cut-off tail but a damaged size field;
// taking it would fill the output with up to 256 MiB of zeros.
constexpr std::int64_t kMissingTailLimit = std::int64_t{16} << 20;

bool PlausiblyCutOff(RunState& state, std::uint32_t size) {
    if (size <= kMissingTailLimit)
        return true;
    // Asked afresh: the file may still be growing under another program.
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(state.input, &fileSize))
        return true;
    const auto position = static_cast<std::int64_t>(Position(state.input));
    const std::int64_t present = fileSize.QuadPart > position ? fileSize.QuadPart - position : 0;
    return static_cast<std::int64_t>(size) - present <= kMissingTailLimit;
}

// Reads the payload into the buffer. Bytes the file no longer holds read as zero, never as
// what an earlier chunk left there. False (nothing read, position unmoved) when no room or
// when the size runs implausibly far past the end of the file.
bool ReadPayload(RunState& state, std::uint32_t size, std::int64_t room) {
    if (!PlausiblyCutOff(state, size) || !MakeRoom(state, room))
        return false;
    DWORD read = 0;
    if (!ReadFile(state.input, state.windowBuffer.get(), size, &read, nullptr))
        read = 0;
    if (read < size)
        std::memset(state.windowBuffer.get() + read, 0, size - read);
    return true;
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

// Handles the chunk whose data the input now stands at. True when the probe succeeded.
bool HandleChunk(RunState& state, ChunkKind kind, std::uint32_t size, std::uint8_t payloadByte7) {
    const bool delivery = state.formatProbed && state.outputReady;
    const auto signedSize = static_cast<std::int64_t>(size);  // media sizes are positive here
    switch (kind) {
        case ChunkKind::SkippedChunk:
            // Taken as unsigned: a JUNK or index chunk may be large, but never backwards.
            Move(state.input, signedSize);
            return false;

        case ChunkKind::AudioBlock:
            if (delivery && ReadPayload(state, size, signedSize))
                state.output->DeliverAudio(static_cast<std::int32_t>(size),
                                           state.windowBuffer.get());
            else
                Move(state.input, signedSize);
            state.audioSampleFrames += static_cast<double>(static_cast<std::int32_t>(size) / 4);
            return false;

        case ChunkKind::OtherFrame:
            state.frameCount = SaturatingIncrement(state.frameCount);
            if (delivery && ReadPayload(state, size, signedSize)) {
                if (TakeFrameForDelivery(state))
                    state.lastStatus = state.output->DeliverVideo(
                        state.windowBuffer.get(), static_cast<std::int32_t>(size), false);
            } else {
                Move(state.input, signedSize);
            }
            return false;

        case ChunkKind::KeyFrame: {
            state.sampleKind = payloadByte7;
            const bool probe = state.frameCount == 0 && !state.formatProbed;
            if (!(delivery || probe) || !ReadPayload(state, size, signedSize + kKeyFrameMargin)) {
                Move(state.input, signedSize);
                state.frameCount = SaturatingIncrement(state.frameCount);
                return false;
            }
            const auto length = static_cast<std::int32_t>(size);
            if (delivery) {
                const std::int32_t stamped = StampMetadataGuid(state.windowBuffer.get(), length,
                                                               state.guidState, state.frameCount);
                if (TakeFrameForDelivery(state))
                    state.lastStatus =
                        state.output->DeliverVideo(state.windowBuffer.get(), stamped, true);
                state.frameCount = SaturatingIncrement(state.frameCount);
                return false;
            }
            if (ProbeFrameFormat(state.windowBuffer.get(), length, state.sampleKind,
                                 state.frameFormat)) {
                std::fprintf(state.out, "width,height %d,%d format %d\n",
                             static_cast<int>(state.frameFormat.width),
                             static_cast<int>(state.frameFormat.height),
                             static_cast<int>(state.frameFormat.format));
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

std::size_t FindChunkCandidate(const std::uint8_t* window, std::size_t from, std::size_t end) {
    std::size_t i = from;
#if defined(__SSE2__)
    // 16 positions at a time; the loads stay below end + 16, which the caller guarantees.
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i junk = _mm_set1_epi8('J');
    const __m128i index = _mm_set1_epi8('i');
    for (; i < end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, junk)),
                         _mm_cmpeq_epi8(bytes, index));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) {
            const std::size_t found = i + static_cast<std::size_t>(__builtin_ctz(mask));
            return found < end ? found : end;
        }
    }
    return end;
#else
    for (; i < end; ++i) {
        const std::uint8_t b = window[i];
        if (b == '0' || b == 'J' || b == 'i')
            return i;
    }
    return end;
#endif
}

bool MatchChunk(const std::uint8_t* header, ChunkKind& kind, std::uint32_t& size) {
    size = ReadLe32(header + 4);
    switch (header[0]) {
        case 'J':
            if (IdIs(header, "JUNK")) {
                kind = ChunkKind::SkippedChunk;
                return true;
            }
            return false;
        case 'i':
            if (IdIs(header, "idx1") || IdIs(header, "ix01")) {
                kind = ChunkKind::SkippedChunk;
                return true;
            }
            return false;
        case '0': {
            // A zero size is no chunk; a negative one neither: taken, it would move the scan
            // backwards onto the same bytes again.
            if (!IsPositiveMediaSize(size))
                return false;
            if (IdIs(header, "00dc") || IdIs(header, "00db")) {
                const std::uint8_t* payload = header + 8;
                if (payload[0] != 0x00 || payload[1] != 0x01 || payload[2] != 0x00 ||
                    payload[4] != 0x00 || payload[6] != 0x00)
                    return false;
                if ((payload[3] == 0x02 || payload[3] == 0x09) && payload[5] == 0x02) {
                    kind = ChunkKind::KeyFrame;
                    return true;
                }
                if (payload[3] == 0x01 && payload[5] == 0x13) {
                    kind = ChunkKind::OtherFrame;
                    return true;
                }
                return false;
            }
            if (IdIs(header, "01wb")) {
                kind = ChunkKind::AudioBlock;
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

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
    if (n < kWindowSize) {
        state.frameCount = 0;
        state.audioSampleFrames = 0.0;
        return PassOutcome::EndOfFile;
    }
    state.frameCount = 0;
    state.audioSampleFrames = 0.0;
    state.lastPercent = -1;
    for (;;) {
        bool taken = false;
        if (state.inputIsAvi && n > static_cast<std::int32_t>(kHeaderSpan)) {
            const std::uint8_t* window = state.windowBuffer.get();
            const std::size_t end = static_cast<std::size_t>(n) - kHeaderSpan;  // one past n-17
            std::size_t p = FindChunkCandidate(window, 0, end);
            while (p < end) {
                ChunkKind kind{};
                std::uint32_t size = 0;
                if (MatchChunk(window + p, kind, size)) {
                    Move(state.input, static_cast<std::int64_t>(p) + 8 - n);
                    taken = true;
                    if (HandleChunk(state, kind, size, window[p + 15]))
                        return PassOutcome::FormatFound;
                    break;
                }
                p = FindChunkCandidate(window, p + 1, end);
            }
        }
        if (!taken && n == kWindowSize)
            Move(state.input, -static_cast<std::int64_t>(kHeaderSpan));
        n = ReadWindow(state);
        PrintProgress(state);
        if (n == 0)
            return PassOutcome::EndOfFile;
    }
}
