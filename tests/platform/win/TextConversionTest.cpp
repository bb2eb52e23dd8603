// Narrow (UTF-8) to wide (UTF-16) conversion and back.
#include "platform/win/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/WinError.h"

namespace {

struct ToWideCase {
    const char* name;
    std::string bytes;
    std::u16string expected;  // including the terminator; empty means failure
    DWORD error;
};

class ToWideTest : public testing::TestWithParam<ToWideCase> {};

TEST_P(ToWideTest, ConvertsOrRefuses) {
    const ToWideCase& c = GetParam();
    WCHAR buffer[32];
    SetLastError(ERROR_SUCCESS);
    const int needed = MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, nullptr, 0);
    const int written = MultiByteToWideChar(CP_ACP, 0, c.bytes.c_str(), -1, buffer, 32);
    if (c.expected.empty()) {
        EXPECT_EQ(needed, 0);
        EXPECT_EQ(written, 0);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    EXPECT_EQ(needed, static_cast<int>(c.expected.size()));
    ASSERT_EQ(written, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::u16string(buffer, static_cast<std::size_t>(written)), c.expected);

    // And back again, byte for byte.
    char narrow[64];
    const int back = WideCharToMultiByte(CP_UTF8, 0, buffer, written, narrow, 64, nullptr, nullptr);
    ASSERT_EQ(back, static_cast<int>(c.bytes.size() + 1));
    EXPECT_EQ(std::string(narrow), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToWideTest,
    testing::Values(
        ToWideCase{"Ascii", "clip.avi", std::u16string(u"clip.avi\0", 9), 0},
        ToWideCase{"Empty", "", std::u16string(1, u'\0'), 0},
        ToWideCase{"TwoByte", "t\xc3\xa4st", std::u16string(u"t\u00e4st\0", 5), 0},
        ToWideCase{"ThreeByte", "\xe2\x82\xac", std::u16string(u"\u20ac\0", 2), 0},
        ToWideCase{"FourByteBecomesPair", "\xf0\x9f\x98\x80", std::u16string(u"\xd83d\xde00\0", 3),
                   0},
        ToWideCase{"LoneContinuation", "a\x80", u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"InvalidLead", "\xff", u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"Overlong", "\xc0\xaf", u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"EncodedSurrogate", "\xed\xa0\x80", u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"AboveUnicode", "\xf4\x90\x80\x80", u"", ERROR_NO_UNICODE_TRANSLATION},
        ToWideCase{"CutShort", "x\xe2\x82", u"", ERROR_NO_UNICODE_TRANSLATION}),
    [](const testing::TestParamInfo<ToWideCase>& info) { return std::string(info.param.name); });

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

TEST(ToNarrow, AnUnpairedSurrogateFails) {
    const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
    char narrow[16];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, narrow, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
