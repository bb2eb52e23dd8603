// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/quicktime/QuickTimeFileBuilder.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/quicktime/QuickTimeAtoms.h"
#include "platform/win/FirstFailure.h"
#include "platform/win/WinError.h"

namespace {

// Written as the minor version in the ftyp atom.
constexpr std::uint32_t kQuickTimeMinorVersion = 0x200;

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// Both low flag bits are set in every track header.
constexpr std::uint32_t kTrackEnabledInMovie = 0x1 | 0x2;
constexpr std::uint32_t kFixedOne = 0x10000;             // 1.0 in 16.16
constexpr std::uint32_t kSeventyTwoDpi = 0x480000;       // 72.0 in 16.16
constexpr std::uint16_t kUndeterminedLanguage = 0x55C4;  // packed ISO 639-2 "und"
// Seconds from 1904-01-01, the movie epoch, to 1970-01-01.
constexpr std::uint64_t kMovieEpochOffset = 2082844800;
// Channel layout tags of the `chan` atom.
constexpr std::uint32_t kLayoutMono = (100u << 16) | 1;
// The layout tag sits in the high 16 bits and the channel count in the low 16: 100 and 1 for mono,
// 101 and 2 for stereo.
constexpr std::uint32_t kLayoutStereo = (101u << 16) | 2;
// Small timescales are scaled up so that the movie's other durations keep a fine grain.
constexpr std::uint32_t kMinVideoTimescale = 1000;

// A negative height counts by its magnitude. Widening to 64 bits before negating keeps INT32_MIN
// from overflowing.
std::uint32_t AbsHeight(std::int32_t height) {
    return height < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height))
                      : static_cast<std::uint32_t>(height);
}

// duration (in units of `from` per second) counted in units of `to` per second, rounded.
std::uint64_t Rescale(std::uint64_t duration, std::uint32_t from, std::uint32_t to) {
    // A zero source rate gives 0 instead of dividing by zero.
    if (from == 0)
        return 0;
    // The 128-bit product cannot overflow, and adding from / 2 rounds to nearest: 1000 units at 3
    // per second in units of 2 gives (2000 + 1) / 3 = 667.
    const unsigned __int128 scaled =
        (static_cast<unsigned __int128>(duration) * to + from / 2) / from;
    // A result that does not fit in 64 bits saturates instead of wrapping.
    return scaled > std::numeric_limits<std::uint64_t>::max()
               ? std::numeric_limits<std::uint64_t>::max()
               : static_cast<std::uint64_t>(scaled);
}

}  // namespace

QuickTimeFileBuilder::QuickTimeFileBuilder(std::string targetPath, QuickTimeLayout layout)
    : file_(std::move(targetPath)), writer_(file_), layout_(layout) {}

QuickTimeFileBuilder::~QuickTimeFileBuilder() {
    // Destroying the builder without committing abandons the output.
    Abandon();
}

QuickTimeFileBuilder::VideoTiming QuickTimeFileBuilder::TimingOf(
    std::int64_t averageFrameTime, const std::optional<RateFraction>& offeredRate) {
    const RateFraction rate = StreamFrameRate(averageFrameTime, offeredRate);
    // A zero numerator or denominator gives a zero timescale, which IsSupported treats as an
    // unsupported format.
    if (rate.numerator == 0 || rate.denominator == 0)
        return {};
    std::uint32_t timescale = rate.numerator;
    std::uint32_t delta = rate.denominator;
    // Rate 30/1 gives factor (1000 + 29) / 30 = 34, so the timescale is 1020 and the delta 34;
    // 25/1 becomes 1000/40, while 30000/1001 stays as it is. If multiplying the delta would
    // overflow, both values stay unscaled.
    if (timescale < kMinVideoTimescale) {
        const std::uint32_t factor = (kMinVideoTimescale + timescale - 1) / timescale;
        if (delta <= kMaxU32 / factor) {
            timescale *= factor;
            delta *= factor;
        }
    }
    return {timescale, delta};
}

bool QuickTimeFileBuilder::IsSupported(const QuickTimeVideoFormat& format) {
    // Width and height must fit the 16-bit fields of the video sample description. The frame time
    // is checked here without an offered rate.
    const std::uint32_t height = AbsHeight(format.height);
    return format.width > 0 && format.width <= 0xFFFF && height > 0 && height <= 0xFFFF &&
           format.codec != 0 && TimingOf(format.averageFrameTime).timescale != 0;
}

bool QuickTimeFileBuilder::IsSupported(const QuickTimeAudioFormat& format) {
    // The sound description holds the rate as 16.16 fixed point.
    return format.bitsPerSample == 16 && (format.channels == 1 || format.channels == 2) &&
           format.sampleRate > 0 && format.sampleRate <= 0xFFFF;
}

HRESULT QuickTimeFileBuilder::SetVideoFormat(const QuickTimeVideoFormat& format,
                                             const std::optional<RateFraction>& offeredRate) {
    // Formats are fixed before the first sample. Calling again while Empty replaces the track and
    // its table.
    if (state_ != State::Empty)
        return E_UNEXPECTED;
    if (!IsSupported(format))
        return E_INVALIDARG;
    const VideoTiming timing = TimingOf(format.averageFrameTime, offeredRate);
    video_.emplace(VideoTrack{format, timing,
                              QuickTimeSampleTable(timing.sampleDelta, 0, layout_.maxTableEntries,
                                                   file_.TargetPath(), layout_.tableBytesHeld)});
    return S_OK;
}

HRESULT QuickTimeFileBuilder::ChangeVideoRate(std::int64_t averageFrameTime,
                                              const std::optional<RateFraction>& offeredRate) {
    if (FAILED(status_))
        return status_;
    // The new frame time is validated on a copy, so a rejected rate leaves the format, the timing
    // and the table untouched.
    if (!video_ || (state_ != State::Empty && state_ != State::Writing))
        return E_UNEXPECTED;
    QuickTimeVideoFormat format = video_->format;
    format.averageFrameTime = averageFrameTime;
    if (!IsSupported(format))
        return E_INVALIDARG;
    video_->format = format;
    video_->timing = TimingOf(averageFrameTime, offeredRate);
    video_->table.SetSampleDelta(video_->timing.sampleDelta);
    return S_OK;
}

HRESULT QuickTimeFileBuilder::SetAudioFormat(const QuickTimeAudioFormat& format) {
    if (state_ != State::Empty)
        return E_UNEXPECTED;
    if (!IsSupported(format))
        return E_INVALIDARG;
    // Stereo 16-bit gives 2 * 2 = 4 bytes per sound frame.
    const std::uint32_t bytesPerFrame = format.channels * (format.bitsPerSample / 8u);
    audio_.emplace(AudioTrack{format, bytesPerFrame,
                              QuickTimeSampleTable(1, bytesPerFrame, layout_.maxTableEntries,
                                                   file_.TargetPath(), layout_.tableBytesHeld)});
    return S_OK;
}

HRESULT QuickTimeFileBuilder::Fail(HRESULT status) {
    // status_ keeps the first failure only; Start, ChangeVideoRate and Complete then return that
    // failure.
    return KeepFirstFailure(status_, status);
}

HRESULT QuickTimeFileBuilder::Start() {
    // Start runs on the first sample, and later calls just return status_ while writing goes on.
    if (state_ == State::Writing)
        return status_;
    if (state_ == State::Done)
        return E_UNEXPECTED;
    if (FAILED(status_))
        return status_;
    if (FAILED(file_.Open()))
        return Fail(file_.Status());
    state_ = State::Writing;
    // created_ counts seconds since the movie epoch, truncated to 32 bits; Start sets it once, and
    // every timed header uses it for both its creation and modification times.
    created_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) +
                                          kMovieEpochOffset);

    // The ftyp atom is 20 bytes: an 8-byte header and three 32-bit words.
    writer_.Begin(atom::kFileType);
    writer_.U32(atom::kQuickTimeBrand);  // major brand
    writer_.U32(kQuickTimeMinorVersion);
    writer_.U32(atom::kQuickTimeBrand);  // the one compatible brand
    writer_.End();
    // mdat stays open until Complete, so each sample's offset is an absolute file position inside
    // it.
    writer_.BeginExtensible(atom::kMediaData, layout_.force64Bit);
    if (FAILED(writer_.Status()))
        return Fail(writer_.Status());
    return S_OK;
}

HRESULT QuickTimeFileBuilder::AddVideoSample(const void* data, std::size_t size, bool keyFrame) {
    if (!video_)
        return E_UNEXPECTED;
    // A sample size must fit the table's 32-bit size field.
    if (size > kMaxU32 || (size > 0 && data == nullptr))
        return E_INVALIDARG;
    if (FAILED(Start()))
        return status_;
    // The offset is taken before the bytes go out, so the entry points at the sample's first byte.
    // The table is updated first, so a table failure writes no bytes.
    const std::uint64_t offset = writer_.Position();
    if (const HRESULT hr =
            video_->table.AddSample(offset, static_cast<std::uint32_t>(size), keyFrame);
        FAILED(hr))
        return Fail(hr);
    writer_.Bytes(data, size);
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

HRESULT QuickTimeFileBuilder::AddAudioBlock(const void* data, std::size_t size) {
    if (!audio_)
        return E_UNEXPECTED;
    if (size > 0 && data == nullptr)
        return E_INVALIDARG;
    // A trailing partial frame is dropped: with 4-byte frames, a 10-byte block gives 2 frames, and
    // 8 bytes are written.
    const std::size_t frames = size / audio_->bytesPerFrame;
    if (frames == 0)
        return FAILED(status_) ? status_ : S_OK;  // nothing a chunk could hold
    if (frames > kMaxU32)
        return E_INVALIDARG;
    if (FAILED(Start()))
        return status_;
    const std::uint64_t offset = writer_.Position();
    // Each block becomes one chunk of `frames` samples at this offset.
    if (const HRESULT hr = audio_->table.AddChunk(offset, static_cast<std::uint32_t>(frames));
        FAILED(hr))
        return Fail(hr);
    writer_.Bytes(data, frames * audio_->bytesPerFrame);
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

void QuickTimeFileBuilder::WriteMatrix() {
    // This is the identity matrix: the 1.0 entries are 16.16, and the last column's 0x40000000 is
    // 1.0 in 2.30.
    static constexpr std::uint32_t kIdentity[9] = {kFixedOne, 0, 0, 0,         kFixedOne,
                                                   0,         0, 0, 0x40000000};
    for (std::uint32_t value : kIdentity)
        writer_.U32(value);
}

// Movie, track and media headers share one layout of times: version 0 holds the creation and
// modification times and the duration in 32 bits, version 1 in 64. `between` is what the
// header puts between the times and the duration (a timescale, or a track id and a reserved
// word). Returns how many bytes version 1 added, for the header's size check.
std::size_t QuickTimeFileBuilder::BeginTimedHeader(AtomType type, std::uint32_t flags,
                                                   std::initializer_list<std::uint32_t> between,
                                                   std::uint64_t duration) {
    // Version 1 widens the two times and the duration from 4 to 8 bytes each, which is the 12
    // extra bytes returned.
    const bool wide = duration > kMaxU32;
    writer_.BeginFull(type, wide ? 1 : 0, flags);
    const auto time = [&](std::uint64_t value) {
        if (wide)
            writer_.U64(value);
        else
            writer_.U32(static_cast<std::uint32_t>(value));
    };
    time(created_);  // creation time
    time(created_);  // modification time
    for (std::uint32_t value : between)
        writer_.U32(value);
    time(duration);
    return wide ? 12 : 0;
}

void QuickTimeFileBuilder::WriteTrackHeader(const TrackToWrite& track) {
    const std::size_t widened =
        BeginTimedHeader(atom::kTrackHeader, kTrackEnabledInMovie, {track.id, 0}, track.duration);
    writer_.Zeros(8);
    writer_.U16(0);                         // layer
    writer_.U16(0);                         // alternate group
    writer_.U16(track.audio ? 0x0100 : 0);  // volume 1.0 in 8.8
    writer_.U16(0);
    WriteMatrix();
    if (track.audio) {
        writer_.U32(0);  // width
        writer_.U32(0);  // height
    } else {
        // Width and height are stored as 16.16 fixed point, and IsSupported keeps both within 16
        // bits.
        writer_.U32(static_cast<std::uint32_t>(video_->format.width) << 16);
        writer_.U32(AbsHeight(video_->format.height) << 16);
    }
    writer_.End(92 + widened);
}

void QuickTimeFileBuilder::WriteMediaHeader(const TrackToWrite& track) {
    const std::size_t widened =
        BeginTimedHeader(atom::kMediaHeader, 0, {track.timescale}, track.mediaDuration);
    writer_.U16(kUndeterminedLanguage);
    writer_.U16(0);  // quality
    writer_.End(32 + widened);
}

void QuickTimeFileBuilder::WriteHandler(AtomType componentType, AtomType subtype,
                                        const char* name) {
    writer_.BeginFull(atom::kHandler, 0, 0);
    writer_.U32(componentType);
    writer_.U32(subtype);
    writer_.U32(0);  // manufacturer
    writer_.U32(0);  // flags
    writer_.U32(0);  // flags mask
    // Without a field size, the name takes only its count byte and its characters.
    writer_.PascalString(name);
    writer_.End();
}

void QuickTimeFileBuilder::WriteDataInformation() {
    writer_.Begin(atom::kDataInformation);
    writer_.BeginFull(atom::kDataReference, 0, 0);
    writer_.U32(1);  // entries
    // Flag 1: the media data is in this file.
    writer_.BeginFull(atom::kUrlData, 0, 1);
    writer_.End();
    writer_.End();
    writer_.End();
}

void QuickTimeFileBuilder::WriteVideoMediaHeader() {
    writer_.BeginFull(atom::kVideoMediaHeader, 0, 1);
    writer_.U16(0x40);    // graphics mode: dither copy
    writer_.U16(0x8000);  // opcolor red, green, blue
    writer_.U16(0x8000);
    writer_.U16(0x8000);
    writer_.End();
}

void QuickTimeFileBuilder::WriteSoundMediaHeader() {
    writer_.BeginFull(atom::kSoundMediaHeader, 0, 0);
    writer_.U16(0);  // balance
    writer_.U16(0);  // reserved
    writer_.End();
}

void QuickTimeFileBuilder::WriteVideoDescription(const QuickTimeVideoFormat& format) {
    writer_.BeginFull(atom::kSampleDescription, 0, 0);
    writer_.U32(1);  // entries
    // The entry's type is the codec code itself. Its 86 bytes are the 8-byte header, 42 bytes of
    // fixed fields, a 32-byte compressor name and 4 bytes of depth and color table.
    writer_.Begin(format.codec);
    writer_.Zeros(6);
    writer_.U16(1);  // data reference index
    writer_.U16(0);  // version
    writer_.U16(0);  // revision level
    writer_.U32(0);  // vendor
    writer_.U32(0);  // temporal quality
    writer_.U32(0);  // spatial quality
    writer_.U16(static_cast<std::uint16_t>(format.width));
    writer_.U16(static_cast<std::uint16_t>(AbsHeight(format.height)));
    writer_.U32(kSeventyTwoDpi);  // horizontal resolution
    writer_.U32(kSeventyTwoDpi);  // vertical resolution
    writer_.U32(0);               // data size
    writer_.U16(1);               // frames per sample
    // The compressor name fills a 32-byte field, with a count byte and up to 31 characters.
    writer_.PascalString(AtomTypeName(format.codec).c_str(), 32);
    writer_.U16(32);      // depth
    writer_.U16(0xFFFF);  // color table id -1: none
    writer_.End(86);
    writer_.End();
}

void QuickTimeFileBuilder::WriteAudioDescription(const QuickTimeAudioFormat& format) {
    writer_.BeginFull(atom::kSampleDescription, 0, 0);
    writer_.U32(1);  // entries
    writer_.Begin(atom::kLittleEndianPcm);
    writer_.Zeros(6);
    writer_.U16(1);  // data reference index
    writer_.U16(0);  // version 0: the sample is one sound frame
    writer_.U16(0);  // revision level
    writer_.U32(0);  // vendor
    writer_.U16(format.channels);
    writer_.U16(format.bitsPerSample);
    writer_.U16(0);  // compression id
    writer_.U16(0);  // packet size
    // The rate is stored as 16.16, so 48000 is written as 48000 << 16; IsSupported's 0xFFFF limit
    // keeps the shift from losing bits.
    writer_.U32(format.sampleRate << 16);
    writer_.BeginFull(atom::kChannelLayout, 0, 0);
    writer_.U32(format.channels == 2 ? kLayoutStereo : kLayoutMono);
    writer_.U32(0);  // channel bitmap
    writer_.U32(0);  // channel descriptions
    writer_.End(24);
    // The sound description is 36 bytes of header and fixed fields, plus the 24-byte chan atom
    // inside it.
    writer_.End(36 + 24);
    writer_.End();
}

void QuickTimeFileBuilder::WriteTrack(const TrackToWrite& track) {
    writer_.Begin(atom::kTrack);
    WriteTrackHeader(track);
    writer_.Begin(atom::kMedia);
    WriteMediaHeader(track);
    if (track.audio)
        WriteHandler(atom::kMediaHandler, atom::kSoundMedia, "SoundHandler");
    else
        WriteHandler(atom::kMediaHandler, atom::kVideoMedia, "VideoHandler");
    writer_.Begin(atom::kMediaInformation);
    if (track.audio)
        WriteSoundMediaHeader();
    else
        WriteVideoMediaHeader();
    WriteHandler(atom::kDataHandler, atom::kUrlData, "DataHandler");
    WriteDataInformation();
    writer_.Begin(atom::kSampleTable);
    if (track.audio)
        WriteAudioDescription(audio_->format);
    else
        WriteVideoDescription(video_->format);
    // A table failure is recorded, but the End calls still run so the nesting stays balanced;
    // Complete then sees the failure in status_.
    if (const HRESULT hr = track.table->Write(writer_, layout_.force64Bit); FAILED(hr))
        Fail(hr);
    writer_.End();  // stbl
    writer_.End();  // minf
    writer_.End();  // mdia
    writer_.End();  // trak
}

void QuickTimeFileBuilder::WriteMovie() {
    // A track with no samples is left out of the movie entirely.
    const bool hasVideo = video_ && video_->table.SampleCount() > 0;
    const bool hasAudio = audio_ && audio_->table.SampleCount() > 0;
    // The movie counts time in the video's units so that its duration is exact.
    const std::uint32_t movieTimescale =
        hasVideo ? video_->timing.timescale : audio_->format.sampleRate;
    std::uint32_t trackId = 0;
    std::optional<TrackToWrite> videoTrack;
    std::optional<TrackToWrite> audioTrack;
    if (hasVideo) {
        const std::uint64_t duration = video_->table.MediaDuration();
        videoTrack = TrackToWrite{.audio = false,
                                  .id = ++trackId,
                                  .duration = duration,
                                  .timescale = video_->timing.timescale,
                                  .mediaDuration = duration,
                                  .table = &video_->table};
    }
    if (hasAudio) {
        const std::uint64_t mediaDuration = audio_->table.MediaDuration();
        audioTrack = TrackToWrite{
            .audio = true,
            .id = ++trackId,
            .duration = Rescale(mediaDuration, audio_->format.sampleRate, movieTimescale),
            .timescale = audio_->format.sampleRate,
            .mediaDuration = mediaDuration,
            .table = &audio_->table};
    }
    // The movie lasts as long as its longer track.
    const std::uint64_t movieDuration =
        std::max(videoTrack ? videoTrack->duration : 0, audioTrack ? audioTrack->duration : 0);

    writer_.Begin(atom::kMovie);
    const std::size_t widened =
        BeginTimedHeader(atom::kMovieHeader, 0, {movieTimescale}, movieDuration);
    writer_.U32(kFixedOne);  // preferred rate
    writer_.U16(0x0100);     // preferred volume
    writer_.Zeros(10);
    WriteMatrix();
    writer_.Zeros(6 * 4);      // preview, poster, selection and current times
    // Track ids start at 1, so the next free id is one past the last one used.
    writer_.U32(trackId + 1);  // next track id
    writer_.End(108 + widened);
    if (videoTrack)
        WriteTrack(*videoTrack);
    if (audioTrack)
        WriteTrack(*audioTrack);
    writer_.End();  // moov
}

HRESULT QuickTimeFileBuilder::Complete() {
    // A builder that never started opened no file, so there is nothing to abandon or commit.
    if (state_ == State::Empty) {
        state_ = State::Done;
        return status_;
    }
    if (state_ != State::Writing)
        return FAILED(status_) ? status_ : E_UNEXPECTED;
    state_ = State::Done;
    // After an earlier failure, the output is abandoned and no moov is written.
    if (FAILED(status_)) {
        file_.Abandon();
        return status_;
    }
    // Closing mdat patches its size, and the moov atom then follows the media data.
    HRESULT hr = writer_.End();  // mdat
    if (SUCCEEDED(hr))
        WriteMovie();
    if (SUCCEEDED(hr))
        hr = FAILED(status_) ? status_ : writer_.Status();
    if (FAILED(hr)) {
        file_.Abandon();
        return Fail(hr);
    }
    // Prepare is the first of two stages. State Completed holds the prepared file until
    // CommitCompleted commits it.
    hr = file_.Prepare();
    if (FAILED(hr))
        return Fail(hr);
    state_ = State::Completed;
    return S_OK;
}

HRESULT QuickTimeFileBuilder::CommitCompleted() {
    // Only a Completed build commits; in any other state, status_ is returned and the file is not
    // touched.
    if (state_ != State::Completed)
        return status_;
    state_ = State::Done;
    const HRESULT hr = file_.Commit();
    return FAILED(hr) ? Fail(hr) : S_OK;
}

HRESULT QuickTimeFileBuilder::Finish() {
    const HRESULT hr = Complete();
    // The commit runs only if Complete succeeded; a failure from Complete is returned as it is.
    return FAILED(hr) ? hr : CommitCompleted();
}

void QuickTimeFileBuilder::Abandon() {
    file_.Abandon();
    // After this, Start returns E_UNEXPECTED, so no more samples can be written.
    state_ = State::Done;
}
