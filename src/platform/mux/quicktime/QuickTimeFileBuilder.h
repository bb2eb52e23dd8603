// SPDX-License-Identifier: Apache-2.0
// Writes one QuickTime movie: samples go into `mdat` as they arrive, `moov` follows at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/file/OutputFile.h"
#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/quicktime/AtomType.h"
#include "platform/mux/quicktime/AtomWriter.h"
#include "platform/mux/quicktime/QuickTimeSampleTable.h"
#include "platform/win/HResult.h"

struct QuickTimeVideoFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;            // a negative (top-down) height counts by its magnitude
    AtomType codec = 0;                 // sample description type, e.g. `VQRZ`
    std::int64_t averageFrameTime = 0;  // 100-ns units, as in the media type
};

struct QuickTimeAudioFormat {
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
};

struct QuickTimeLayout {
    // Takes the 64-bit `mdat` header and `co64` even for a small file, so that the layout of
    // a file past 4 GiB can be checked without writing one.
    bool force64Bit = false;
    // The samples (and sound chunks) a track's tables take before the movie counts as too
    // large; fewer than the tables' own limit only so that the limit can be reached in a test.
    std::uint64_t maxTableEntries = QuickTimeSampleTable::kMaxEntries;
    // Bytes of each sample table list held in memory before the rest go to a scratch file
    // beside the movie; smaller only so that tests reach the scratch file with small inputs.
    std::size_t tableBytesHeld = QuickTimeSampleTable::kDefaultBytesHeld;
};

class QuickTimeFileBuilder {
  public:
    explicit QuickTimeFileBuilder(std::string targetPath, QuickTimeLayout layout = {});
    ~QuickTimeFileBuilder();  // an unfinished movie is abandoned
    QuickTimeFileBuilder(const QuickTimeFileBuilder&) = delete;
    QuickTimeFileBuilder& operator=(const QuickTimeFileBuilder&) = delete;

    // The formats this writer can describe; the input pins accept nothing else.
    static bool IsSupported(const QuickTimeVideoFormat& format);
    static bool IsSupported(const QuickTimeAudioFormat& format);

    // Declare the streams before the first sample; E_INVALIDARG for an unsupported format,
    // E_UNEXPECTED once samples have been written.
    HRESULT SetVideoFormat(const QuickTimeVideoFormat& format,
                           const std::optional<RateFraction>& offeredRate = std::nullopt);
    HRESULT SetAudioFormat(const QuickTimeAudioFormat& format);

    // A new frame time for the video, before Complete: its samples do not depend on it, only
    // `moov` does, which then reads as if the format had been declared with it. E_INVALIDARG
    // for a time the movie cannot describe, E_UNEXPECTED without video or once completed.
    HRESULT ChangeVideoRate(std::int64_t averageFrameTime,
                            const std::optional<RateFraction>& offeredRate = std::nullopt);

    // Samples are written at once, in arrival order. The first one creates the file.
    HRESULT AddVideoSample(const void* data, std::size_t size, bool keyFrame);
    // A block of interleaved PCM; becomes one chunk of whole sound frames (a trailing partial
    // frame cannot be described and is dropped).
    HRESULT AddAudioBlock(const void* data, std::size_t size);

    // Writes `moov` and makes the file complete and synced, still out of the target's place.
    // Without any sample nothing is created and S_OK is returned. On failure the temporary
    // file is removed and an earlier file at the target is left as it was.
    HRESULT Complete();
    // Puts the completed file in place of the target; S_OK when there is none.
    HRESULT CommitCompleted();
    // Complete, then CommitCompleted.
    HRESULT Finish();
    // A file completed and waiting for CommitCompleted.
    bool HasCompletedFile() const { return state_ == State::Completed; }
    // Bytes written so far; the whole file once it is completed.
    std::uint64_t FileSize() const { return file_.Size(); }
    // Drops the movie: no file is created or replaced.
    void Abandon();

    HRESULT Status() const { return status_; }
    const std::string& TargetPath() const { return file_.TargetPath(); }

    // The timing a video format is written with: media time units per second and per frame.
    struct VideoTiming {
        std::uint32_t timescale = 0;
        std::uint32_t sampleDelta = 0;
    };
    // offeredRate: the exact rate the upstream pin offers, trusted only when it rounds to the
    // frame time.
    static VideoTiming TimingOf(std::int64_t averageFrameTime,
                                const std::optional<RateFraction>& offeredRate = std::nullopt);

  private:
    enum class State { Empty, Writing, Completed, Done };

    struct VideoTrack {
        QuickTimeVideoFormat format;
        VideoTiming timing;
        QuickTimeSampleTable table;
    };
    struct AudioTrack {
        QuickTimeAudioFormat format;
        std::uint32_t bytesPerFrame;
        QuickTimeSampleTable table;
    };

    HRESULT Start();
    HRESULT Fail(HRESULT status);
    // What one trak needs; both tracks go through the same writer.
    struct TrackToWrite {
        bool audio = false;
        std::uint32_t id = 0;
        std::uint64_t duration = 0;   // in the movie's timescale
        std::uint32_t timescale = 0;  // the media's
        std::uint64_t mediaDuration = 0;
        const QuickTimeSampleTable* table = nullptr;
    };

    void WriteMovie();
    void WriteTrack(const TrackToWrite& track);
    std::size_t BeginTimedHeader(AtomType type, std::uint32_t flags,
                                 std::initializer_list<std::uint32_t> between,
                                 std::uint64_t duration);
    void WriteTrackHeader(const TrackToWrite& track);
    void WriteMediaHeader(const TrackToWrite& track);
    void WriteHandler(AtomType componentType, AtomType subtype, const char* name);
    void WriteVideoMediaHeader();
    void WriteSoundMediaHeader();
    void WriteDataInformation();
    void WriteVideoDescription(const QuickTimeVideoFormat& format);
    void WriteAudioDescription(const QuickTimeAudioFormat& format);
    void WriteMatrix();

    OutputFile file_;
    AtomWriter writer_;
    QuickTimeLayout layout_;
    State state_ = State::Empty;
    HRESULT status_ = S_OK;
    std::uint32_t created_ = 0;  // seconds since 1904, as the movie headers count time
    std::optional<VideoTrack> video_;
    std::optional<AudioTrack> audio_;
};
