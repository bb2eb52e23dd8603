// SPDX-License-Identifier: Apache-2.0
// Builds a complete AVI (OpenDML) file from stream formats and chunks in arrival order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file/SpilledRecords.h"
#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/avi/AviHeaders.h"
#include "platform/mux/riff/RiffByteSink.h"
#include "platform/mux/riff/RiffFourCC.h"
#include "platform/mux/riff/RiffWriter.h"
#include "platform/win/HResult.h"

enum class AviStreamKind { Video, Audio };

class AviFileBuilder {
  public:
    // A new RIFF starts once the current one, with the indexes it still has to receive,
    // reaches this size; every RIFF thereby stays well under 2 GiB.
    static constexpr std::uint64_t kDefaultRiffThreshold = 1ull << 30;
    static constexpr std::uint64_t kMinRiffThreshold = 4096;
    static constexpr std::uint64_t kMaxRiffThreshold = 1ull << 30;
    // Room in each super index: one entry per RIFF, so 256 GiB at the default threshold.
    static constexpr std::uint32_t kDefaultSuperIndexEntries = 256;
    // A larger chunk could push a RIFF past 2 GiB even when it starts right after a split.
    static constexpr std::uint32_t kMaxChunkBytes = 512u << 20;
    static constexpr unsigned kMaxStreams = 100;  // chunk ids carry two decimal digits
    // Bytes of the current RIFF's index entries held in memory; the rest wait in a scratch file.
    static constexpr std::size_t kDefaultEntryBytesHeld = std::size_t{1} << 20;

    // riffThreshold is clamped to [kMinRiffThreshold, kMaxRiffThreshold]. scratchBeside: a file
    // whose folder takes the index entries that do not stay in memory (entryBytesHeld of them
    // do); with none, they are all held.
    explicit AviFileBuilder(RiffByteSink& sink, std::uint64_t riffThreshold = kDefaultRiffThreshold,
                            std::uint32_t superIndexEntries = kDefaultSuperIndexEntries,
                            const std::string& scratchBeside = {},
                            std::size_t entryBytesHeld = kDefaultEntryBytesHeld);

    // Streams are numbered in the order they are added, before Begin.
    // bitmapInfoHeader: at least the 40 bytes of a BITMAPINFOHEADER; averageFrameTime in 100 ns.
    HRESULT AddVideoStream(const void* bitmapInfoHeader, std::size_t size,
                           std::int64_t averageFrameTime, unsigned* stream);
    // The same with the rate written into the stream header given exactly.
    HRESULT AddVideoStream(const void* bitmapInfoHeader, std::size_t size,
                           std::int64_t averageFrameTime, RateFraction rate, unsigned* stream);
    // waveFormat: a WAVEFORMATEX (a 16-byte WAVEFORMAT is taken with cbSize 0).
    HRESULT AddAudioStream(const void* waveFormat, std::size_t size, unsigned* stream);

    // A new rate for a video stream, before Finish: its chunks do not depend on it, only the
    // headers Finish writes do, which then read as if the stream had been added with it.
    HRESULT ChangeVideoRate(unsigned stream, std::int64_t averageFrameTime, RateFraction rate);

    // Writes the headers and opens the first movie list.
    HRESULT Begin();
    // Appends one chunk of a stream. Audio chunks are always key chunks.
    HRESULT WriteChunk(unsigned stream, const void* data, std::size_t size, bool keyFrame);
    // Writes the indexes of the last RIFF and fills in every header field. A stream that got
    // no chunk is left out of the file (its header list becomes JUNK) and the streams after it
    // are numbered down, their chunk ids rewritten, unless no stream got a chunk at all.
    HRESULT Finish();

    std::uint32_t RiffCount() const { return riffCount_; }
    HRESULT Status() const { return status_; }

  private:
    struct Stream {
        AviStreamKind kind;
        std::vector<std::uint8_t> format;  // strf payload
        std::int64_t averageFrameTime = 0;
        std::uint32_t scale = 1;
        std::uint32_t rate = 0;
        std::uint32_t sampleSize = 0;  // audio block align; 0 for video
        FourCC chunkId = 0;
        FourCC indexId = 0;
        std::optional<std::uint64_t> listPosition;  // the strl list header
        std::optional<RiffRoom> headerRoom;         // strh payload
        std::optional<RiffRoom> superIndexRoom;     // the reserved JUNK chunk, header included
        bool omitted = false;                       // got no chunk: not in the file
        // Where this stream's chunk id and ix## id were written while an earlier stream was
        // still empty, so that its number could still go down. Dropped once it cannot.
        std::vector<std::uint64_t> chunkIdSites;
        std::vector<std::uint64_t> indexIdSites;
        std::uint64_t chunkCount = 0;
        std::uint64_t byteCount = 0;
        std::uint32_t largestChunk = 0;
        std::uint32_t chunksInFirstRiff = 0;
        std::uint32_t chunksInRiff = 0;
        std::uint64_t bytesInRiff = 0;
        std::vector<AviSuperIndexEntry> superIndex;
    };
    // One chunk of the current RIFF; at most 12 bytes each, dropped when the RIFF closes.
    struct IndexEntry {
        std::uint32_t moviOffset;   // chunk header from the 'movi' type code
        std::uint32_t sizeAndFlag;  // payload size; bit 31 set on non-key chunks
        std::uint32_t stream;
    };

    HRESULT Fail(HRESULT status);
    HRESULT CheckAddable() const;
    HRESULT OpenMovie();
    HRESULT CloseRiff();
    HRESULT StartNextRiff();
    HRESULT WriteStdIndex(unsigned stream);
    HRESULT WriteLegacyIndex();
    HRESULT WriteHeaders(bool withSuperIndexes);  // (re)writes avih, strh, indx, dmlh in place
    // True while an earlier stream has no chunk yet, so this stream's number may still drop.
    bool NumberMayDrop(unsigned stream) const;
    void NoteChunkWritten(unsigned stream);
    HRESULT DropEmptyStreams();
    std::uint64_t PendingIndexBytes() const;

    RiffWriter writer_;
    std::uint64_t riffThreshold_;
    std::uint32_t superIndexEntries_;
    std::vector<Stream> streams_;
    SpilledRecords<IndexEntry> riffEntries_;
    std::optional<RiffRoom> mainHeaderRoom_;     // avih payload
    std::optional<RiffRoom> openDmlHeaderRoom_;  // dmlh payload
    std::uint64_t riffStart_ = 0;
    std::uint64_t moviTypePosition_ = 0;  // the 'movi' code; idx1 offsets count from here
    std::uint32_t riffCount_ = 0;
    std::size_t firstEmptyStream_ = 0;  // the first stream without a chunk; size() when none
    bool numbersFinal_ = false;
    bool begun_ = false;
    bool finished_ = false;
    HRESULT status_ = S_OK;
};
