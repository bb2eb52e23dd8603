// SPDX-License-Identifier: Apache-2.0
#include "support/riff/StrictAviReader.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/win/ByteOrder.h"
#include "platform/win/FourCC.h"

namespace riffcheck {
namespace {

// These are codes compared with chunk ids read little-endian by U32, so a match needs FourCCOf to
// pack characters in that same order.
constexpr std::uint32_t kRiff = FourCCOf("RIFF");
constexpr std::uint32_t kList = FourCCOf("LIST");
constexpr std::uint32_t kJunk = FourCCOf("JUNK");
constexpr std::uint32_t kAvih = FourCCOf("avih");
constexpr std::uint32_t kStrh = FourCCOf("strh");
constexpr std::uint32_t kStrf = FourCCOf("strf");
constexpr std::uint32_t kIndx = FourCCOf("indx");
constexpr std::uint32_t kDmlh = FourCCOf("dmlh");
constexpr std::uint32_t kIdx1 = FourCCOf("idx1");
constexpr std::uint32_t kVids = FourCCOf("vids");
constexpr std::uint32_t kAuds = FourCCOf("auds");
// These hold the two avih flags that CheckHeaders requires, the idx1 key-frame flag, and the top
// bit of a standard index entry's size word, which marks a chunk as non-key.
constexpr std::uint32_t kHasIndex = 0x10;
constexpr std::uint32_t kIsInterleaved = 0x100;
constexpr std::uint32_t kKeyFrame = 0x10;
constexpr std::uint32_t kNonKeyBit = 0x80000000u;
// A RIFF whose declared size is at or above this value is reported.
constexpr std::uint64_t kTwoGiB = 1ull << 31;

// Spells a code lowest byte first and turns unprintable bytes into '?', so error text stays
// readable whatever bytes the file holds.
std::string Text(std::uint32_t code) {
    std::string t;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        t += (c >= 32 && c < 127) ? c : '?';
    }
    return t;
}

// One chunk header as found. payload is always header plus 8, and size counts neither the header
// nor any pad byte.
struct Chunk {
    std::uint32_t id;
    std::uint64_t header;   // position of the id
    std::uint64_t payload;  // header + 8
    std::uint32_t size;     // declared payload size
};

// A data chunk seen in a movie list, and whether each index has claimed it.
struct DataChunk {
    // riff is the number of the RIFF holding the chunk, with 0 for the first. packet is the
    // chunk's place in its stream's packet list, which lets ReadStdIndex set that packet's key
    // flag.
    Chunk chunk;
    unsigned stream;
    std::uint32_t riff;
    std::size_t packet;  // index into the stream's packets
    bool inStdIndex = false;
    bool inLegacyIndex = false;
};

// Kept for each standard index read, so CheckSuperIndexes can compare each super index entry with
// what the index it points at really covers.
struct StdIndexChunk {
    Chunk chunk;
    unsigned stream;
    std::uint32_t entries;
    std::uint64_t duration;  // frames, or audio bytes divided by the sample size
};

// Walks one file once. Run reads the structure and fills report_, data_ and stdIx_, then runs the
// cross-checks. State accumulates, so each Reader is meant for a single Run, and the file vector
// must outlive it.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& file) : f_(file) {
        report_.fileSize = file.size();
    }

    AviReport Run();

  private:
    // These are unchecked little-endian reads at absolute file positions. Callers must keep p plus
    // the width inside the file, usually by checking a chunk's size before reading its fields.
    std::uint16_t U16(std::uint64_t p) const { return ReadLE16(&f_[p]); }
    std::uint32_t U32(std::uint64_t p) const { return ReadLE32(&f_[p]); }
    std::uint64_t U64(std::uint64_t p) const { return ReadLE64(&f_[p]); }

    // snprintf cuts messages at 255 characters. Each line starts with "@" and the file position,
    // for example "@0: no avih".
    template <typename... Args>
    void Error(std::uint64_t pos, const char* fmt, Args... args) {
        char text[256];
        std::snprintf(text, sizeof text, fmt, args...);
        std::ostringstream line;
        line << "@" << pos << ": " << text;
        report_.errors.push_back(line.str());
    }

    // The children of [begin, end): each fits, odd ones carry a zero pad byte, and they
    // fill the range exactly. Returns false when the walk had to stop.
    bool Children(std::uint64_t begin, std::uint64_t end, std::vector<Chunk>& out);
    bool ListType(const Chunk& c, std::uint32_t& type);

    void ReadHeaderList(const Chunk& hdrl);
    void ReadStreamList(const Chunk& strl);
    void ReadMovie(const Chunk& movi, std::uint32_t riff);
    void ReadStdIndex(const Chunk& ix, std::uint32_t riff);
    void ReadLegacyIndex(const Chunk& idx1, std::uint64_t moviType);
    void CheckSuperIndexes();
    void CheckHeaders();

    const std::vector<std::uint8_t>& f_;
    AviReport report_;
    // Keyed by header position, so an index entry, once turned into a header position, finds its
    // chunk with one lookup. Iteration follows file order.
    std::map<std::uint64_t, DataChunk> data_;       // by header position
    std::map<std::uint64_t, StdIndexChunk> stdIx_;  // by header position
    // 0 can mark a missing super index because a real payload always lies past the file's first 8
    // bytes.
    std::vector<std::uint64_t> superIndexPayload_;  // per stream; 0 when missing
    std::vector<std::uint32_t> superIndexSize_;
    bool haveMain_ = false;
    bool haveOpenDml_ = false;
};

std::string HexByte(std::uint8_t b) {
    char t[8];
    std::snprintf(t, sizeof t, "%02x", b);
    return t;
}

// Example: with begin 12, a chunk declaring 5 bytes has its payload at 20 and its data ends at 25.
// It is odd, so the pad byte sits at 25 and the next header at 26. The 8-byte check comes first,
// so the payload never passes end and end - c.payload cannot wrap.
bool Reader::Children(std::uint64_t begin, std::uint64_t end, std::vector<Chunk>& out) {
    std::uint64_t pos = begin;
    while (pos < end) {
        if (end - pos < 8) {
            Error(pos, "%d stray bytes where a chunk header should be", int(end - pos));
            return false;
        }
        Chunk c{U32(pos), pos, pos + 8, U32(pos + 4)};
        if (c.size > end - c.payload) {
            Error(pos, "chunk '%s' of %u bytes runs past its parent's end", Text(c.id).c_str(),
                  c.size);
            return false;
        }
        std::uint64_t next = c.payload + c.size;
        // A nonzero pad is only reported and the walk goes on. A pad with no room before end stops
        // the walk.
        if (c.size % 2 != 0) {
            if (next == end) {
                Error(pos, "odd chunk '%s' has no pad byte", Text(c.id).c_str());
                return false;
            }
            if (f_[next] != 0)
                Error(next, "pad byte is 0x%s, not zero", HexByte(f_[next]).c_str());
            ++next;
        }
        out.push_back(c);
        pos = next;
    }
    return true;
}

bool Reader::ListType(const Chunk& c, std::uint32_t& type) {
    if (c.size < 4) {
        Error(c.header, "'%s' of %u bytes cannot hold its type", Text(c.id).c_str(), c.size);
        return false;
    }
    type = U32(c.payload);
    return true;
}

// The riff counter advances only for RIFF chunks whose form could be read. The first of them must
// be 'AVI ' and each later one 'AVIX'.
AviReport Reader::Run() {
    std::vector<Chunk> top;
    if (f_.size() < 12) {
        Error(0, "file of %d bytes is no RIFF file", int(f_.size()));
        return report_;
    }
    // The result is ignored: chunks found before the walk stopped are still checked.
    Children(0, f_.size(), top);
    if (top.empty())
        return report_;
    std::uint32_t riff = 0;
    for (const Chunk& c : top) {
        std::uint32_t type = 0;
        if (c.id != kRiff) {
            Error(c.header, "top-level chunk '%s' is not RIFF", Text(c.id).c_str());
            continue;
        }
        if (!ListType(c, type))
            continue;
        report_.riffSizes.push_back(c.size);
        if (c.size >= kTwoGiB)
            Error(c.header, "RIFF of %u bytes reaches 2 GiB", c.size);
        const std::uint32_t want = riff == 0 ? FourCCOf("AVI ") : FourCCOf("AVIX");
        if (type != want)
            Error(c.header, "RIFF %u has form '%s', expected '%s'", riff, Text(type).c_str(),
                  Text(want).c_str());

        std::vector<Chunk> kids;
        Children(c.payload + 4, c.payload + c.size, kids);
        std::uint64_t moviType = 0;
        int movies = 0, legacy = 0, headers = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const Chunk& k = kids[i];
            std::uint32_t listType = 0;
            // && evaluates left to right, so ListType runs for every LIST and sets listType before
            // the movi test. A LIST too short to hold a type ends at the unexpected-chunk error.
            if (k.id == kList && ListType(k, listType) && listType == FourCCOf("hdrl")) {
                if (riff != 0 || i != 0)
                    Error(k.header, "'hdrl' is not the first list of the first RIFF");
                ++headers;
                ReadHeaderList(k);
            } else if (k.id == kList && listType == FourCCOf("movi")) {
                ++movies;
                // idx1 offsets count from the position of the 'movi' type word, so an idx1 offset
                // of 4 names the first chunk in the list.
                moviType = k.payload;
                ReadMovie(k, riff);
            } else if (k.id == kIdx1) {
                ++legacy;
                // idx1 is read only in the first RIFF, after exactly one movie list, so data_
                // already holds the chunks it points at.
                if (riff != 0)
                    Error(k.header, "idx1 outside the first RIFF");
                else if (movies != 1)
                    Error(k.header, "idx1 before the movie list");
                else
                    ReadLegacyIndex(k, moviType);
            } else if (k.id != kJunk) {
                Error(k.header, "unexpected chunk '%s' in RIFF %u", Text(k.id).c_str(), riff);
            }
        }
        if (movies != 1)
            Error(c.header, "RIFF %u has %d movie lists", riff, movies);
        if (riff == 0 && (headers != 1 || legacy != 1))
            Error(c.header, "first RIFF has %d header lists and %d idx1", headers, legacy);
        ++riff;
    }
    // Without an avih the main header is empty and every cross-check would only add noise, so the
    // checks stop here.
    if (!haveMain_) {
        Error(0, "no avih");
        return report_;
    }
    CheckSuperIndexes();
    CheckHeaders();
    // data_ iterates in file order, so these errors come out in file order.
    for (const auto& [pos, d] : data_) {
        if (!d.inStdIndex)
            Error(pos, "chunk '%s' is in no standard index", Text(d.chunk.id).c_str());
        if (d.riff == 0 && !d.inLegacyIndex)
            Error(pos, "chunk '%s' of the first RIFF is not in idx1", Text(d.chunk.id).c_str());
    }
    return report_;
}

// avih fields are read at offsets 0, 4, 12, 16, 24, 28, 32 and 36. Offsets 8 and 20 are left
// unread, and the 56-byte size check keeps every read inside the chunk.
void Reader::ReadHeaderList(const Chunk& hdrl) {
    std::vector<Chunk> kids;
    Children(hdrl.payload + 4, hdrl.payload + hdrl.size, kids);
    if (kids.empty() || kids[0].id != kAvih || kids[0].size != 56) {
        Error(hdrl.header, "hdrl does not start with a 56-byte avih");
        return;
    }
    const std::uint64_t a = kids[0].payload;
    AviMainHeader& m = report_.main;
    m.microSecPerFrame = U32(a);
    m.maxBytesPerSec = U32(a + 4);
    m.flags = U32(a + 12);
    m.totalFrames = U32(a + 16);
    m.streams = U32(a + 24);
    m.suggestedBufferSize = U32(a + 28);
    m.width = U32(a + 32);
    m.height = U32(a + 36);
    haveMain_ = true;
    // Streams are numbered in strl order, because ReadStreamList takes the next number from
    // streams.size().
    for (std::size_t i = 1; i < kids.size(); ++i) {
        const Chunk& k = kids[i];
        std::uint32_t type = 0;
        if (k.id == kList && ListType(k, type) && type == FourCCOf("strl")) {
            if (haveOpenDml_)
                Error(k.header, "strl after odml");
            ReadStreamList(k);
        } else if (k.id == kList && type == FourCCOf("odml")) {
            std::vector<Chunk> odml;
            Children(k.payload + 4, k.payload + k.size, odml);
            // dmlh must hold at least 4 bytes for the total frame count read from its start.
            if (odml.size() != 1 || odml[0].id != kDmlh || odml[0].size < 4) {
                Error(k.header, "odml does not hold exactly one dmlh");
                continue;
            }
            haveOpenDml_ = true;
            report_.openDmlTotalFrames = U32(odml[0].payload);
        } else if (k.id != kJunk) {
            Error(k.header, "unexpected chunk '%s' in hdrl", Text(k.id).c_str());
        }
    }
    if (!haveOpenDml_)
        Error(hdrl.header, "no odml/dmlh");
    if (report_.streams.size() != m.streams)
        Error(a, "avih says %u streams, hdrl has %u", m.streams, unsigned(report_.streams.size()));
}

// Placeholders are pushed first so the super index vectors stay aligned with report_.streams. A
// rejected strl still pushes a default stream, so later stream numbers do not shift.
void Reader::ReadStreamList(const Chunk& strl) {
    std::vector<Chunk> kids;
    Children(strl.payload + 4, strl.payload + strl.size, kids);
    const unsigned index = static_cast<unsigned>(report_.streams.size());
    AviStream s;
    superIndexPayload_.push_back(0);
    superIndexSize_.push_back(0);
    if (kids.size() < 3 || kids[0].id != kStrh || kids[0].size != 56 || kids[1].id != kStrf ||
        kids[2].id != kIndx) {
        Error(strl.header, "stream %u: strl is not strh(56), strf, indx", index);
        report_.streams.push_back(s);
        return;
    }
    // strh fields are read at offsets 0, 4, 20, 24, 32, 36 and 44, and the four signed 16-bit
    // frame edges start at 48.
    const std::uint64_t h = kids[0].payload;
    s.type = U32(h);
    s.handler = U32(h + 4);
    s.scale = U32(h + 20);
    s.rate = U32(h + 24);
    s.length = U32(h + 32);
    s.suggestedBufferSize = U32(h + 36);
    s.sampleSize = U32(h + 44);
    for (int i = 0; i < 4; ++i)
        s.frame[i] = static_cast<std::int16_t>(U16(h + 48 + 2 * i));
    s.format.assign(f_.begin() + static_cast<std::ptrdiff_t>(kids[1].payload),
                    f_.begin() + static_cast<std::ptrdiff_t>(kids[1].payload + kids[1].size));
    // Data chunk ids are the two-digit stream number plus "dc" for video or "wb" for audio, so
    // audio stream 1 expects "01wb". Other stream types get no chunkId, so ReadMovie matches none
    // of their chunks.
    const char* suffix = s.type == kVids ? "dc" : s.type == kAuds ? "wb" : nullptr;
    if (suffix == nullptr)
        Error(h, "stream %u has type '%s'", index, Text(s.type).c_str());
    else
        s.chunkId = MakeFourCC(static_cast<char>('0' + index / 10),
                               static_cast<char>('0' + index % 10), suffix[0], suffix[1]);
    if (s.scale == 0 || s.rate == 0)
        Error(h, "stream %u has scale %u rate %u", index, s.scale, s.rate);
    if (s.type == kVids) {
        // biSize, at offset 0, must be 40, and biCompression, at offset 16, must equal the strh
        // handler.
        if (s.format.size() < 40 || U32(kids[1].payload) != 40)
            Error(kids[1].header, "video strf is not a 40-byte BITMAPINFOHEADER");
        else if (s.handler != U32(kids[1].payload + 16))
            Error(h, "video handler '%s' is not biCompression", Text(s.handler).c_str());
        if (s.sampleSize != 0)
            Error(h, "video sample size %u", s.sampleSize);
    } else if (s.type == kAuds) {
        // cbSize, at offset 16, must equal the bytes after the 18-byte base, so a 20-byte strf
        // needs cbSize 2. Scale and sample size must equal nBlockAlign (offset 12), and rate must
        // equal nAvgBytesPerSec (offset 8).
        if (s.format.size() < 18 || U16(kids[1].payload + 16) != s.format.size() - 18) {
            Error(kids[1].header, "audio strf is not a WAVEFORMATEX with matching cbSize");
        } else {
            const std::uint32_t avgBytes = U32(kids[1].payload + 8);
            const std::uint16_t align = U16(kids[1].payload + 12);
            if (s.scale != align || s.rate != avgBytes || s.sampleSize != align)
                Error(h, "audio scale/rate/sample size %u/%u/%u against block %u, %u bytes/s",
                      s.scale, s.rate, s.sampleSize, align, avgBytes);
        }
    }
    const Chunk& ix = kids[2];
    // The indx is a 24-byte header followed by 16-byte entries, so a 536-byte indx holds 32
    // entries. Only well-sized ones are recorded; the others keep 0 and CheckSuperIndexes skips
    // them.
    if (ix.size < 24 || (ix.size - 24) % 16 != 0) {
        Error(ix.header, "indx of %u bytes", ix.size);
    } else {
        superIndexPayload_.back() = ix.payload;
        superIndexSize_.back() = ix.size;
        s.superIndexCapacity = (ix.size - 24) / 16;
    }
    for (std::size_t i = 3; i < kids.size(); ++i)
        if (kids[i].id != kJunk)
            Error(kids[i].header, "unexpected chunk '%s' in strl", Text(kids[i].id).c_str());
    report_.streams.push_back(std::move(s));
}

// Chunks whose id starts with "ix" are treated as standard indexes. Every other chunk must start
// with two digits naming a known stream and must equal that stream's chunkId exactly.
void Reader::ReadMovie(const Chunk& movi, std::uint32_t riff) {
    std::vector<Chunk> kids;
    Children(movi.payload + 4, movi.payload + movi.size, kids);
    std::vector<Chunk> indexes;
    for (const Chunk& k : kids) {
        const auto b = [&](int i) { return static_cast<char>((k.id >> (8 * i)) & 0xFF); };
        if (b(0) == 'i' && b(1) == 'x') {
            indexes.push_back(k);
            continue;
        }
        unsigned stream = 0;
        bool matched = false;
        if (b(0) >= '0' && b(0) <= '9' && b(1) >= '0' && b(1) <= '9') {
            stream = static_cast<unsigned>((b(0) - '0') * 10 + (b(1) - '0'));
            matched = stream < report_.streams.size() && k.id == report_.streams[stream].chunkId;
        }
        if (!matched) {
            Error(k.header, "chunk '%s' in the movie list belongs to no stream",
                  Text(k.id).c_str());
            continue;
        }
        AviStream& s = report_.streams[stream];
        // Packets are appended in file order, and the DataChunk keeps the packet's position so
        // index readers can reach it.
        data_[k.header] = DataChunk{k, stream, riff, s.packets.size()};
        s.packets.push_back(AviPacket{k.payload, k.size, false, riff});
    }
    // Indexes come last so every chunk they point at is known.
    for (const Chunk& ix : indexes)
        ReadStdIndex(ix, riff);
}

// The stream comes from the third and fourth characters, so "ix01" is stream 1. digit turns a
// non-digit into a value outside 0..9, and that is checked before the stream number is used.
void Reader::ReadStdIndex(const Chunk& ix, std::uint32_t riff) {
    const auto digit = [&](int i) { return static_cast<int>((ix.id >> (8 * i)) & 0xFF) - '0'; };
    const int stream = digit(2) * 10 + digit(3);
    if (digit(2) < 0 || digit(2) > 9 || digit(3) < 0 || digit(3) > 9 ||
        stream >= static_cast<int>(report_.streams.size())) {
        Error(ix.header, "index '%s' names no stream", Text(ix.id).c_str());
        return;
    }
    const AviStream& s = report_.streams[static_cast<unsigned>(stream)];
    if (ix.size < 24) {
        Error(ix.header, "standard index of %u bytes", ix.size);
        return;
    }
    const std::uint64_t p = ix.payload;
    const std::uint32_t inUse = U32(p + 4);
    // Expected header: 2 longs per entry, subtype 0 and index type 1.
    if (U16(p) != 2 || f_[p + 2] != 0 || f_[p + 3] != 1)
        Error(p, "standard index header %u/%u/%u", U16(p), f_[p + 2], f_[p + 3]);
    if (U32(p + 8) != s.chunkId)
        Error(p, "standard index for '%s' in '%s'", Text(U32(p + 8)).c_str(), Text(ix.id).c_str());
    if (inUse != (ix.size - 24) / 8 || (ix.size - 24) % 8 != 0) {
        Error(p, "standard index holds %u entries in %u bytes", inUse, ix.size);
        // The early return leaves this index out of stdIx_, so the super index count for its
        // stream is reported as well.
        return;
    }
    // Entry offsets are relative to this 64-bit base and point at chunk payloads, so the header is
    // 8 bytes earlier. For example, base 1000 and offset 208 give header 1200.
    const std::uint64_t base = U64(p + 12);
    if (U32(p + 20) != 0)
        Error(p, "standard index reserved word set");
    std::uint64_t duration = 0;
    std::uint64_t previous = 0;
    for (std::uint32_t i = 0; i < inUse; ++i) {
        const std::uint64_t e = p + 24 + std::uint64_t{i} * 8;
        const std::uint32_t offset = U32(e);
        const std::uint32_t size = U32(e + 4) & ~kNonKeyBit;
        const bool key = (U32(e + 4) & kNonKeyBit) == 0;
        // base + offset cannot overflow meaningfully: both come from a file under 512 MiB,
        // but a hostile base is checked by subtraction anyway.
        if (offset < 8 || base > f_.size() || offset > f_.size() - base) {
            Error(e, "entry %u points outside the file", i);
            continue;
        }
        const std::uint64_t header = base + offset - 8;
        auto it = data_.find(header);
        // An entry must land on a chunk of the same stream within the RIFF that holds the index.
        if (it == data_.end() || it->second.stream != static_cast<unsigned>(stream) ||
            it->second.riff != riff) {
            Error(e, "entry %u of '%s' lands on no chunk of its stream in this RIFF", i,
                  Text(ix.id).c_str());
            continue;
        }
        DataChunk& d = it->second;
        if (d.chunk.size != size)
            Error(e, "entry %u size %u, chunk has %u", i, size, d.chunk.size);
        if (d.inStdIndex)
            Error(e, "entry %u lists a chunk twice", i);
        // Entries must rise strictly in file position. previous moves only for entries that
        // matched a chunk.
        if (i > 0 && header <= previous)
            Error(e, "entry %u out of file order", i);
        previous = header;
        d.inStdIndex = true;
        report_.streams[static_cast<unsigned>(stream)].packets[d.packet].key = key;
        // Video adds one per entry. Audio adds bytes, so three 4096-byte entries with sample size
        // 4 give 12288 / 4 = 3072.
        duration += s.type == kAuds ? size : 1;
    }
    if (s.type == kAuds && s.sampleSize != 0)
        duration /= s.sampleSize;
    stdIx_[ix.header] = StdIndexChunk{ix, static_cast<unsigned>(stream), inUse, duration};
}

// Each 16-byte entry holds id, flags, offset from the movi type word, and size. Only chunks of the
// first RIFF can match.
void Reader::ReadLegacyIndex(const Chunk& idx1, std::uint64_t moviType) {
    if (idx1.size % 16 != 0) {
        Error(idx1.header, "idx1 of %u bytes", idx1.size);
        return;
    }
    std::uint64_t previous = 0;
    for (std::uint64_t e = idx1.payload; e < idx1.payload + idx1.size; e += 16) {
        const std::uint32_t id = U32(e);
        const std::uint32_t flags = U32(e + 4);
        const std::uint32_t offset = U32(e + 8);
        const std::uint32_t size = U32(e + 12);
        auto it = data_.find(moviType + offset);
        if (it == data_.end() || it->second.riff != 0 || it->second.chunk.id != id) {
            Error(e, "idx1 entry '%s' at movi+%u lands on no such chunk", Text(id).c_str(), offset);
            continue;
        }
        DataChunk& d = it->second;
        if (d.chunk.size != size)
            Error(e, "idx1 entry size %u, chunk has %u", size, d.chunk.size);
        // previous starts at 0, and real positions are always larger, so the first entry passes
        // the order check.
        if (d.inLegacyIndex || moviType + offset <= previous)
            Error(e, "idx1 entry repeated or out of order");
        previous = moviType + offset;
        d.inLegacyIndex = true;
        const AviStream& s = report_.streams[d.stream];
        const bool key = (flags & kKeyFrame) != 0;
        if (s.type == kAuds && !key)
            Error(e, "audio chunk without the key flag in idx1");
        // Standard indexes are read first (they sit inside movi), so the flags can be compared.
        if (d.inStdIndex && s.packets[d.packet].key != key)
            Error(e, "idx1 and the standard index disagree on the key flag");
    }
}

// Expected super index header: 4 longs per entry, subtype 0, type 0, and reserved words at 12, 16
// and 20. Entries are 16 bytes: a 64-bit offset, then size and duration.
void Reader::CheckSuperIndexes() {
    for (unsigned si = 0; si < report_.streams.size(); ++si) {
        AviStream& s = report_.streams[si];
        const std::uint64_t p = superIndexPayload_[si];
        if (p == 0)
            continue;
        if (U16(p) != 4 || f_[p + 2] != 0 || f_[p + 3] != 0)
            Error(p, "super index header %u/%u/%u", U16(p), f_[p + 2], f_[p + 3]);
        s.superIndexInUse = U32(p + 4);
        if (U32(p + 8) != s.chunkId)
            Error(p, "super index of stream %u names '%s'", si, Text(U32(p + 8)).c_str());
        if (U32(p + 12) != 0 || U32(p + 16) != 0 || U32(p + 20) != 0)
            Error(p, "super index of stream %u has reserved words set", si);
        if (s.superIndexInUse > s.superIndexCapacity) {
            Error(p, "super index uses %u of %u entries", s.superIndexInUse, s.superIndexCapacity);
            continue;
        }
        // stdIx_ is keyed by position, so mine is in file order, and entry i is compared with the
        // stream's i-th standard index.
        std::vector<const StdIndexChunk*> mine;
        for (const auto& [pos, ix] : stdIx_)
            if (ix.stream == si)
                mine.push_back(&ix);
        if (mine.size() != s.superIndexInUse)
            Error(p, "stream %u: super index lists %u of %u standard indexes", si,
                  s.superIndexInUse, unsigned(mine.size()));
        for (std::uint32_t i = 0; i < s.superIndexCapacity; ++i) {
            const std::uint64_t e = p + 24 + std::uint64_t{i} * 16;
            const std::uint64_t offset = U64(e);
            const std::uint32_t size = U32(e + 8);
            const std::uint32_t duration = U32(e + 12);
            if (i >= s.superIndexInUse) {
                if (offset != 0 || size != 0 || duration != 0)
                    Error(e, "unused super index entry %u is not zero", i);
                continue;
            }
            // The count mismatch was reported above, so entries without a matching index are
            // skipped.
            if (i >= mine.size())
                continue;
            const StdIndexChunk& ix = *mine[i];
            // An entry points at the index's chunk header, and its size includes that 8-byte
            // header, so a 1024-byte index payload needs size 1032.
            if (offset != ix.chunk.header)
                Error(e, "super index entry %u points at %llu, standard index is at %llu", i,
                      static_cast<unsigned long long>(offset),
                      static_cast<unsigned long long>(ix.chunk.header));
            else if (size != ix.chunk.size + 8)
                Error(e, "super index entry %u size %u, standard index has %u", i, size,
                      ix.chunk.size + 8);
            if (duration != ix.duration)
                Error(e, "super index entry %u duration %u, index covers %llu", i, duration,
                      static_cast<unsigned long long>(ix.duration));
        }
    }
}

// Runs after every list and index has been read, because it compares header fields with the
// packets and key flags they produced.
void Reader::CheckHeaders() {
    const AviMainHeader& m = report_.main;
    if ((m.flags & (kHasIndex | kIsInterleaved)) != (kHasIndex | kIsInterleaved))
        Error(0, "avih flags 0x%x lack HASINDEX|ISINTERLEAVED", m.flags);
    std::uint32_t largest = 0;
    const AviStream* video = nullptr;
    for (unsigned i = 0; i < report_.streams.size(); ++i) {
        const AviStream& s = report_.streams[i];
        std::uint64_t bytes = 0;
        std::uint32_t biggest = 0;
        for (const AviPacket& p : s.packets) {
            bytes += p.size;
            biggest = std::max(biggest, p.size);
        }
        largest = std::max(largest, biggest);
        // Each stream's suggested buffer must hold its largest chunk, and the avih one must hold
        // the largest chunk of any stream.
        if (s.suggestedBufferSize < biggest)
            Error(0, "stream %u suggests %u bytes, largest chunk %u", i, s.suggestedBufferSize,
                  biggest);
        if (s.type == kVids) {
            if (video == nullptr)
                video = &s;
            // A video length counts chunks across all RIFFs. Below, avih total frames counts only
            // the first RIFF and dmlh counts the whole file.
            if (s.length != s.packets.size())
                Error(0, "video stream %u length %u, %u frames", i, s.length,
                      unsigned(s.packets.size()));
        } else if (s.type == kAuds && s.sampleSize != 0) {
            // An audio length is in blocks: 8192 bytes with sample size 4 must give length 2048.
            if (s.length != bytes / s.sampleSize)
                Error(0, "audio stream %u length %u, %llu bytes / %u", i, s.length,
                      static_cast<unsigned long long>(bytes), s.sampleSize);
            for (const AviPacket& p : s.packets)
                if (!p.key)
                    Error(p.payloadPosition, "audio chunk marked non-key");
        }
    }
    if (m.suggestedBufferSize < largest)
        Error(0, "avih suggests %u bytes, largest chunk %u", m.suggestedBufferSize, largest);
    // Only the first video stream is compared with avih.
    if (video != nullptr) {
        std::uint32_t first = 0;
        for (const AviPacket& p : video->packets)
            first += p.riff == 0 ? 1 : 0;
        if (m.totalFrames != first)
            Error(0, "avih total frames %u, first RIFF has %u", m.totalFrames, first);
        if (report_.openDmlTotalFrames != video->packets.size())
            Error(0, "dmlh total frames %u, file has %u", report_.openDmlTotalFrames,
                  unsigned(video->packets.size()));
        if (video->format.size() >= 40) {
            const std::uint8_t* b = video->format.data();
            const auto w = static_cast<std::int32_t>(ReadLE32(b + 4));
            const auto h = static_cast<std::int32_t>(ReadLE32(b + 8));
            // A negative height marks a top-down bitmap, so its absolute value is compared; -480
            // gives 480.
            const std::uint32_t absH =
                h < 0 ? 0u - static_cast<std::uint32_t>(h) : static_cast<std::uint32_t>(h);
            if (m.width != static_cast<std::uint32_t>(w) || m.height != absH)
                Error(0, "avih frame %ux%u, strf %dx%d", m.width, m.height, w, h);
            if (video->frame[2] != w || video->frame[3] != static_cast<std::int32_t>(absH))
                Error(0, "rcFrame %dx%d, strf %dx%d", video->frame[2], video->frame[3], w, h);
        }
        // A zero rate was reported with the stream header; there is nothing to compare.
        const double expectedUs = video->rate != 0 ? 1e6 * video->scale / video->rate : 0.0;
        // A difference of up to 1 microsecond is accepted. Scale 1 and rate 25 expect 40000, so
        // 39999 through 40001 pass.
        if (video->rate != 0 &&
            (m.microSecPerFrame + 1 < expectedUs || m.microSecPerFrame > expectedUs + 1))
            Error(0, "avih %u us per frame, rate gives %.1f", m.microSecPerFrame, expectedUs);
    }
}

}  // namespace

// One line per error, each ending in a newline. The result is empty when nothing was found.
std::string AviReport::ErrorText() const {
    std::string text;
    for (const auto& e : errors)
        text += e + "\n";
    return text;
}

AviReport ReadAviStrict(const std::vector<std::uint8_t>& file) {
    return Reader(file).Run();
}

// Every failure returns an empty vector, so an empty file cannot be told apart from an unreadable
// or oversized one. ReadAviStrict(path) reports all of these with one message.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    // The size is checked before the buffer is allocated, so a file above the limit is never
    // loaded.
    if (size > kStrictReaderMaxFile)
        return {};
    std::vector<std::uint8_t> bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in)
        return {};
    return bytes;
}

AviReport ReadAviStrict(const std::string& path) {
    const std::vector<std::uint8_t> file = ReadWholeFile(path);
    if (file.empty()) {
        AviReport report;
        report.errors.push_back(path + ": cannot be read (missing, empty or above the limit)");
        return report;
    }
    return ReadAviStrict(file);
}

}  // namespace riffcheck
