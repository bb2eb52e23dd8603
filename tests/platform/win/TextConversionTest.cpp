// SPDX-License-Identifier: Apache-2.0
// Narrow (UTF-8) to wide (UTF-16) conversion and back.
#include "platform/win/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/WinError.h"

namespace {

// One conversion row. expected holds the result with its terminator because the calls pass length
// -1, which counts and writes the terminator. In the invalid rows, each byte outside a valid UTF-8
// sequence becomes the unit 0xDC00 plus that byte (0xE9 becomes 0xDCE9), while valid sequences
// around it decode normally.
struct ToWideCase {
    const char* name;
    std::string bytes;
    std::u16string expected;  // including the terminator
    bool valid;               // UTF-8 throughout; otherwise MB_ERR_INVALID_CHARS refuses it
};

class ToWideTest : public testing::TestWithParam<ToWideCase> {};

TEST_P(ToWideTest, ConvertsLosslessly) {
    const ToWideCase& c = GetParam();
    WCHAR buffer[32];
    // A null buffer with size 0 only asks for the size, which must equal what the real call then
    // writes.
    const int needed = MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, nullptr, 0);
    const int written = MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, buffer, 32);
    EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(written)), c.expected);

    // And back again, byte for byte: a name that is not UTF-8 must still name its file.
    char narrow[64];
    // Converting back with CP_UTF8 and the written count, terminator included, must give exactly
    // the bytes plus the terminator. So each 0xDCxx unit turns back into the byte it came from.
    const int back = WideCharToMultiByte(CP_UTF8, 0, buffer, written, narrow, 64, nullptr, nullptr);
    ASSERT_EQ(back, static_cast<int>(c.bytes.size() + 1));
    EXPECT_EQ(std::string(narrow), c.bytes);

    // The strict forms refuse what is not UTF-8.
    SetLastError(ERROR_SUCCESS);
    // The same input is converted again with MB_ERR_INVALID_CHARS. Valid rows give the same count;
    // invalid ones fail.
    const int strict =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.bytes.c_str(), -1, buffer, 32);
    // The strict reverse starts from expected rather than buffer, so it does not depend on the
    // strict pass above. In invalid rows its 0xDCxx units are refused.
    const int strictBack =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.expected.data(),
                            static_cast<int>(c.expected.size()), narrow, 64, nullptr, nullptr);
    if (c.valid) {
        EXPECT_EQ(strict, static_cast<int>(c.expected.size()));
        EXPECT_EQ(strictBack, static_cast<int>(c.bytes.size() + 1));
    } else {
        // Both strict calls must fail. The checked error is the one left by the later call,
        // WideCharToMultiByte.
        EXPECT_EQ(strict, 0);
        EXPECT_EQ(strictBack, 0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

// A four-byte sequence becomes a surrogate pair, 3 units with the terminator. Overlong forms,
// encoded surrogates, values above the Unicode range and sequences cut short are never decoded;
// each of their bytes becomes its own escape unit. In ValidAfterInvalid only the lone first byte
// is escaped, and the two-byte sequence after it decodes to one unit.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToWideTest,
    testing::Values(ToWideCase{.name = "Ascii",
                               .bytes = "clip.avi",
                               .expected = std::u16string(u"clip.avi\0", 9),
                               .valid = true},
                    ToWideCase{.name = "Empty",
                               .bytes = "",
                               .expected = std::u16string(1, u'\0'),
                               .valid = true},
                    ToWideCase{.name = "TwoByte",
                               .bytes = "t\xc3\xa4st",
                               .expected = std::u16string(u"t\u00e4st\0", 5),
                               .valid = true},
                    ToWideCase{.name = "ThreeByte",
                               .bytes = "\xe2\x82\xac",
                               .expected = std::u16string(u"\u20ac\0", 2),
                               .valid = true},
                    ToWideCase{.name = "FourByteBecomesPair",
                               .bytes = "\xf0\x9f\x98\x80",
                               .expected = std::u16string(u"\xd83d\xde00\0", 3),
                               .valid = true},
                    ToWideCase{.name = "Latin1Name",
                               .bytes = "caf\xe9.avi",
                               .expected = std::u16string(u"caf\xdce9.avi\0", 9),
                               .valid = false},
                    ToWideCase{.name = "LoneContinuation",
                               .bytes = "a\x80",
                               .expected = std::u16string(u"a\xdc80\0", 3),
                               .valid = false},
                    ToWideCase{.name = "InvalidLead",
                               .bytes = "\xff",
                               .expected = std::u16string(u"\xdcff\0", 2),
                               .valid = false},
                    ToWideCase{.name = "Overlong",
                               .bytes = "\xc0\xaf",
                               .expected = std::u16string(u"\xdcc0\xdcaf\0", 3),
                               .valid = false},
                    ToWideCase{.name = "EncodedSurrogate",
                               .bytes = "\xed\xa0\x80",
                               .expected = std::u16string(u"\xdced\xdca0\xdc80\0", 4),
                               .valid = false},
                    ToWideCase{.name = "AboveUnicode",
                               .bytes = "\xf4\x90\x80\x80",
                               .expected = std::u16string(u"\xdcf4\xdc90\xdc80\xdc80\0", 5),
                               .valid = false},
                    ToWideCase{.name = "CutShort",
                               .bytes = "x\xe2\x82",
                               .expected = std::u16string(u"x\xdce2\xdc82\0", 4),
                               .valid = false},
                    ToWideCase{.name = "ValidAfterInvalid",
                               .bytes = "\xe9\xc3\xa9",
                               .expected = std::u16string(u"\xdce9\u00e9\0", 3),
                               .valid = false}),
    [](const testing::TestParamInfo<ToWideCase>& info) { return std::string(info.param.name); });

// "abcd" with length -1 needs 5 units with the terminator, so a 4-unit buffer fails with
// ERROR_INSUFFICIENT_BUFFER. With an explicit length of 4 the text fits exactly, since no
// terminator is written. A zero length is refused as a parameter error, and so is code page 1252.
TEST(ToWide, AShortBufferFailsAndAnExplicitLengthHasNoTerminator) {
    WCHAR buffer[8] = {};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", 4, buffer, 4), 4);
    EXPECT_EQ(std::u16string(buffer, 4), u"abcd");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", 0, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcd", -1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// 0xD800 and 0xDBFF are unpaired high surrogates. 0xDC00 and 0xDC7F are low surrogates below
// 0xDC80, so they cannot be escapes: bytes below 0x80 are plain ASCII and never escaped. Each of
// the four fails with ERROR_NO_UNICODE_TRANSLATION.
TEST(ToNarrow, AnUnpairedSurrogateThatCarriesNoByteFails) {
    char narrow[16];
    for (const WCHAR unit : {WCHAR{0xD800}, WCHAR{0xDBFF}, WCHAR{0xDC00}, WCHAR{0xDC7F}}) {
        const WCHAR lone[] = {u'a', unit, u'b', 0};
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, narrow, 16, nullptr, nullptr), 0)
            << std::hex << static_cast<unsigned>(unit);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
    // The unit 0x20AC needs three UTF-8 bytes plus a terminator, four in all, so a 3-byte buffer
    // is too short.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
