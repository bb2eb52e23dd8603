// SPDX-License-Identifier: Apache-2.0
// The atom types and codes of the movies the multiplexer writes.
#pragma once

#include "platform/mux/quicktime/AtomType.h"

namespace atom {

// Start writes this first, with the `qt  ` brand as the major brand and as the one compatible
// brand.
constexpr AtomType kFileType = MakeAtomType("ftyp");
constexpr AtomType kQuickTimeBrand = MakeAtomType("qt  ");
// Opened with BeginExtensible, so that it can pass 4 GiB.
constexpr AtomType kMediaData = MakeAtomType("mdat");
constexpr AtomType kWide = MakeAtomType("wide");  // room for mdat's 64-bit size
constexpr AtomType kMovie = MakeAtomType("moov");
constexpr AtomType kMovieHeader = MakeAtomType("mvhd");
constexpr AtomType kTrack = MakeAtomType("trak");
constexpr AtomType kTrackHeader = MakeAtomType("tkhd");
constexpr AtomType kMedia = MakeAtomType("mdia");
constexpr AtomType kMediaHeader = MakeAtomType("mdhd");
constexpr AtomType kHandler = MakeAtomType("hdlr");
constexpr AtomType kMediaInformation = MakeAtomType("minf");
constexpr AtomType kVideoMediaHeader = MakeAtomType("vmhd");
constexpr AtomType kSoundMediaHeader = MakeAtomType("smhd");
constexpr AtomType kDataInformation = MakeAtomType("dinf");
constexpr AtomType kDataReference = MakeAtomType("dref");
// The sample description and the timing, sync, chunk, size and offset tables are nested inside
// this atom.
constexpr AtomType kSampleTable = MakeAtomType("stbl");
constexpr AtomType kSampleDescription = MakeAtomType("stsd");
// Written inside the sound sample description, holding the mono or stereo layout tag.
constexpr AtomType kChannelLayout = MakeAtomType("chan");
constexpr AtomType kTimeToSample = MakeAtomType("stts");
constexpr AtomType kSyncSample = MakeAtomType("stss");
constexpr AtomType kSampleToChunk = MakeAtomType("stsc");
constexpr AtomType kSampleSize = MakeAtomType("stsz");
// The 32-bit and 64-bit forms of the chunk offset table.
constexpr AtomType kChunkOffset = MakeAtomType("stco");
constexpr AtomType kChunkOffset64 = MakeAtomType("co64");

// Handler component types and subtypes.
constexpr AtomType kMediaHandler = MakeAtomType("mhlr");
// With subtype `url `, marks the data handler of each track's media information.
constexpr AtomType kDataHandler = MakeAtomType("dhlr");
// These subtypes tell the video track's media handler from the sound track's.
constexpr AtomType kVideoMedia = MakeAtomType("vide");
constexpr AtomType kSoundMedia = MakeAtomType("soun");
constexpr AtomType kUrlData = MakeAtomType("url ");  // data reference: media in this file

constexpr AtomType kLittleEndianPcm = MakeAtomType("sowt");  // 16-bit PCM, low byte first

}  // namespace atom
