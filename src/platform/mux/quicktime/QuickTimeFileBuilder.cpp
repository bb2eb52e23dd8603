#include "platform/mux/quicktime/QuickTimeFileBuilder.h"

#include <algorithm>
#include <ctime>
#include <limits>

#include "platform/mux/ExactFrameRate.h"

namespace {

constexpr AtomType kFtyp = MakeAtomType("ftyp");
constexpr AtomType kQuickTimeBrand = MakeAtomType("qt  ");
constexpr std::uint32_t kQuickTimeMinorVersion = 0x200;
constexpr AtomType kMdat = MakeAtomType("mdat");
constexpr AtomType kMoov = MakeAtomType("moov");
constexpr AtomType kSowt = MakeAtomType("sowt");  // little-endian 16-bit PCM

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kTrackEnabledInMovie = 0x1 | 0x2;
constexpr std::uint32_t kFixedOne = 0x10000;             // 1.0 in 16.16
constexpr std::uint32_t kSeventyTwoDpi = 0x480000;       // 72.0 in 16.16
constexpr std::uint16_t kUndeterminedLanguage = 0x55C4;  // packed ISO 639-2 "und"
// Seconds from 1904-01-01, the movie epoch, to 1970-01-01.
constexpr std::uint64_t kMovieEpochOffset = 2082844800;
// Channel layout tags of the `chan` atom.
constexpr std::uint32_t kLayoutMono = (100u << 16) | 1;
constexpr std::uint32_t kLayoutStereo = (101u << 16) | 2;
// Small timescales are scaled up so that the movie's other durations keep a fine grain.
constexpr std::uint32_t kMinVideoTimescale = 1000;

std::uint32_t AbsHeight(std::int32_t height) {
    return height < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(height))
                      : static_cast<std::uint32_t>(height);
}

// duration (in units of `from` per second) counted in units of `to` per second, rounded.
std::uint64_t Rescale(std::uint64_t duration, std::uint32_t from, std::uint32_t to) {
    if (from == 0)
        return 0;
    const unsigned __int128 scaled =
        (static_cast<unsigned __int128>(duration) * to + from / 2) / from;
    return scaled > std::numeric_limits<std::uint64_t>::max()
               ? std::numeric_limits<std::uint64_t>::max()
               : static_cast<std::uint64_t>(scaled);
}

}  // namespace

QuickTimeFileBuilder::QuickTimeFileBuilder(std::string targetPath, QuickTimeLayout layout)
    : file_(std::move(targetPath)), writer_(file_), layout_(layout) {}

QuickTimeFileBuilder::~QuickTimeFileBuilder() {
    Abandon();
}

QuickTimeFileBuilder::VideoTiming QuickTimeFileBuilder::TimingOf(
    std::int64_t averageFrameTime, const std::optional<RateFraction>& offeredRate) {
    const RateFraction rate = StreamFrameRate(averageFrameTime, offeredRate);
    if (rate.numerator == 0 || rate.denominator == 0)
        return {};
    std::uint32_t timescale = rate.numerator;
    std::uint32_t delta = rate.denominator;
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
    if (state_ != State::Empty)
        return E_UNEXPECTED;
    if (!IsSupported(format))
        return E_INVALIDARG;
    const VideoTiming timing = TimingOf(format.averageFrameTime, offeredRate);
    video_.emplace(VideoTrack{format, timing, QuickTimeSampleTable(timing.sampleDelta, 0)});
    return S_OK;
}

HRESULT QuickTimeFileBuilder::SetAudioFormat(const QuickTimeAudioFormat& format) {
    if (state_ != State::Empty)
        return E_UNEXPECTED;
    if (!IsSupported(format))
        return E_INVALIDARG;
    const std::uint32_t bytesPerFrame = format.channels * (format.bitsPerSample / 8u);
    audio_.emplace(AudioTrack{format, bytesPerFrame, QuickTimeSampleTable(1, bytesPerFrame)});
    return S_OK;
}

HRESULT QuickTimeFileBuilder::Fail(HRESULT status) {
    if (SUCCEEDED(status_))
        status_ = status;
    return status_;
}

HRESULT QuickTimeFileBuilder::Start() {
    if (state_ == State::Writing)
        return status_;
    if (state_ == State::Done)
        return E_UNEXPECTED;
    if (FAILED(status_))
        return status_;
    if (FAILED(file_.Open()))
        return Fail(file_.Status());
    state_ = State::Writing;
    created_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)) +
                                          kMovieEpochOffset);

    writer_.Begin(kFtyp);
    writer_.U32(kQuickTimeBrand);
    writer_.U32(kQuickTimeMinorVersion);
    writer_.U32(kQuickTimeBrand);
    writer_.End();
    writer_.BeginExtensible(kMdat, layout_.force64Bit);
    if (FAILED(writer_.Status()))
        return Fail(writer_.Status());
    return S_OK;
}

HRESULT QuickTimeFileBuilder::AddVideoSample(const void* data, std::size_t size, bool keyFrame) {
    if (!video_)
        return E_UNEXPECTED;
    if (size > kMaxU32 || (size > 0 && data == nullptr))
        return E_INVALIDARG;
    if (FAILED(Start()))
        return status_;
    const std::uint64_t offset = writer_.Position();
    if (!video_->table.AddSample(offset, static_cast<std::uint32_t>(size), keyFrame))
        return Fail(E_FAIL);
    writer_.Bytes(data, size);
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

HRESULT QuickTimeFileBuilder::AddAudioBlock(const void* data, std::size_t size) {
    if (!audio_)
        return E_UNEXPECTED;
    if (size > 0 && data == nullptr)
        return E_INVALIDARG;
    const std::size_t frames = size / audio_->bytesPerFrame;
    if (frames == 0)
        return FAILED(status_) ? status_ : S_OK;  // nothing a chunk could hold
    if (frames > kMaxU32)
        return E_INVALIDARG;
    if (FAILED(Start()))
        return status_;
    const std::uint64_t offset = writer_.Position();
    if (!audio_->table.AddChunk(offset, static_cast<std::uint32_t>(frames)))
        return Fail(E_FAIL);
    writer_.Bytes(data, frames * audio_->bytesPerFrame);
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

void QuickTimeFileBuilder::WriteMatrix() {
    static constexpr std::uint32_t kIdentity[9] = {kFixedOne, 0, 0, 0,         kFixedOne,
                                                   0,         0, 0, 0x40000000};
    for (std::uint32_t value : kIdentity)
        writer_.U32(value);
}

void QuickTimeFileBuilder::WriteTrackHeader(std::uint32_t trackId, std::uint64_t duration,
                                            bool audio) {
    const bool wide = duration > kMaxU32;
    writer_.BeginFull(MakeAtomType("tkhd"), wide ? 1 : 0, kTrackEnabledInMovie);
    if (wide) {
        writer_.U64(created_);
        writer_.U64(created_);
        writer_.U32(trackId);
        writer_.U32(0);
        writer_.U64(duration);
    } else {
        writer_.U32(created_);
        writer_.U32(created_);
        writer_.U32(trackId);
        writer_.U32(0);
        writer_.U32(static_cast<std::uint32_t>(duration));
    }
    writer_.Zeros(8);
    writer_.U16(0);                   // layer
    writer_.U16(0);                   // alternate group
    writer_.U16(audio ? 0x0100 : 0);  // volume 1.0 in 8.8
    writer_.U16(0);
    WriteMatrix();
    if (audio) {
        writer_.U32(0);
        writer_.U32(0);
    } else {
        writer_.U32(static_cast<std::uint32_t>(video_->format.width) << 16);
        writer_.U32(AbsHeight(video_->format.height) << 16);
    }
    writer_.End(wide ? 104 : 92);
}

void QuickTimeFileBuilder::WriteMediaHeader(std::uint32_t timescale, std::uint64_t duration) {
    const bool wide = duration > kMaxU32;
    writer_.BeginFull(MakeAtomType("mdhd"), wide ? 1 : 0, 0);
    if (wide) {
        writer_.U64(created_);
        writer_.U64(created_);
        writer_.U32(timescale);
        writer_.U64(duration);
    } else {
        writer_.U32(created_);
        writer_.U32(created_);
        writer_.U32(timescale);
        writer_.U32(static_cast<std::uint32_t>(duration));
    }
    writer_.U16(kUndeterminedLanguage);
    writer_.U16(0);  // quality
    writer_.End(wide ? 44 : 32);
}

void QuickTimeFileBuilder::WriteHandler(AtomType componentType, AtomType subtype,
                                        const char* name) {
    writer_.BeginFull(MakeAtomType("hdlr"), 0, 0);
    writer_.U32(componentType);
    writer_.U32(subtype);
    writer_.U32(0);  // manufacturer
    writer_.U32(0);  // flags
    writer_.U32(0);  // flags mask
    writer_.PascalString(name);
    writer_.End();
}

void QuickTimeFileBuilder::WriteDataInformation() {
    writer_.Begin(MakeAtomType("dinf"));
    writer_.BeginFull(MakeAtomType("dref"), 0, 0);
    writer_.U32(1);
    // Flag 1: the media data is in this file.
    writer_.BeginFull(MakeAtomType("url "), 0, 1);
    writer_.End();
    writer_.End();
    writer_.End();
}

void QuickTimeFileBuilder::WriteVideoDescription(const QuickTimeVideoFormat& format) {
    writer_.BeginFull(MakeAtomType("stsd"), 0, 0);
    writer_.U32(1);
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
    writer_.U32(kSeventyTwoDpi);
    writer_.U32(kSeventyTwoDpi);
    writer_.U32(0);  // data size
    writer_.U16(1);  // frames per sample
    writer_.PascalString(AtomTypeName(format.codec).c_str(), 32);
    writer_.U16(32);      // depth
    writer_.U16(0xFFFF);  // color table id -1: none
    writer_.End(86);
    writer_.End();
}

void QuickTimeFileBuilder::WriteAudioDescription(const QuickTimeAudioFormat& format) {
    writer_.BeginFull(MakeAtomType("stsd"), 0, 0);
    writer_.U32(1);
    writer_.Begin(kSowt);
    writer_.Zeros(6);
    writer_.U16(1);  // data reference index
    writer_.U16(0);  // version 0: the sample is one sound frame
    writer_.U16(0);  // revision level
    writer_.U32(0);  // vendor
    writer_.U16(format.channels);
    writer_.U16(format.bitsPerSample);
    writer_.U16(0);  // compression id
    writer_.U16(0);  // packet size
    writer_.U32(format.sampleRate << 16);
    writer_.BeginFull(MakeAtomType("chan"), 0, 0);
    writer_.U32(format.channels == 2 ? kLayoutStereo : kLayoutMono);
    writer_.U32(0);  // channel bitmap
    writer_.U32(0);  // channel descriptions
    writer_.End(24);
    writer_.End(36 + 24);
    writer_.End();
}

void QuickTimeFileBuilder::WriteMovie() {
    const bool hasVideo = video_ && video_->table.SampleCount() > 0;
    const bool hasAudio = audio_ && audio_->table.SampleCount() > 0;
    // The movie counts time in the video's units so that its duration is exact.
    const std::uint32_t movieTimescale =
        hasVideo ? video_->timing.timescale : audio_->format.sampleRate;
    const std::uint64_t videoDuration = hasVideo ? video_->table.MediaDuration() : 0;
    const std::uint64_t audioMediaDuration = hasAudio ? audio_->table.MediaDuration() : 0;
    const std::uint64_t audioDuration =
        hasAudio ? Rescale(audioMediaDuration, audio_->format.sampleRate, movieTimescale) : 0;
    const std::uint64_t movieDuration = std::max(videoDuration, audioDuration);
    const std::uint32_t trackCount = (hasVideo ? 1 : 0) + (hasAudio ? 1 : 0);

    writer_.Begin(kMoov);
    const bool wide = movieDuration > kMaxU32;
    writer_.BeginFull(MakeAtomType("mvhd"), wide ? 1 : 0, 0);
    if (wide) {
        writer_.U64(created_);
        writer_.U64(created_);
        writer_.U32(movieTimescale);
        writer_.U64(movieDuration);
    } else {
        writer_.U32(created_);
        writer_.U32(created_);
        writer_.U32(movieTimescale);
        writer_.U32(static_cast<std::uint32_t>(movieDuration));
    }
    writer_.U32(kFixedOne);  // preferred rate
    writer_.U16(0x0100);     // preferred volume
    writer_.Zeros(10);
    WriteMatrix();
    writer_.Zeros(6 * 4);  // preview, poster, selection and current times
    writer_.U32(trackCount + 1);
    writer_.End(wide ? 120 : 108);

    std::uint32_t trackId = 0;
    if (hasVideo) {
        writer_.Begin(MakeAtomType("trak"));
        WriteTrackHeader(++trackId, videoDuration, false);
        writer_.Begin(MakeAtomType("mdia"));
        WriteMediaHeader(video_->timing.timescale, videoDuration);
        WriteHandler(MakeAtomType("mhlr"), MakeAtomType("vide"), "VideoHandler");
        writer_.Begin(MakeAtomType("minf"));
        writer_.BeginFull(MakeAtomType("vmhd"), 0, 1);
        writer_.U16(0x40);  // graphics mode: dither copy
        writer_.U16(0x8000);
        writer_.U16(0x8000);
        writer_.U16(0x8000);
        writer_.End();
        WriteHandler(MakeAtomType("dhlr"), MakeAtomType("url "), "DataHandler");
        WriteDataInformation();
        writer_.Begin(MakeAtomType("stbl"));
        WriteVideoDescription(video_->format);
        video_->table.Write(writer_, layout_.force64Bit);
        writer_.End();  // stbl
        writer_.End();  // minf
        writer_.End();  // mdia
        writer_.End();  // trak
    }
    if (hasAudio) {
        writer_.Begin(MakeAtomType("trak"));
        WriteTrackHeader(++trackId, audioDuration, true);
        writer_.Begin(MakeAtomType("mdia"));
        WriteMediaHeader(audio_->format.sampleRate, audioMediaDuration);
        WriteHandler(MakeAtomType("mhlr"), MakeAtomType("soun"), "SoundHandler");
        writer_.Begin(MakeAtomType("minf"));
        writer_.BeginFull(MakeAtomType("smhd"), 0, 0);
        writer_.U16(0);  // balance
        writer_.U16(0);
        writer_.End();
        WriteHandler(MakeAtomType("dhlr"), MakeAtomType("url "), "DataHandler");
        WriteDataInformation();
        writer_.Begin(MakeAtomType("stbl"));
        WriteAudioDescription(audio_->format);
        audio_->table.Write(writer_, layout_.force64Bit);
        writer_.End();  // stbl
        writer_.End();  // minf
        writer_.End();  // mdia
        writer_.End();  // trak
    }
    writer_.End();  // moov
}

HRESULT QuickTimeFileBuilder::Finish() {
    if (state_ == State::Empty) {
        state_ = State::Done;
        return status_;
    }
    if (state_ == State::Done)
        return FAILED(status_) ? status_ : E_UNEXPECTED;
    state_ = State::Done;
    if (FAILED(status_)) {
        file_.Abandon();
        return status_;
    }
    HRESULT hr = writer_.End();  // mdat
    if (SUCCEEDED(hr))
        WriteMovie();
    if (SUCCEEDED(hr))
        hr = writer_.Status();
    if (FAILED(hr)) {
        file_.Abandon();
        return Fail(hr);
    }
    hr = file_.Commit();
    return FAILED(hr) ? Fail(hr) : S_OK;
}

void QuickTimeFileBuilder::Abandon() {
    file_.Abandon();
    state_ = State::Done;
}
