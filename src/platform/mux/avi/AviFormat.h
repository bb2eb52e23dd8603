// SPDX-License-Identifier: Apache-2.0
// Codes, flags and fixed sizes of the AVI and OpenDML structures the multiplexer writes.
#pragma once

#include <cstdint>

#include "platform/mux/riff/RiffFourCC.h"

namespace avi {

constexpr FourCC kFormAvi = FourCCOf("AVI ");
constexpr FourCC kFormAviExtended = FourCCOf("AVIX");
constexpr FourCC kListHeader = FourCCOf("hdrl");
constexpr FourCC kListStream = FourCCOf("strl");
constexpr FourCC kListOpenDml = FourCCOf("odml");
constexpr FourCC kListMovie = FourCCOf("movi");
constexpr FourCC kMainHeader = FourCCOf("avih");
constexpr FourCC kStreamHeader = FourCCOf("strh");
constexpr FourCC kStreamFormat = FourCCOf("strf");
constexpr FourCC kSuperIndex = FourCCOf("indx");
constexpr FourCC kOpenDmlHeader = FourCCOf("dmlh");
constexpr FourCC kLegacyIndex = FourCCOf("idx1");
constexpr FourCC kStreamVideo = FourCCOf("vids");
constexpr FourCC kStreamAudio = FourCCOf("auds");

// avih flags.
constexpr std::uint32_t AVIF_HASINDEX = 0x00000010;
constexpr std::uint32_t AVIF_ISINTERLEAVED = 0x00000100;
constexpr std::uint32_t AVIF_TRUSTCKTYPE = 0x00000800;

// idx1 entry flag.
constexpr std::uint32_t AVIIF_KEYFRAME = 0x00000010;

// OpenDML index types; bit 31 of a standard index entry's size marks a non-key frame.
constexpr std::uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr std::uint8_t AVI_INDEX_OF_CHUNKS = 0x01;
constexpr std::uint32_t kStdIndexNonKeyBit = 0x80000000u;

constexpr std::uint32_t kMainHeaderSize = 56;
constexpr std::uint32_t kStreamHeaderSize = 56;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kWaveFormatExSize = 18;
constexpr std::uint32_t kOpenDmlHeaderSize = 248;  // dwTotalFrames and 61 reserved words
constexpr std::uint32_t kIndexHeaderSize = 24;     // shared by indx and ix##
constexpr std::uint32_t kSuperIndexEntrySize = 16;
constexpr std::uint32_t kStdIndexEntrySize = 8;
constexpr std::uint32_t kLegacyIndexEntrySize = 16;

// "00dc", "01wb", "ix00": two decimal digits of the stream number and a two-letter suffix.
constexpr FourCC StreamChunkId(unsigned stream, char c, char d) {
    return MakeFourCC(static_cast<char>('0' + (stream / 10) % 10),
                      static_cast<char>('0' + stream % 10), c, d);
}
constexpr FourCC StdIndexId(unsigned stream) {
    return MakeFourCC('i', 'x', static_cast<char>('0' + (stream / 10) % 10),
                      static_cast<char>('0' + stream % 10));
}

}  // namespace avi
