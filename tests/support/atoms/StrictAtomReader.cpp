// SPDX-License-Identifier: Apache-2.0
#include "support/atoms/StrictAtomReader.h"

#include "platform/win/ByteOrder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace atoms {

std::string TypeName(std::uint32_t type) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((type >> shift) & 0xFF);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

// Total media time in media timescale units: the sum of count × delta over the time-to-sample
// entries. Each count is widened to 64 bits before multiplying so two 32-bit values cannot wrap.
// For example, entries {3,100} and {2,50} give 400. ParseTrack compares this with the mdhd
// duration.
std::uint64_t Track::SampleDuration() const {
    std::uint64_t total = 0;
    for (auto [count, delta] : timeToSample)
        total += static_cast<std::uint64_t>(count) * delta;
    return total;
}

namespace {

// Thrown by Fail and caught only in Read, which copies the message into ReadResult::error.
struct Violation {
    std::string message;
};

// Never returns: every check in this reader stops parsing by throwing here, so no parse function
// needs an error return. The message is the atom path, a colon and the description.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw Violation{path + ": " + what};
}

// Bodies of atoms other than the media data are held in memory; none we write comes near this.
constexpr std::uint64_t kMaxHeldAtom = 512ull << 20;

// Random-access bytes behind Read, so the same parser runs over a memory buffer or an open file.
// Read reports a range it cannot supply by returning false, not by throwing.
class Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t Size() const = 0;
    virtual bool Read(std::uint64_t position, void* out, std::size_t size) const = 0;
};

class MemorySource : public Source {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t position, void* out, std::size_t size) const override {
        // Two comparisons avoid computing position + size, so the check cannot overflow. A
        // zero-length read exactly at the end succeeds.
        if (position > size_ || size > size_ - position)
            return false;
        // memcpy is skipped for size 0 so an empty buffer's pointer is never handed to it.
        if (size > 0)
            std::memcpy(out, data_ + position, size);
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Owns the descriptor: the destructor closes it. The size is fixed at construction, and reads are
// bounded by it rather than by the file's current length.
class FileSource : public Source {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    std::uint64_t Size() const override { return size_; }
    bool Read(std::uint64_t position, void* out, std::size_t size) const override {
        if (position > size_ || size > size_ - position)
            return false;
        auto* bytes = static_cast<std::uint8_t*>(out);
        // pread may return fewer bytes than asked, so the loop advances and retries until all
        // arrive. A 0 return (the file ended early) or -1 fails the whole read.
        while (size > 0) {
            ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(position));
            if (got <= 0)
                return false;
            bytes += got;
            size -= static_cast<std::size_t>(got);
            position += static_cast<std::uint64_t>(got);
        }
        return true;
    }

  private:
    int fd_;
    std::uint64_t size_;
};

// A bounds-checked big-endian cursor over one atom's payload.
class Cursor {
  public:
    // The bytes are not owned and must outlive the cursor. Every read passes through Need, so
    // running short throws a Violation naming the path instead of reading past the payload.
    Cursor(const std::uint8_t* data, std::size_t size, std::string path)
        : data_(data), left_(size), path_(std::move(path)) {}

    std::size_t Left() const { return left_; }
    const std::uint8_t* Here() const { return data_; }
    const std::string& Path() const { return path_; }

    void Need(std::size_t count, const char* what) const {
        if (count > left_)
            Fail(path_, std::string("too short for ") + what);
    }
    std::uint8_t U8() {
        Need(1, "a byte");
        --left_;
        return *data_++;
    }
    std::uint16_t U16() {
        Need(2, "a 16-bit field");
        const std::uint16_t v = ReadBE16(data_);
        Skip(2);
        return v;
    }
    std::uint32_t U32() {
        Need(4, "a 32-bit field");
        const std::uint32_t v = ReadBE32(data_);
        Skip(4);
        return v;
    }
    std::uint64_t U64() {
        // The high word is read into its own variable first because the evaluation order of the
        // operands of | is unspecified. Words 0x00000001 then 0x00000002 give 0x100000002.
        std::uint64_t high = U32();
        return (high << 32) | U32();
    }
    void Skip(std::size_t count) {
        Need(count, "its fields");
        data_ += count;
        left_ -= count;
    }
    // Called after each fixed layout so that any bytes beyond the known fields are rejected.
    void ExpectEnd() const {
        if (left_ != 0)
            Fail(path_, std::to_string(left_) + " unexplained trailing bytes");
    }
    // Full-atom version and flags.
    std::pair<std::uint8_t, std::uint32_t> VersionFlags() {
        // The top byte is the version and the low 24 bits are the flags, so 0x01000003 gives
        // version 1, flags 3.
        std::uint32_t word = U32();
        return {static_cast<std::uint8_t>(word >> 24), word & 0xFFFFFF};
    }
    // Entry counts must fit the bytes left before anything is reserved for them.
    std::uint32_t Count(std::size_t entrySize, const char* what) {
        // The count must equal exactly the number of whole entries left, with no remainder. With
        // 24 bytes and 8-byte entries only a count of 3 passes. Callers check it before resizing,
        // so a bogus count cannot drive a huge allocation.
        std::uint32_t count = U32();
        if (count != left_ / entrySize || left_ % entrySize != 0)
            Fail(path_, std::string(what) + " count " + std::to_string(count) + " does not match " +
                            std::to_string(left_) + " bytes of entries");
        return count;
    }

  private:
    const std::uint8_t* data_;
    std::size_t left_;
    std::string path_;
};

// A parsed atom whose payload points, without owning, into a held buffer. payloadSize excludes the
// header. path is the slash-joined chain of types used in messages.
struct Box {
    Atom atom;
    const std::uint8_t* payload;
    std::size_t payloadSize;
    std::string path;
};

// Splits a payload into child atoms that must cover it exactly.
std::vector<Box> Children(const std::uint8_t* data, std::size_t size, std::uint64_t fileOffset,
                          const std::string& path) {
    std::vector<Box> boxes;
    std::size_t pos = 0;
    // Each pass reads one header at pos and advances by the atom's full size, so children must
    // tile the payload with no gap or tail. For example, 20 bytes holding a 12-byte atom leave 8,
    // which must form one more header-only atom.
    while (pos < size) {
        const std::size_t left = size - pos;
        if (left < 8)
            Fail(path, std::to_string(left) + " bytes left, too few for an atom header");
        // The cursor spans all remaining bytes, so the U64 of a 16-byte header throws if fewer
        // than 16 bytes remain.
        Cursor header(data + pos, left, path);
        std::uint64_t atomSize = header.U32();
        const std::uint32_t type = header.U32();
        std::uint64_t headerSize = 8;
        const std::string childPath = path + "/" + TypeName(type);
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
        if (atomSize == 1) {
            atomSize = header.U64();
            headerSize = 16;
        } else if (atomSize == 0) {
            // Size 0 ("to the end of the enclosing space") is legal only for a last atom,
            // and a finished movie has no reason to use it.
            Fail(childPath, "size 0");
        }
        if (atomSize < headerSize)
            Fail(childPath, "size " + std::to_string(atomSize) + " smaller than its header");
        // left counts the header too, so an atom that exactly fills the rest of the parent passes.
        if (atomSize > left)
            Fail(childPath, "size " + std::to_string(atomSize) + " runs past its parent (" +
                                std::to_string(left) + " bytes left)");
        Box box;
        box.atom.type = type;
        // The offset is file-absolute only when fileOffset is the payload's file position. Callers
        // pass 0 for sample description, extension and data reference children, whose offsets are
        // then relative to their parent's payload.
        box.atom.offset = fileOffset + pos;
        box.atom.headerSize = headerSize;
        box.atom.size = atomSize;
        box.payload = data + pos + headerSize;
        // The cast cannot truncate, because atomSize was just bounded by left, a size_t.
        box.payloadSize = static_cast<std::size_t>(atomSize - headerSize);
        box.path = childPath;
        boxes.push_back(std::move(box));
        pos += static_cast<std::size_t>(atomSize);
    }
    return boxes;
}

// The one child of a type; missing or repeated ones are violations.
const Box& One(const std::vector<Box>& boxes, std::uint32_t type, const std::string& path) {
    // Scans every child rather than stopping at the first match, so a duplicate is reported.
    const Box* found = nullptr;
    for (const Box& box : boxes) {
        if (box.atom.type == type) {
            if (found)
                Fail(path, "repeated " + TypeName(type));
            found = &box;
        }
    }
    if (!found)
        Fail(path, "no " + TypeName(type));
    return *found;
}

// Like One, but absence returns null; a repeated type still fails.
const Box* Optional(const std::vector<Box>& boxes, std::uint32_t type, const std::string& path) {
    const Box* found = nullptr;
    for (const Box& box : boxes) {
        if (box.atom.type == type) {
            if (found)
                Fail(path, "repeated " + TypeName(type));
            found = &box;
        }
    }
    return found;
}

// Any child type not listed fails, so only the atoms this reader checks may appear.
void OnlyKnown(const std::vector<Box>& boxes, std::initializer_list<std::uint32_t> known,
               const std::string& path) {
    for (const Box& box : boxes) {
        if (std::find(known.begin(), known.end(), box.atom.type) == known.end())
            Fail(path, "unexpected child " + TypeName(box.atom.type));
    }
}

Cursor Body(const Box& box) {
    return Cursor(box.payload, box.payloadSize, box.path);
}

// Copies each Atom in order, so index i of the result matches boxes[i]. ParseMovieAtom relies on
// this to hand record.children[i] to the trak at boxes[i].
std::vector<Atom> AtomsOf(std::vector<Box>& boxes) {
    std::vector<Atom> out;
    for (Box& box : boxes)
        out.push_back(box.atom);
    return out;
}

// Reads the creation/modification/(timescale)/duration block of mvhd, tkhd and mdhd.
struct Times {
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    std::uint32_t trackId = 0;
};

// Layout: version and flags (both must be zero), component type, subtype, 12 skipped bytes, then a
// name stored as a length byte and that many bytes. The name must end the atom exactly.
void ParseHandler(const Box& box, std::uint32_t& componentType, std::uint32_t& subtype) {
    Cursor c = Body(box);
    auto [version, flags] = c.VersionFlags();
    if (version != 0 || flags != 0)
        Fail(box.path, "version/flags not 0");
    componentType = c.U32();
    subtype = c.U32();
    c.Skip(12);  // manufacturer, flags, flags mask
    std::uint8_t length = c.U8();
    c.Skip(length);
    c.ExpectEnd();
}

// Called after the 8 common entry bytes. The layout is fixed at 70 bytes and ExpectEnd allows
// nothing after it.
void ParseVideoEntry(Cursor& c, Track& track) {
    c.Skip(2 + 2 + 4 + 4 + 4);  // version, revision, vendor, temporal and spatial quality
    track.width = c.U16();
    track.height = c.U16();
    track.horizontalResolution = c.U32();
    track.verticalResolution = c.U32();
    c.Skip(4);  // data size
    track.framesPerSample = c.U16();
    // The compressor name field is 32 bytes: a length byte plus 31 bytes. Those 31 bytes are
    // skipped whatever the length, so a length above 31 could not fit.
    std::uint8_t nameLength = c.U8();
    if (nameLength > 31)
        Fail(c.Path(), "compressor name longer than its 32-byte field");
    c.Skip(31);
    track.depth = c.U16();
    // The table id is read as signed, so 0xFFFF becomes -1.
    track.colorTableId = static_cast<std::int16_t>(c.U16());
    c.ExpectEnd();
}

// Reads 20 fixed bytes. Version 1 adds 16 more bytes, and any other version besides 0 fails.
// Whatever follows is parsed as extension atoms, of which only chan is accepted.
void ParseSoundEntry(Cursor& c, Track& track) {
    track.soundVersion = c.U16();
    c.Skip(2 + 4);  // revision, vendor
    track.channels = c.U16();
    track.bitsPerSample = c.U16();
    c.Skip(2 + 2);  // compression id, packet size
    // The rate is 16.16 fixed point and the shift keeps the integer part, so 0xAC440000 gives
    // 44100.
    track.sampleRate = c.U32() >> 16;
    if (track.soundVersion == 1)
        c.Skip(16);
    else if (track.soundVersion != 0)
        Fail(c.Path(), "sound description version " + std::to_string(track.soundVersion));
    // Offset 0 makes extension atom offsets relative to this entry.
    auto extensions = Children(c.Here(), c.Left(), 0, c.Path());
    OnlyKnown(extensions, {Type("chan")}, c.Path());
    if (const Box* chan = Optional(extensions, Type("chan"), c.Path())) {
        Cursor layout = Body(*chan);
        layout.VersionFlags();
        track.hasChannelLayout = true;
        track.channelLayoutTag = layout.U32();
        layout.U32();  // channel bitmap
        // Each channel description is 20 bytes, and Count requires them to fill the rest of chan.
        std::uint32_t descriptions = layout.Count(20, "channel description");
        layout.Skip(static_cast<std::size_t>(descriptions) * 20);
    }
}

// One description is required, both by the declared count and by the atoms actually found. The
// entry starts with 6 reserved bytes, then a data reference index that must be 1, the only
// reference that dref may hold.
void ParseSampleDescription(const Box& box, Track& track) {
    Cursor c = Body(box);
    c.VersionFlags();
    std::uint32_t count = c.U32();
    if (count != 1)
        Fail(box.path, std::to_string(count) + " sample descriptions, one expected");
    auto entries = Children(c.Here(), c.Left(), 0, box.path);
    if (entries.size() != 1)
        Fail(box.path, "entry count does not match its atoms");
    const Box& entry = entries[0];
    track.sampleEntryType = entry.atom.type;
    Cursor e = Body(entry);
    e.Skip(6);
    if (e.U16() != 1)
        Fail(entry.path, "data reference index is not 1");
    // ParseTrack has already required the subtype to be vide or soun before this runs, so every
    // non-video entry here is sound.
    if (track.handlerSubtype == Type("vide"))
        ParseVideoEntry(e, track);
    else
        ParseSoundEntry(e, track);
}

// The version-dependent head of mvhd, tkhd and mdhd: creation and modification times (32 or 64
// bits each), a 32-bit field (timescale or track id), gapBytes skipped, then the duration.
void ReadTimedHead(Cursor& c, std::uint8_t version, std::uint32_t& field, std::size_t gapBytes,
                   std::uint64_t& duration) {
    // Version 1 stores the two times in 64 bits each, version 0 in 32 bits each; higher versions
    // fail. gapBytes is 4 for tkhd, covering the bytes between the track id and the duration.
    if (version > 1)
        Fail(c.Path(), "version " + std::to_string(version));
    c.Skip(version == 1 ? 16 : 8);
    field = c.U32();
    c.Skip(gapBytes);
    duration = version == 1 ? c.U64() : c.U32();
}

// Fills the track from stbl in dependency order. stsd and stts come first, then stsz, whose sample
// count bounds stss and stsc. Chunk offsets come next, and stsc deals samples into chunks. Finally
// every sample is placed inside mdat, so movie must already hold the mdat bounds, which Read sets
// first.
void ParseSampleTable(const Box& stbl, Track& track, const Movie& movie) {
    auto boxes = Children(stbl.payload, stbl.payloadSize, stbl.atom.offset + stbl.atom.headerSize,
                          stbl.path);
    OnlyKnown(boxes,
              {Type("stsd"), Type("stts"), Type("stss"), Type("stsc"), Type("stsz"), Type("stco"),
               Type("co64")},
              stbl.path);
    ParseSampleDescription(One(boxes, Type("stsd"), stbl.path), track);

    {
        Cursor c = Body(One(boxes, Type("stts"), stbl.path));
        c.VersionFlags();
        std::uint32_t count = c.Count(8, "time-to-sample");
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t samples = c.U32();
            std::uint32_t delta = c.U32();
            // A zero-count entry would add time to no sample.
            if (samples == 0)
                Fail(c.Path(), "entry with no samples");
            track.timeToSample.push_back({samples, delta});
        }
    }

    {
        Cursor c = Body(One(boxes, Type("stsz"), stbl.path));
        c.VersionFlags();
        // A nonzero fixed size means all samples share it and no size table follows. samples then
        // stays empty and only sampleCount records the count.
        track.fixedSampleSize = c.U32();
        std::uint32_t count = c.U32();
        track.sampleCount = count;
        if (track.fixedSampleSize == 0) {
            // The same exact-fit rule as Count, applied by hand because the count follows the
            // fixed-size field.
            if (count != c.Left() / 4 || c.Left() % 4 != 0)
                Fail(c.Path(), "sample count does not match its size table");
            track.samples.resize(count);
            for (auto& sample : track.samples)
                sample.size = c.U32();
        }
        c.ExpectEnd();
    }

    // Summed in 64 bits, so many large counts cannot wrap.
    std::uint64_t timedSamples = 0;
    for (auto [count, delta] : track.timeToSample)
        timedSamples += count;
    if (timedSamples != track.sampleCount)
        Fail(stbl.path, "stts covers " + std::to_string(timedSamples) + " samples, stsz " +
                            std::to_string(track.sampleCount));

    if (const Box* stss = Optional(boxes, Type("stss"), stbl.path)) {
        Cursor c = Body(*stss);
        c.VersionFlags();
        std::uint32_t count = c.Count(4, "sync sample");
        // An empty stss would mark no sample as sync.
        if (count == 0)
            Fail(c.Path(), "empty: no sample could be decoded");
        std::uint32_t previous = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t number = c.U32();
            // Sample numbers are 1-based and strictly rising, so each is unique and at most
            // sampleCount.
            if (number <= previous || number > track.sampleCount)
                Fail(c.Path(), "sample number " + std::to_string(number) +
                                   " out of order or past the last sample");
            previous = number;
            track.syncSamples.push_back(number);
        }
        track.hasSyncTable = true;
    }

    const Box* stco = Optional(boxes, Type("stco"), stbl.path);
    const Box* co64 = Optional(boxes, Type("co64"), stbl.path);
    // The two presence flags are equal exactly when both tables are missing or both are present.
    if ((stco != nullptr) == (co64 != nullptr))
        Fail(stbl.path, "needs exactly one of stco and co64");
    track.wideOffsets = co64 != nullptr;
    {
        Cursor c = Body(co64 ? *co64 : *stco);
        c.VersionFlags();
        // co64 entries are 8 bytes and stco entries are 4.
        std::uint32_t count = c.Count(co64 ? 8 : 4, "chunk offset");
        track.chunks.resize(count);
        for (auto& chunk : track.chunks)
            chunk.offset = co64 ? c.U64() : c.U32();
    }

    {
        Cursor c = Body(One(boxes, Type("stsc"), stbl.path));
        c.VersionFlags();
        std::uint32_t count = c.Count(12, "sample-to-chunk");
        struct Run {
            std::uint32_t firstChunk, samples;
        };
        std::vector<Run> runs;
        for (std::uint32_t i = 0; i < count; ++i) {
            Run run{c.U32(), c.U32()};
            std::uint32_t description = c.U32();
            if (description != 1)
                Fail(c.Path(), "sample description " + std::to_string(description));
            if (run.samples == 0)
                Fail(c.Path(), "run of chunks with no samples");
            // The first run must start at chunk 1, and every later run must start strictly after
            // the one before.
            if (i == 0 ? run.firstChunk != 1 : run.firstChunk <= runs.back().firstChunk)
                Fail(c.Path(), "first chunks not rising from 1");
            if (run.firstChunk > track.chunks.size())
                Fail(c.Path(), "run starts past the last chunk");
            runs.push_back(run);
        }
        if (runs.empty() && !track.chunks.empty())
            Fail(c.Path(), "no runs for the chunks");
        // Walks the chunks in order, moving to the next run once its 1-based firstChunk reaches
        // i+1. Runs {1,3} and {3,2} over 4 chunks give 3, 3, 2 and 2 samples, first samples 0, 3,
        // 6 and 8, and a total of 10.
        std::uint64_t next = 0;
        std::size_t run = 0;
        for (std::size_t i = 0; i < track.chunks.size(); ++i) {
            while (run + 1 < runs.size() && runs[run + 1].firstChunk <= i + 1)
                ++run;
            Chunk& chunk = track.chunks[i];
            chunk.firstSample = next;
            chunk.sampleCount = runs[run].samples;
            // Compared by subtraction so next + count cannot overflow; next never exceeds
            // sampleCount.
            if (chunk.sampleCount > track.sampleCount - next)
                Fail(c.Path(), "chunks hold more samples than stsz lists");
            next += chunk.sampleCount;
        }
        if (next != track.sampleCount)
            Fail(c.Path(), "chunks hold " + std::to_string(next) + " samples, stsz lists " +
                               std::to_string(track.sampleCount));
    }

    // Every chunk, sample by sample, must lie inside the media data.
    for (Chunk& chunk : track.chunks) {
        std::uint64_t offset = chunk.offset;
        for (std::uint32_t i = 0; i < chunk.sampleCount; ++i) {
            // Within a chunk, samples lie back to back from its offset. Variable-size samples are
            // each given an offset and checked. With a fixed size the whole chunk is checked once,
            // as size × count, at i == 0, and the loop then stops.
            std::uint64_t size = track.fixedSampleSize;
            if (track.fixedSampleSize == 0) {
                Sample& sample = track.samples[chunk.firstSample + i];
                sample.offset = offset;
                size = sample.size;
            } else if (i == 0) {
                size = static_cast<std::uint64_t>(track.fixedSampleSize) * chunk.sampleCount;
            } else {
                break;
            }
            // The subtraction form keeps offset + size from overflowing.
            if (offset < movie.mediaDataStart || offset > movie.mediaDataEnd ||
                size > movie.mediaDataEnd - offset)
                Fail(stbl.path, "sample " + std::to_string(chunk.firstSample + i + 1) + " at " +
                                    std::to_string(offset) + " (+" + std::to_string(size) +
                                    ") lies outside mdat");
            offset += size;
        }
        // The bytes spanned by the chunk, which ParseMovieAtom uses to test overlap.
        chunk.byteSize = offset - chunk.offset;
    }
    // Sync flags live only in the per-sample table. Without stss every sample is sync; with stss
    // only the listed 1-based numbers are.
    if (track.fixedSampleSize == 0) {
        for (auto& sample : track.samples)
            sample.sync = !track.hasSyncTable;
        for (std::uint32_t number : track.syncSamples)
            track.samples[number - 1].sync = true;
    }
}

// record is this trak's entry in the movie's atom tree and receives its child list. Checks run
// top-down through tkhd, mdia, mdhd, hdlr and minf before the sample table.
Track ParseTrack(const Box& trak, const Movie& movie, Atom& record) {
    Track track;
    auto boxes = Children(trak.payload, trak.payloadSize, trak.atom.offset + trak.atom.headerSize,
                          trak.path);
    OnlyKnown(boxes, {Type("tkhd"), Type("mdia")}, trak.path);
    record.children = AtomsOf(boxes);
    {
        Cursor c = Body(One(boxes, Type("tkhd"), trak.path));
        auto [version, flags] = c.VersionFlags();
        track.trackFlags = flags;
        ReadTimedHead(c, version, track.trackId, 4, track.trackDuration);
        // Skips 8 reserved bytes, layer and alternate group to reach the volume. Then 2 reserved
        // bytes and the 36-byte matrix come before the width and height.
        c.Skip(8 + 2 + 2);
        track.volume = c.U16();
        c.Skip(2 + 36);
        track.trackWidth = c.U32();
        track.trackHeight = c.U32();
        c.ExpectEnd();
    }
    const Box& mdia = One(boxes, Type("mdia"), trak.path);
    auto media = Children(mdia.payload, mdia.payloadSize, mdia.atom.offset + mdia.atom.headerSize,
                          mdia.path);
    OnlyKnown(media, {Type("mdhd"), Type("hdlr"), Type("minf")}, mdia.path);
    {
        Cursor c = Body(One(media, Type("mdhd"), mdia.path));
        auto [version, flags] = c.VersionFlags();
        ReadTimedHead(c, version, track.mediaTimescale, 0, track.mediaDuration);
        c.Skip(4);  // language, quality
        c.ExpectEnd();
        if (track.mediaTimescale == 0)
            Fail(c.Path(), "timescale 0");
    }
    ParseHandler(One(media, Type("hdlr"), mdia.path), track.handlerComponentType,
                 track.handlerSubtype);
    // This must precede ParseSampleTable, which chooses the entry parser by this subtype.
    if (track.handlerSubtype != Type("vide") && track.handlerSubtype != Type("soun"))
        Fail(mdia.path, "media handler " + TypeName(track.handlerSubtype));

    const Box& minf = One(media, Type("minf"), mdia.path);
    auto info = Children(minf.payload, minf.payloadSize, minf.atom.offset + minf.atom.headerSize,
                         minf.path);
    OnlyKnown(info, {Type("vmhd"), Type("smhd"), Type("hdlr"), Type("dinf"), Type("stbl")},
              minf.path);
    if (const Box* vmhd = Optional(info, Type("vmhd"), minf.path)) {
        Cursor c = Body(*vmhd);
        c.VersionFlags();
        c.Skip(8);
        c.ExpectEnd();
        track.hasVideoHeader = true;
    }
    if (const Box* smhd = Optional(info, Type("smhd"), minf.path)) {
        Cursor c = Body(*smhd);
        c.VersionFlags();
        c.Skip(4);
        c.ExpectEnd();
        track.hasSoundHeader = true;
    }
    // Exactly one media header is allowed: equal flags mean none or both are present.
    if (track.hasVideoHeader == track.hasSoundHeader)
        Fail(minf.path, "needs exactly one of vmhd and smhd");
    ParseHandler(One(info, Type("hdlr"), minf.path), track.dataHandlerComponentType,
                 track.dataHandlerSubtype);
    {
        const Box& dinf = One(info, Type("dinf"), minf.path);
        // Offset 0 makes the data reference offsets relative.
        auto refs = Children(dinf.payload, dinf.payloadSize, 0, dinf.path);
        OnlyKnown(refs, {Type("dref")}, dinf.path);
        const Box& dref = One(refs, Type("dref"), dinf.path);
        Cursor c = Body(dref);
        c.VersionFlags();
        std::uint32_t count = c.U32();
        auto entries = Children(c.Here(), c.Left(), 0, dref.path);
        // Both the declared count and the atoms actually found must be one.
        if (count != 1 || entries.size() != 1)
            Fail(dref.path, "one data reference expected");
        Cursor e = Body(entries[0]);
        track.dataReferenceType = entries[0].atom.type;
        track.dataReferenceFlags = e.VersionFlags().second;
        e.ExpectEnd();
    }
    ParseSampleTable(One(info, Type("stbl"), minf.path), track, movie);

    // Ties the header duration to the time-to-sample table summed by SampleDuration.
    if (track.SampleDuration() != track.mediaDuration)
        Fail(mdia.path, "mdhd duration " + std::to_string(track.mediaDuration) +
                            " differs from the samples' " + std::to_string(track.SampleDuration()));
    return track;
}

// mvhd is parsed before the tracks. Each trak's Track is appended to movie.tracks and its atom
// record is filled through the matching index.
void ParseMovieAtom(const Box& moov, Movie& movie, Atom& record) {
    auto boxes = Children(moov.payload, moov.payloadSize, moov.atom.offset + moov.atom.headerSize,
                          moov.path);
    OnlyKnown(boxes, {Type("mvhd"), Type("trak")}, moov.path);
    record.children = AtomsOf(boxes);
    {
        Cursor c = Body(One(boxes, Type("mvhd"), moov.path));
        auto [version, flags] = c.VersionFlags();
        ReadTimedHead(c, version, movie.movieTimescale, 0, movie.movieDuration);
        // Skips rate, volume, 10 reserved bytes, the 36-byte matrix and 24 further bytes to reach
        // the next track id.
        c.Skip(4 + 2 + 10 + 36 + 24);
        movie.nextTrackId = c.U32();
        c.ExpectEnd();
        if (movie.movieTimescale == 0)
            Fail(c.Path(), "timescale 0");
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].atom.type == Type("trak"))
            movie.tracks.push_back(ParseTrack(boxes[i], movie, record.children[i]));
    }
    if (movie.tracks.empty())
        Fail(moov.path, "no track");

    // Chunks of all tracks share the media data and must not overlap.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const Track& track : movie.tracks) {
        for (const Chunk& chunk : track.chunks)
            ranges.push_back({chunk.offset, chunk.byteSize});
    }
    // Sorted by offset and then size, so each range is compared only with its predecessor.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        // Sorting makes the difference non-negative. The pair overlaps when the next chunk starts
        // before the previous one ends: (100,50) then (140,10) gives 40 < 50 and fails.
        if (ranges[i].first - ranges[i - 1].first < ranges[i - 1].second)
            Fail(moov.path, "chunks at " + std::to_string(ranges[i - 1].first) + " and " +
                                std::to_string(ranges[i].first) + " overlap");
    }
}

// A first pass walks the top-level atoms reading only headers. It records the mdat bounds without
// loading mdat, skips padding, and loads every other body into memory. A second pass checks which
// atoms appear and parses ftyp and moov. Any Violation becomes result.error, and ok is set only
// once every check passes.
ReadResult Read(const Source& source) {
    ReadResult result;
    Movie& movie = result.movie;
    movie.fileSize = source.Size();
    try {
        struct Held {
            Box box;
            std::vector<std::uint8_t> bytes;
        };
        std::vector<Held> held;
        std::uint64_t pos = 0;
        int mdatCount = 0;
        while (pos < source.Size()) {
            const std::uint64_t left = source.Size() - pos;
            if (left < 8)
                Fail("/", std::to_string(left) + " trailing bytes after the last atom");
            std::uint8_t header[16];
            // Sixteen bytes are read when available so a 64-bit size can be decoded. With fewer
            // left only 8 are read, and the 8-byte cursor then makes a size-1 header fail in U64.
            if (!source.Read(pos, header, left < 16 ? 8 : 16))
                Fail("/", "cannot read the header at " + std::to_string(pos));
            Cursor c(header, left < 16 ? 8 : 16, "/");
            std::uint64_t size = c.U32();
            const std::uint32_t type = c.U32();
            std::uint64_t headerSize = 8;
            // The file position in the path tells apart top-level atoms of the same type.
            const std::string path = "/" + TypeName(type) + "@" + std::to_string(pos);
            if (size == 1) {
                size = c.U64();
                headerSize = 16;
            } else if (size == 0) {
                // "Extends to the end of the file" belongs to unfinished files only.
                Fail(path, "size 0");
            }
            if (size < headerSize)
                Fail(path, "size smaller than its header");
            if (size > left)
                Fail(path, "size " + std::to_string(size) + " runs past the end of the file (" +
                               std::to_string(left) + " bytes left)");
            Atom atom{type, pos, headerSize, size, {}};
            if (type == Type("mdat")) {
                ++mdatCount;
                // These fields are overwritten by each mdat. mdatCount is checked after the loop,
                // so more than one mdat still fails.
                movie.largeMediaData = headerSize == 16;
                movie.mediaDataStart = pos + headerSize;
                movie.mediaDataEnd = pos + size;
            } else if (type == Type("wide") || type == Type("free") || type == Type("skip")) {
                // Padding: its contents mean nothing.
            } else {
                // Checked before resize so a huge declared size fails instead of allocating.
                if (size - headerSize > kMaxHeldAtom)
                    Fail(path, "implausibly large");
                Held h;
                h.bytes.resize(static_cast<std::size_t>(size - headerSize));
                if (!source.Read(pos + headerSize, h.bytes.data(), h.bytes.size()))
                    Fail(path, "cannot be read");
                h.box = Box{atom, nullptr, h.bytes.size(), path};
                held.push_back(std::move(h));
                // The payload points into the buffer owned by the Held element in held, and is set
                // once that element is in place. Pointers to held elements (ftyp, moov) are taken
                // only after the loop, because push_back may reallocate held.
                held.back().box.payload = held.back().bytes.data();
            }
            movie.atoms.push_back(atom);
            pos += size;
        }
        // The first atom of any kind, padding or mdat included, must be ftyp. That atom is held,
        // so ftyp below cannot stay null.
        if (movie.atoms.empty() || movie.atoms.front().type != Type("ftyp"))
            Fail("/", "the file does not start with ftyp");
        if (mdatCount != 1)
            Fail("/", std::to_string(mdatCount) + " mdat atoms");
        const Box* ftyp = nullptr;
        const Box* moov = nullptr;
        std::size_t moovIndex = 0;
        // Every held atom must be ftyp or moov; any other non-padding top-level atom fails.
        for (const Held& h : held) {
            if (h.box.atom.type == Type("ftyp")) {
                if (ftyp)
                    Fail("/", "repeated ftyp");
                ftyp = &h.box;
            } else if (h.box.atom.type == Type("moov")) {
                if (moov)
                    Fail("/", "repeated moov");
                moov = &h.box;
            } else {
                Fail(h.box.path, "unexpected top-level atom");
            }
        }
        if (!moov)
            Fail("/", "no moov");
        {
            // ftyp holds the major brand and minor version, then whole 32-bit compatible brands.
            Cursor c = Body(*ftyp);
            movie.majorBrand = c.U32();
            movie.minorVersion = c.U32();
            if (c.Left() % 4 != 0)
                Fail(c.Path(), "compatible brands not whole");
            while (c.Left() > 0)
                movie.compatibleBrands.push_back(c.U32());
        }
        // Only one moov exists at this point, so this finds its record in movie.atoms.
        for (std::size_t i = 0; i < movie.atoms.size(); ++i) {
            if (movie.atoms[i].type == Type("moov"))
                moovIndex = i;
        }
        // movie.atoms is not changed after this point, so the reference into it stays valid during
        // parsing.
        ParseMovieAtom(*moov, movie, movie.atoms[moovIndex]);
        result.ok = true;
    } catch (const Violation& violation) {
        result.error = violation.message;
    }
    return result;
}

}  // namespace

// MemorySource copies bytes out with memcpy, and the temporary source lives only for this call, so
// data needs to stay valid only until it returns.
ReadResult ReadMovie(const std::uint8_t* data, std::size_t size) {
    return Read(MemorySource(data, size));
}

ReadResult ReadMovieFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ReadResult result;
        result.error = path + ": cannot be opened";
        return result;
    }
    struct stat info {};
    // No FileSource owns the descriptor yet, so this path closes it itself.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        ReadResult result;
        result.error = path + ": cannot be examined";
        return result;
    }
    // The temporary FileSource closes the descriptor once Read returns.
    return Read(FileSource(fd, static_cast<std::uint64_t>(info.st_size)));
}

}  // namespace atoms
