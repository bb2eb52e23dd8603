// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/dshow/MediaFormats.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"
#include "support/graph/TestSource.h"

namespace {

// A default-constructed type has no major type and no format block, so it counts as partially
// specified and not valid; its sample settings start as fixed-size, one byte.
TEST(CMediaType, DefaultsToFixedSizeSamplesOfOneByte) {
    CMediaType mt;
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_FALSE(mt.IsTemporalCompressed());
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
    EXPECT_TRUE(mt.IsPartiallySpecified());
    EXPECT_FALSE(mt.IsValid());

    // The two size settings follow each other: variable size reports a sample size of zero, and
    // setting 6400 makes the type fixed-size again.
    mt.SetVariableSize();
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 0u);
    mt.SetSampleSize(6400);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 6400u);
}

// A copy must allocate its own format block, with equal bytes at a different address, so editing
// one copy cannot reach the other.
TEST(CMediaType, CopiesOwnTheirFormatBlock) {
    CMediaType original = MakePcmType(48000, 2, 16);
    CMediaType copy = original;
    ASSERT_NE(copy.Format(), nullptr);
    EXPECT_NE(copy.Format(), original.Format());
    EXPECT_TRUE(copy == original);

    // Changing the copy leaves the original alone.
    reinterpret_cast<WAVEFORMATEX*>(copy.Format())->nChannels = 1;
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(original.Format())->nChannels, 2);

    // CopyMediaType gives a plain AM_MEDIA_TYPE its own copy of the format bytes, and
    // FreeMediaType then clears both the pointer and the length.
    AM_MEDIA_TYPE plain{};
    ASSERT_EQ(CopyMediaType(&plain, &original), S_OK);
    EXPECT_NE(plain.pbFormat, original.pbFormat);
    EXPECT_EQ(std::memcmp(plain.pbFormat, original.pbFormat, sizeof(WAVEFORMATEX)), 0);
    FreeMediaType(plain);
    EXPECT_EQ(plain.pbFormat, nullptr);
    EXPECT_EQ(plain.cbFormat, 0u);

    AM_MEDIA_TYPE* heap = CreateMediaType(&original);
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(CMediaType(*heap) == original);
    DeleteMediaType(heap);
}

TEST(CMediaType, FormatBufferCanGrowKeepingItsBytes) {
    CMediaType mt;
    // Growing the block from 4 to 8 bytes keeps "abcd" at the front and leaves the four new bytes
    // zero, as the eight-byte memcmp checks.
    BYTE* block = mt.AllocFormatBuffer(4);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcd", 4);
    BYTE* grown = mt.ReallocFormatBuffer(8);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mt.FormatLength(), 8u);
    EXPECT_EQ(std::memcmp(grown, "abcd\0\0\0\0", 8), 0);
    mt.ResetFormatBuffer();
    EXPECT_EQ(mt.Format(), nullptr);
}

// MatchesPartial compares only the fields the partial type sets: the major type alone matches, and
// adding the PCM subtype makes it differ.
TEST(CMediaType, PartialTypesMatchOnTheirSetFields) {
    const CMediaType video = MakeVideoInfoType(MakeFourCC('V', 'Q', 'R', 'Z'), 8, 8);
    CMediaType partial;
    partial.SetType(&MEDIATYPE_Video);
    EXPECT_TRUE(video.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_PCM);
    EXPECT_FALSE(video.MatchesPartial(&partial));
}

TEST(MediaGuids, FourCCSubtypesFollowTheBaseGuid) {
    const DWORD vqrz = MakeFourCC('V', 'Q', 'R', 'Z');
    // The first character lands in the lowest byte, 'V' being 0x56 and 'Z' 0x5A.
    EXPECT_EQ(vqrz, 0x5A525156u);
    const FOURCCMap map(vqrz);
    EXPECT_EQ(map.GetFOURCC(), vqrz);
    EXPECT_TRUE(IsFourCCSubtype(map));
    EXPECT_FALSE(IsFourCCSubtype(FORMAT_VideoInfo));
    // The media major types are FourCC subtypes of 'vids' and 'auds' and PCM is tag 1.
    const auto video = GuidToBytes(MEDIATYPE_Video);
    const std::uint8_t videoBytes[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    EXPECT_EQ(std::memcmp(video.data(), videoBytes, 16), 0);
    EXPECT_EQ(MEDIATYPE_Audio.Data1, MakeFourCC('a', 'u', 'd', 's'));
    EXPECT_EQ(MEDIASUBTYPE_PCM.Data1, 1u);
}

TEST(MediaFormats, LayoutsMatchThePlatformBytes) {
    // Each offset is the sum of the fields ahead of it, e.g. two 16-byte RECTs and two DWORDs give
    // 16+16+4+4 = 40 in VIDEOINFOHEADER, and 2+2+4+4+2+2 = 16 in WAVEFORMATEX.
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
    // Both start right after the 40-byte bitmap header that begins at 48.
    EXPECT_EQ(offsetof(VIDEOINFO, bmiColors), 88u);
    EXPECT_EQ(offsetof(VIDEOINFO, TrueColorInfo), 88u);
    EXPECT_EQ(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags), 48u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
    EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biCompression), 16u);
}

TEST(MediaFormats, BitmapHeaderIsFoundInBothVideoFormats) {
    const DWORD vqrz = MakeFourCC('V', 'Q', 'R', 'Z');
    const CMediaType v1 = MakeVideoInfoType(vqrz, 64, 48);
    const CMediaType v2 = MakeVideoInfo2Type(vqrz, 64, 48);
    for (const CMediaType* mt : {&v1, &v2}) {
        const BITMAPINFOHEADER* header = BitmapHeaderOf(*mt);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->biWidth, 64);
        // 64 by 48 pixels at 4 bytes a pixel is 12288 bytes.
        EXPECT_EQ(header->biSizeImage, 64u * 48u * 4u);
    }
    // One byte short of a whole VIDEOINFOHEADER2 is too small to hold the bitmap header, so the
    // lookup gives null, as it does for an audio format.
    CMediaType truncated = v2;
    truncated.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER2) - 1);
    EXPECT_EQ(BitmapHeaderOf(truncated), nullptr);
    EXPECT_EQ(BitmapHeaderOf(MakePcmType(48000, 2, 16)), nullptr);
}

}  // namespace
