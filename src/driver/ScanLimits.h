// SPDX-License-Identifier: Apache-2.0
// Every bound the run driver keeps on what an input can make it read, remember or allocate,
// each with the reason for where it stands. The largest payload a chunk may have is the
// output's (graph/OutputLimits.h): the scan takes no chunk the output could not carry.
#pragma once

#include <cstddef>
#include <cstdint>

// The scan

// The window size: every window read asks for this many bytes.
constexpr std::int32_t kWindowSize = 4096;
// Room kept after a key frame's payload for the metadata block the stamp may insert.
constexpr std::int64_t kKeyFrameMargin = 1024;
// Nested lists open at most this deep where a chunk's data ends: "RIFF AVIX", "LIST movi",
// "LIST rec ".
constexpr int kMaxListsOpening = 4;
// What a pass met besides the chunks it took is listed up to this many entries a list; the
// rest are only counted, so memory stays bounded whatever the file.
constexpr std::size_t kMaxListedFindings = 1000;

// Sizes judged

// A chunk cut off by the end of the file is still handed on at its declared size, the
// missing tail zero-filled: a recorder stopped in the middle of a frame or a sound block.
// A size that reaches further past the end is no cut-off tail but a damaged size field;
// taking it would fill the output with up to 256 MiB of zeros.
constexpr std::uint64_t kMissingTailLimit = std::uint64_t{16} << 20;
// Looks remembered across the passes: a clean file makes a few dozen; past the bound a file
// full of damaged sizes is looked into again in each pass, as cheaply as the first time.
constexpr std::size_t kMaxRememberedLooks = 1u << 16;
// The chain of chunks is searched in blocks of at most this many bytes: large enough that the
// file layer reads a long stretch straight in, past its read-ahead. Shorter reads come from
// the read-ahead the scan holds.
constexpr std::size_t kChainSearchBlockBytes = 128 * 1024;
// A look's first read: a few chunk headers, since a chain most often starts right where a look
// begins (behind a stray byte or two); the reads double from there.
constexpr std::size_t kChainSearchFirstBytes = 64;

// Indexes

// The walk to the file's index reads one header per chunk it passes: a damaged size can only
// send it on for so long. A 1 TiB OpenDML capture has about a thousand RIFF parts.
constexpr int kMaxRiffParts = 4096;
constexpr int kMaxChunksPerPart = 256;
// Where a movi list is looked for when the RIFF header is gone: headers and the JUNK that
// aligns movi take a few kilobytes.
constexpr std::size_t kMoviSearchBytes = 256 * 1024;
// An index's entries are read in blocks of whole entries.
constexpr std::size_t kIndexReadBytes = 4096;
// Indexes the run keeps: an OpenDML capture has one or two per RIFF part; each holds at most
// one cursor of kCursorEntries, so the memory stays under a megabyte whatever the file.
constexpr std::size_t kMaxKnownIndexes = 1024;
// Entries read at once as a pass goes through an index: its memory, not its size.
constexpr std::size_t kCursorEntries = 64;
// Entries, spread over the whole index, that must agree with the file before it is believed.
constexpr std::uint64_t kSampledEntries = 64;
// Damaged headers in a row an index vouches for, each through the next.
constexpr int kMaxDamagedInARow = 8;
// The movi lists whose "movi" an idx1's offsets may count from: one per RIFF part that holds
// an idx1 is all a file needs; each is one more way to judge the index.
constexpr std::size_t kMaxMoviTypes = 16;
