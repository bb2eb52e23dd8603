// SPDX-License-Identifier: Apache-2.0
#include "platform/mux/avi/AviFileBuilder.h"

#include <algorithm>
#include <cstring>

#include "platform/mux/ExactFrameRate.h"
#include "platform/mux/avi/AviFormat.h"
#include "platform/mux/avi/AviHeaders.h"
#include "platform/mux/riff/RiffBytes.h"
#include "platform/win/ByteOrder.h"
#include "platform/win/FirstFailure.h"
#include "platform/win/WinError.h"

namespace {

// The file would outgrow what its indexes can describe.
constexpr HRESULT kTooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
// Index entries go out in blocks of this many bytes, so a huge index needs no huge buffer.
constexpr std::size_t kIndexBlockBytes = 64 * 1024;

// Saturates at 0xFFFFFFFF for 32-bit header fields, so a count or size that grew too large reads
// as the maximum instead of wrapping.
std::uint32_t Clamp32(std::uint64_t value) {
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// biWidth and biHeight are signed; a negative height marks a top-down bitmap.
std::int32_t ReadLE32Signed(const std::uint8_t* p) {
    return static_cast<std::int32_t>(ReadLE32(p));
}

// Video chunks take 'd','c' and audio chunks 'w','b' after the stream number, so renumbering a
// stream changes its chunk ID.
FourCC ChunkIdOf(AviStreamKind kind, unsigned number) {
    const bool video = kind == AviStreamKind::Video;
    return avi::StreamChunkId(number, video ? 'd' : 'w', video ? 'c' : 'b');
}

}  // namespace

// The RIFF threshold is held to [kMinRiffThreshold, kMaxRiffThreshold] and the super index
// capacity to 1..65536. The entry store gets a count of index entries, derived from the byte
// budget.
AviFileBuilder::AviFileBuilder(RiffByteSink& sink, std::uint64_t riffThreshold,
                               std::uint32_t superIndexEntries, const std::string& scratchBeside,
                               std::size_t entryBytesHeld)
    : writer_(sink),
      riffThreshold_(std::clamp(riffThreshold, kMinRiffThreshold, kMaxRiffThreshold)),
      superIndexEntries_(std::clamp<std::uint32_t>(superIndexEntries, 1, 1u << 16)),
      riffEntries_(scratchBeside, entryBytesHeld / sizeof(IndexEntry)) {}

// Every public call checks status_ first, so once a failure is kept here each later call returns
// it.
HRESULT AviFileBuilder::Fail(HRESULT status) {
    return KeepFirstFailure(status_, status);
}

// Streams can be added only before Begin, because Begin lays out one header list per stream. There
// are at most kMaxStreams of them.
HRESULT AviFileBuilder::CheckAddable() const {
    if (FAILED(status_))
        return status_;
    if (begun_)
        return E_UNEXPECTED;
    if (streams_.size() >= kMaxStreams)
        return E_INVALIDARG;
    return S_OK;
}

// Derives the rate from the frame time. For example, 400000 (100 ns units) gives 10^7/400000 = 25
// fps, which rounds back exactly, so the rate is 25/1.
HRESULT AviFileBuilder::AddVideoStream(const void* bitmapInfoHeader, std::size_t size,
                                       std::int64_t averageFrameTime, unsigned* stream) {
    return AddVideoStream(bitmapInfoHeader, size, averageFrameTime,
                          ExactRateFromFrameTime(averageFrameTime), stream);
}

HRESULT AviFileBuilder::AddVideoStream(const void* bitmapInfoHeader, std::size_t size,
                                       std::int64_t averageFrameTime, RateFraction exact,
                                       unsigned* stream) {
    if (HRESULT hr = CheckAddable(); FAILED(hr))
        return hr;
    if (bitmapInfoHeader == nullptr)
        return E_POINTER;
    if (size < avi::kBitmapInfoHeaderSize || averageFrameTime <= 0)
        return E_INVALIDARG;
    if (exact.numerator == 0 || exact.denominator == 0)
        return E_INVALIDARG;
    Stream s{};
    s.kind = AviStreamKind::Video;
    const auto* bytes = static_cast<const std::uint8_t*>(bitmapInfoHeader);
    // Only the first kBitmapInfoHeaderSize bytes are kept, whatever size is given; bytes past the
    // header are not written to the stream format.
    s.format.assign(bytes, bytes + avi::kBitmapInfoHeaderSize);
    s.averageFrameTime = averageFrameTime;
    // AVI expresses the rate as rate/scale frames per second, so 30000/1001 gives rate 30000 and
    // scale 1001.
    s.rate = exact.numerator;
    s.scale = exact.denominator;
    // The returned number is the stream's position in streams_. The number written in the file can
    // be lower if DropEmptyStreams removes an earlier stream.
    if (stream != nullptr)
        *stream = static_cast<unsigned>(streams_.size());
    streams_.push_back(std::move(s));
    return S_OK;
}

// Allowed before and after Begin, up to Finish. Finish writes the headers again, so they carry the
// latest rate; already written chunks and index entries stay untouched.
HRESULT AviFileBuilder::ChangeVideoRate(unsigned stream, std::int64_t averageFrameTime,
                                        RateFraction rate) {
    if (FAILED(status_))
        return status_;
    if (finished_ || stream >= streams_.size() || streams_[stream].kind != AviStreamKind::Video)
        return E_UNEXPECTED;
    if (averageFrameTime <= 0 || rate.numerator == 0 || rate.denominator == 0)
        return E_INVALIDARG;
    Stream& s = streams_[stream];
    s.averageFrameTime = averageFrameTime;
    s.rate = rate.numerator;
    s.scale = rate.denominator;
    return S_OK;
}

HRESULT AviFileBuilder::AddAudioStream(const void* waveFormat, std::size_t size, unsigned* stream) {
    if (HRESULT hr = CheckAddable(); FAILED(hr))
        return hr;
    if (waveFormat == nullptr)
        return E_POINTER;
    if (size < 16)
        return E_INVALIDARG;
    const auto* bytes = static_cast<const std::uint8_t*>(waveFormat);
    // WAVEFORMAT keeps nAvgBytesPerSec at offset 8 and nBlockAlign at offset 12. Either being zero
    // would make the rate or the block division below meaningless.
    const std::uint32_t bytesPerSecond = ReadLE32(bytes + 8);
    const std::uint16_t blockAlign = ReadLE16(bytes + 12);
    if (bytesPerSecond == 0 || blockAlign == 0)
        return E_INVALIDARG;
    Stream s{};
    s.kind = AviStreamKind::Audio;
    // A WAVEFORMATEX with its declared extra bytes, bounded by what was given; a bare
    // WAVEFORMAT gains cbSize 0.
    std::size_t length = avi::kWaveFormatExSize;
    // If size is 18 but cbSize claims 22, extra is clamped to 0 and length stays 18, so nothing
    // past the given buffer is read.
    if (size >= avi::kWaveFormatExSize) {
        const std::size_t extra = ReadLE16(bytes + 16);
        length += std::min(extra, size - avi::kWaveFormatExSize);
    }
    s.format.assign(length, 0);
    std::memcpy(s.format.data(), bytes, std::min(size, length));
    // With a bare 16-byte WAVEFORMAT, length 18 exceeds size, so cbSize is set to zero. When the
    // declared cbSize was cut short, it is rewritten to match the bytes kept.
    if (length > size)
        s.format[16] = s.format[17] = 0;
    else if (length - avi::kWaveFormatExSize != ReadLE16(bytes + 16)) {
        WriteLE16(s.format.data() + 16,
                  static_cast<std::uint16_t>(length - avi::kWaveFormatExSize));
    }
    // rate/scale is then blocks per second, and with sampleSize equal to blockAlign a length in
    // blocks is byteCount / blockAlign (see WriteStdIndex and WriteHeaders).
    s.scale = blockAlign;
    s.rate = bytesPerSecond;
    s.sampleSize = blockAlign;
    if (stream != nullptr)
        *stream = static_cast<unsigned>(streams_.size());
    streams_.push_back(std::move(s));
    return S_OK;
}

// Lays out RIFF AVI, then hdrl with fixed-size rooms for every header, then the OpenDML list, then
// opens movi. Stream numbers come from the order in which streams were added.
HRESULT AviFileBuilder::Begin() {
    if (FAILED(status_))
        return status_;
    if (begun_ || streams_.empty())
        return E_UNEXPECTED;
    begun_ = true;
    for (unsigned i = 0; i < streams_.size(); ++i) {
        Stream& s = streams_[i];
        // A single stream is always stream 00.
        s.chunkId = ChunkIdOf(s.kind, i);
        s.indexId = avi::StdIndexId(i);
    }

    // The RIFF's start; WriteChunk measures its size from here against the threshold.
    riffStart_ = writer_.Position();
    riffCount_ = 1;
    writer_.BeginList(kFourCC_RIFF, avi::kFormAvi);
    writer_.BeginList(kFourCC_LIST, avi::kListHeader);

    // The headers are filled in by WriteHeaders, each into exactly the room reserved here.
    mainHeaderRoom_ = writer_.Reserve(avi::kMainHeader, avi::kMainHeaderSize).Payload();
    // The super index room is sized for superIndexEntries_ entries now and cannot grow, which is
    // why StartNextRiff refuses a RIFF past that count.
    const std::size_t superIndexBytes =
        avi::kIndexHeaderSize + std::size_t{avi::kSuperIndexEntrySize} * superIndexEntries_;
    for (Stream& s : streams_) {
        // Remembered so DropEmptyStreams can overwrite this list's LIST FourCC with JUNK.
        s.listPosition = writer_.Position();
        writer_.BeginList(kFourCC_LIST, avi::kListStream);
        s.headerRoom = writer_.Reserve(avi::kStreamHeader, avi::kStreamHeaderSize).Payload();
        writer_.WriteChunk(avi::kStreamFormat, s.format.data(), s.format.size());
        // The super index is filled at the end; until then the space is plain JUNK.
        s.superIndexRoom = writer_.Reserve(kFourCC_JUNK, superIndexBytes);
        writer_.End();
    }

    writer_.BeginList(kFourCC_LIST, avi::kListOpenDml);
    openDmlHeaderRoom_ = writer_.Reserve(avi::kOpenDmlHeader, avi::kOpenDmlHeaderSize).Payload();
    writer_.End();

    writer_.End();  // hdrl
    // Writer failures during the layout are checked here once, after the whole header list.
    if (FAILED(writer_.Status()))
        return Fail(writer_.Status());
    // Readable headers from the start; the super indexes stay JUNK until Finish.
    if (FAILED(WriteHeaders(false)))
        return status_;
    return OpenMovie();
}

HRESULT AviFileBuilder::OpenMovie() {
    if (FAILED(writer_.BeginList(kFourCC_LIST, avi::kListMovie)))
        return Fail(writer_.Status());
    // Points at the 'movi' type FourCC. idx1 offsets and each standard index's baseOffset are
    // measured from it.
    moviTypePosition_ = writer_.Position() - 4;
    // The entries and per-RIFF counts describe only the RIFF now open; chunkCount and byteCount
    // keep running across RIFFs.
    riffEntries_.Clear();
    for (Stream& s : streams_) {
        s.chunksInRiff = 0;
        s.bytesInRiff = 0;
    }
    return S_OK;
}

// The bytes CloseRiff would still add: for each stream with chunks here, a chunk header plus an
// index header plus one entry per chunk, and idx1 in the first RIFF only. For example, 100 video
// and 50 audio chunks give 2×(8 + kIndexHeaderSize) + 150×kStdIndexEntrySize + 8 +
// 150×kLegacyIndexEntrySize.
std::uint64_t AviFileBuilder::PendingIndexBytes() const {
    std::uint64_t bytes = 0;
    for (const Stream& s : streams_) {
        if (s.chunksInRiff > 0)
            bytes +=
                8 + avi::kIndexHeaderSize + std::uint64_t{avi::kStdIndexEntrySize} * s.chunksInRiff;
    }
    if (riffCount_ == 1)
        bytes += 8 + std::uint64_t{avi::kLegacyIndexEntrySize} * riffEntries_.Size();
    return bytes;
}

HRESULT AviFileBuilder::WriteChunk(unsigned stream, const void* data, std::size_t size,
                                   bool keyFrame) {
    if (FAILED(status_))
        return status_;
    if (!begun_ || finished_)
        return E_UNEXPECTED;
    if (stream >= streams_.size())
        return E_INVALIDARG;
    if (data == nullptr && size > 0)
        return E_POINTER;
    if (size > kMaxChunkBytes)
        return E_INVALIDARG;

    // The split is decided before the chunk, with the indexes this RIFF still owes counted.
    if (!riffEntries_.Empty() &&
        writer_.Position() - riffStart_ + PendingIndexBytes() >= riffThreshold_) {
        if (FAILED(StartNextRiff()))
            return status_;
    }

    Stream& s = streams_[stream];
    // Each audio chunk is indexed as a key frame.
    if (s.kind == AviStreamKind::Audio)
        keyFrame = true;
    const auto payload = static_cast<std::uint32_t>(size);
    // Offset of the chunk header from the 'movi' FourCC. idx1 uses it as is, while the standard
    // index adds 8 to reach the payload.
    const std::uint64_t offset = writer_.Position() - moviTypePosition_;
    // While this stream's number can still drop, the chunk header's position is kept so its ID can
    // be patched later.
    if (NumberMayDrop(stream))
        s.chunkIdSites.push_back(writer_.Position());
    if (FAILED(writer_.WriteChunk(s.chunkId, data, size)))
        return Fail(writer_.Status());

    if (const HRESULT kept =
            riffEntries_.Append({static_cast<std::uint32_t>(offset),
                                 payload | (keyFrame ? 0u : avi::kStdIndexNonKeyBit), stream});
        FAILED(kept))
        return Fail(kept);
    ++s.chunkCount;
    ++s.chunksInRiff;
    // Only the first RIFF's chunks count for the main header's frame total, which describes the
    // part that idx1 covers.
    if (riffCount_ == 1)
        ++s.chunksInFirstRiff;
    s.byteCount += size;
    s.bytesInRiff += size;
    s.largestChunk = std::max(s.largestChunk, payload);
    NoteChunkWritten(stream);
    return S_OK;
}

// A stream's number can still shrink only while a lower-numbered stream is empty, since that
// stream may be dropped. Stream 0 never moves, and after DropEmptyStreams no stream does.
bool AviFileBuilder::NumberMayDrop(unsigned stream) const {
    return !numbersFinal_ && firstEmptyStream_ < stream;
}

// Once the lowest empty stream gets a chunk, firstEmptyStream_ moves past every stream that has
// chunks. For example, with streams 0 and 3 empty and 1 and 2 filled, a chunk on 0 moves it to 3,
// and the sites kept for 1 and 2 are freed.
void AviFileBuilder::NoteChunkWritten(unsigned stream) {
    if (stream != firstEmptyStream_)
        return;
    while (firstEmptyStream_ < streams_.size() && streams_[firstEmptyStream_].chunkCount > 0)
        ++firstEmptyStream_;
    // Every stream up to the next empty one keeps its number now.
    for (std::size_t i = stream + 1; i <= firstEmptyStream_ && i < streams_.size(); ++i) {
        std::vector<std::uint64_t>().swap(streams_[i].chunkIdSites);
        std::vector<std::uint64_t>().swap(streams_[i].indexIdSites);
    }
}

// Writes this stream's ix## chunk for the current RIFF and adds one super index entry. It fails
// when the super index room is already full.
HRESULT AviFileBuilder::WriteStdIndex(unsigned stream) {
    Stream& s = streams_[stream];
    if (s.superIndex.size() >= superIndexEntries_)
        return Fail(kTooLarge);
    // The index chunk's own position, both for the super index entry and for patching its ID and
    // dwChunkId.
    const std::uint64_t chunkPosition = writer_.Position();
    if (NumberMayDrop(stream)) {
        s.indexIdSites.push_back(chunkPosition);
        // dwChunkId follows wLongsPerEntry, the two type bytes and nEntriesInUse.
        s.chunkIdSites.push_back(chunkPosition + 8 + 8);
    }
    writer_.Begin(s.indexId);
    const RiffBytes header =
        AviStdIndexHeader{
            .entriesInUse = s.chunksInRiff,
            .chunkId = s.chunkId,
            .baseOffset = moviTypePosition_,
        }
            .Bytes();
    writer_.WriteLayout(header.data(), header.size(), avi::kIndexHeaderSize);
    RiffBytes block(kIndexBlockBytes);
    const HRESULT read = riffEntries_.ForEach([&](const IndexEntry& e) {
        if (e.stream != stream)
            return;
        block.U32(e.moviOffset + 8).U32(e.sizeAndFlag);  // offsets point at the payload
        if (block.size() >= kIndexBlockBytes) {
            writer_.Write(block.data(), block.size());
            block.clear();
        }
    });
    if (FAILED(read))
        return Fail(read);
    // Writes what is left in the last partial block, which may be empty.
    writer_.Write(block.data(), block.size());
    writer_.End();
    if (FAILED(writer_.Status()))
        return Fail(writer_.Status());

    // Audio duration is in blocks and video duration in frames. For example, 48000 bytes with
    // blockAlign 4 gives 12000.
    const std::uint64_t duration =
        s.kind == AviStreamKind::Audio ? s.bytesInRiff / s.sampleSize : s.chunksInRiff;
    // Each entry records where the ix chunk starts, its full size including the header, and how
    // long it plays.
    s.superIndex.push_back(
        {chunkPosition, Clamp32(writer_.Position() - chunkPosition), Clamp32(duration)});
    return S_OK;
}

// idx1 lists every chunk of the first RIFF in write order across streams. entryPosition tracks
// each entry's ID field so renumbering can patch it.
HRESULT AviFileBuilder::WriteLegacyIndex() {
    writer_.Begin(avi::kLegacyIndex);
    std::uint64_t entryPosition = writer_.Position();
    RiffBytes block(kIndexBlockBytes);
    const HRESULT read = riffEntries_.ForEach([&](const IndexEntry& e) {
        if (NumberMayDrop(e.stream))
            streams_[e.stream].chunkIdSites.push_back(entryPosition);
        entryPosition += avi::kLegacyIndexEntrySize;
        const bool key = (e.sizeAndFlag & avi::kStdIndexNonKeyBit) == 0;
        block
            .U32(streams_[e.stream].chunkId)  // idx1 entry: id, flags, movi offset, size
            .U32(key ? avi::AVIIF_KEYFRAME : 0)
            .U32(e.moviOffset)
            .U32(e.sizeAndFlag & ~avi::kStdIndexNonKeyBit);
        if (block.size() >= kIndexBlockBytes) {
            writer_.Write(block.data(), block.size());
            block.clear();
        }
    });
    if (FAILED(read))
        return Fail(read);
    writer_.Write(block.data(), block.size());
    writer_.End();
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

// The standard indexes are written before movi ends, so they sit inside it; idx1 follows movi and
// is written in the first RIFF only.
HRESULT AviFileBuilder::CloseRiff() {
    for (unsigned i = 0; i < streams_.size(); ++i) {
        if (streams_[i].chunksInRiff > 0 && FAILED(WriteStdIndex(i)))
            return status_;
    }
    if (FAILED(writer_.End()))  // movi
        return Fail(writer_.Status());
    if (riffCount_ == 1 && FAILED(WriteLegacyIndex()))
        return status_;
    if (FAILED(writer_.End()))  // RIFF
        return Fail(writer_.Status());
    riffEntries_.Clear();
    return S_OK;
}

// Each stream adds at most one super index entry per RIFF, so keeping riffCount_ within
// superIndexEntries_ keeps every super index inside its reserved room.
HRESULT AviFileBuilder::StartNextRiff() {
    // Each RIFF adds one entry to a super index; a RIFF that could not be listed is refused.
    if (riffCount_ >= superIndexEntries_)
        return Fail(kTooLarge);
    if (FAILED(CloseRiff()))
        return status_;
    riffStart_ = writer_.Position();
    ++riffCount_;
    // Every RIFF after the first uses the extended form and has no idx1.
    if (FAILED(writer_.BeginList(kFourCC_RIFF, avi::kFormAviExtended)))
        return Fail(writer_.Status());
    return OpenMovie();
}

HRESULT AviFileBuilder::Finish() {
    if (FAILED(status_))
        return status_;
    if (!begun_ || finished_)
        return E_UNEXPECTED;
    // DropEmptyStreams must run first: it fixes the final IDs, which the last RIFF's indexes and
    // the super indexes written next then use.
    if (FAILED(DropEmptyStreams()) || FAILED(CloseRiff()) || FAILED(WriteHeaders(true)))
        return status_;
    finished_ = true;
    return S_OK;
}

HRESULT AviFileBuilder::DropEmptyStreams() {
    // From here on no patch sites are recorded, and the IDs set below are final.
    numbersFinal_ = true;
    // A file needs a stream; with no chunk at all every declared stream stays.
    const bool anyChunk = std::any_of(streams_.begin(), streams_.end(),
                                      [](const Stream& s) { return s.chunkCount > 0; });
    unsigned number = 0;
    for (Stream& s : streams_) {
        // If no stream received a chunk, every stream is kept, so the file still declares one.
        if (anyChunk && s.chunkCount == 0) {
            // Its list stays as JUNK of the same size, so nothing else moves.
            s.omitted = true;
            RiffBytes junk(4);
            junk.U32(kFourCC_JUNK);
            // Only the list's FourCC changes, so its size and everything after it stay where they
            // are and readers skip it as JUNK.
            writer_.Patch(*s.listPosition, junk.data(), junk.size());
            continue;
        }
        // Survivors are renumbered in order. For example, if video stream 0 is empty and audio
        // stream 1 is kept, the audio stream becomes 0 and its ID is patched at every recorded
        // site.
        const FourCC chunkId = ChunkIdOf(s.kind, number);
        const FourCC indexId = avi::StdIndexId(number);
        ++number;
        if (chunkId != s.chunkId) {
            RiffBytes id(4);
            id.U32(chunkId);
            for (std::uint64_t site : s.chunkIdSites)
                writer_.Patch(site, id.data(), id.size());
            RiffBytes index(4);
            index.U32(indexId);
            for (std::uint64_t site : s.indexIdSites)
                writer_.Patch(site, index.data(), index.size());
            s.chunkId = chunkId;
            s.indexId = indexId;
        }
        std::vector<std::uint64_t>().swap(s.chunkIdSites);
        std::vector<std::uint64_t>().swap(s.indexIdSites);
    }
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}

// Called at Begin with zero counts and again at Finish with the final ones. Only the second call
// fills the super indexes.
HRESULT AviFileBuilder::WriteHeaders(bool withSuperIndexes) {
    const Stream* video = nullptr;
    // The first video stream that is kept supplies the frame size and frame time for the main
    // header.
    for (const Stream& s : streams_) {
        if (s.kind == AviStreamKind::Video && !s.omitted) {
            video = &s;
            break;
        }
    }

    std::uint32_t largest = 0;
    std::uint64_t bytesPerSecond = 0;
    std::uint32_t streamCount = 0;
    for (const Stream& s : streams_) {
        if (s.omitted)
            continue;
        ++streamCount;
        largest = std::max(largest, s.largestChunk);
        // A rough peak: each audio stream adds its byte rate, and each video stream adds its
        // largest chunk times its frames per second. For example, 50000 bytes at 25/1 gives
        // 1,250,000.
        if (s.kind == AviStreamKind::Audio)
            bytesPerSecond += s.rate;
        else
            bytesPerSecond += std::uint64_t{s.largestChunk} * s.rate / s.scale;
    }

    // biWidth and biHeight sit at offsets 4 and 8 of the BITMAPINFOHEADER.
    const std::int32_t width = video ? ReadLE32Signed(video->format.data() + 4) : 0;
    const std::int32_t height = video ? ReadLE32Signed(video->format.data() + 8) : 0;
    const RiffBytes main =
        AviMainHeader{
            .microSecondsPerFrame = video ? Clamp32((video->averageFrameTime + 5) / 10) : 0,
            .maxBytesPerSecond = Clamp32(bytesPerSecond),
            .flags = avi::AVIF_HASINDEX | avi::AVIF_ISINTERLEAVED | avi::AVIF_TRUSTCKTYPE,
            .totalFrames = video ? video->chunksInFirstRiff : 0,
            .streams = streamCount,
            .suggestedBufferSize = largest,
            .width = static_cast<std::uint32_t>(width),
            // A bottom-up bitmap has a positive height, a top-down one a negative; the frame
            // size is its magnitude.
            .height = height < 0 ? 0u - static_cast<std::uint32_t>(height)
                                 : static_cast<std::uint32_t>(height),
        }
            .Bytes();
    writer_.Fill(*mainHeaderRoom_, main.data(), main.size());

    for (const Stream& s : streams_) {
        if (s.omitted)
            continue;
        const bool isVideo = s.kind == AviStreamKind::Video;
        const std::int32_t w = isVideo ? ReadLE32Signed(s.format.data() + 4) : 0;
        const std::int32_t h = isVideo ? ReadLE32Signed(s.format.data() + 8) : 0;
        // rcFrame holds 16-bit values, so each side is clamped to 0..0x7FFF. A top-down height of
        // -480 gives a bottom of 480.
        const auto right = static_cast<std::int16_t>(std::clamp(w, 0, 0x7FFF));
        const auto bottom =
            static_cast<std::int16_t>(std::clamp(h < 0 ? -std::max(h, -0x7FFF) : h, 0, 0x7FFF));
        const AviStreamHeader header{
            .type = isVideo ? avi::kStreamVideo : avi::kStreamAudio,
            .handler = isVideo ? ReadLE32(s.format.data() + 16) : 0,  // biCompression
            .scale = s.scale,
            .rate = s.rate,
            .length = Clamp32(isVideo ? s.chunkCount : s.byteCount / s.sampleSize),
            .suggestedBufferSize = s.largestChunk,
            .sampleSize = s.sampleSize,
            .frame = {.right = right, .bottom = bottom},
        };
        const RiffBytes headerBytes = header.Bytes();
        writer_.Fill(*s.headerRoom, headerBytes.data(), headerBytes.size());
        if (!withSuperIndexes)
            continue;
        // The super index replaces the JUNK reserved at Begin. It is given the room's capacity so
        // it fills exactly that space.
        const RiffBytes index = AviSuperIndexChunk(s.chunkId, s.superIndex, superIndexEntries_);
        writer_.Fill(*s.superIndexRoom, index.data(), index.size());
    }

    const RiffBytes openDml =
        AviOpenDmlHeader{.totalFrames = video ? Clamp32(video->chunkCount) : 0}.Bytes();
    writer_.Fill(*openDmlHeaderRoom_, openDml.data(), openDml.size());
    return FAILED(writer_.Status()) ? Fail(writer_.Status()) : S_OK;
}
