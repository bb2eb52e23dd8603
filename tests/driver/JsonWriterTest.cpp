// SPDX-License-Identifier: Apache-2.0
// The report's JSON writer on its own: strings escaped so that any bytes give valid JSON,
// numbers that read back as what was written, and the layout of objects and arrays. Every text
// is also read back with nlohmann-json.
#include "driver/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/common/RowName.h"

namespace {

// One string value, as written and as a JSON reader gets it back.
struct StringCase {
    const char* name;
    std::string bytes;
    std::string written;  // between the quotes
    std::string readBack;
};

void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

const StringCase kStringCases[] = {
    {"Plain", "clip.avi", "clip.avi", "clip.avi"},
    {"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
    {"ControlCharacters", std::string("\n\t\x01\x1f", 4), "\\u000a\\u0009\\u0001\\u001f",
     std::string("\n\t\x01\x1f", 4)},
    {"NulByte", std::string("a\0b", 3), "a\\u0000b", std::string("a\0b", 3)},
    {"DeleteIsKept", "\x7f", "\x7f", "\x7f"},
    {"MultibyteUtf8IsKept", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
     "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5",
     "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"},
    // Bytes that are not UTF-8 each become U+FFFD: a Latin-1 name, a sequence cut off at the
    // end, an overlong form, a surrogate and a code point past U+10FFFF.
    {"Latin1Byte", "caf\xE9.avi", "caf\\ufffd.avi", "caf\xEF\xBF\xBD.avi"},
    {"CutOffSequence", "a\xC3", "a\\ufffd", "a\xEF\xBF\xBD"},
    {"OverlongSlash", "\xC0\xAF", "\\ufffd\\ufffd", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, AnyBytesGiveValidJson) {
    const StringCase& c = GetParam();
    const std::string text = JsonWriter().String(c.bytes).Text();
    EXPECT_EQ(text, "\"" + c.written + "\"\n");
    EXPECT_EQ(nlohmann::json::parse(text).get<std::string>(), c.readBack);
    EXPECT_EQ(JsonWriter::ValidUtf8(c.bytes), c.written.find("\\ufffd") == std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Strings, JsonStringTest, testing::ValuesIn(kStringCases),
                         testsupport::RowName{});

// One number, as written; a finite one reads back as the same value.
struct NumberCase {
    const char* name;
    std::function<void(JsonWriter&)> write;
    std::string written;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<NumberCase>& NumberCases() {
    static const std::vector<NumberCase> cases = {
        {"Int64Extremes",
         [](JsonWriter& w) {
             w.Number(std::numeric_limits<std::int64_t>::min())
                 .Number(std::numeric_limits<std::int64_t>::max());
         },
         "-9223372036854775808, 9223372036854775807"},
        {"Uint64Max", [](JsonWriter& w) { w.Number(std::numeric_limits<std::uint64_t>::max()); },
         "18446744073709551615"},
        {"Int32AndUint32",
         [](JsonWriter& w) { w.Number(std::int32_t{-5}).Number(std::uint32_t{4000000000u}); },
         "-5, 4000000000"},
        // The shortest text that reads back as the same double.
        {"ShortestDouble", [](JsonWriter& w) { w.Number(0.1).Number(29.97002997002997); },
         "0.1, 29.97002997002997"},
        {"ExtremeDoubles", [](JsonWriter& w) { w.Number(1e300).Number(5e-324); }, "1e+300, 5e-324"},
        {"NotFiniteIsNull",
         [](JsonWriter& w) {
             w.Number(std::numeric_limits<double>::quiet_NaN())
                 .Number(std::numeric_limits<double>::infinity())
                 .Number(-std::numeric_limits<double>::infinity());
         },
         "null, null, null"},
    };
    return cases;
}

class JsonNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(JsonNumberTest, ReadsBackAsWritten) {
    JsonWriter writer;
    writer.BeginArray(true);
    GetParam().write(writer);
    writer.EndArray();
    const std::string text = writer.Text();
    EXPECT_EQ(text, "[" + GetParam().written + "]\n");
    const nlohmann::json parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed, nlohmann::json::parse("[" + GetParam().written + "]"));
}

INSTANTIATE_TEST_SUITE_P(Numbers, JsonNumberTest, testing::ValuesIn(NumberCases()),
                         testsupport::RowName{});

TEST(JsonWriter, DoublesReadBackExactly) {
    for (double value : {0.1, 1.0 / 3.0, 23.976023976023978, 1e-7, 123456789.125}) {
        const std::string text = JsonWriter().Number(value).Text();
        EXPECT_EQ(nlohmann::json::parse(text).get<double>(), value) << text;
    }
}

// Objects over several lines, two spaces a level; inline arrays on one line; empty ones closed
// at once.
TEST(JsonWriter, ObjectsAndArraysAreLaidOut) {
    JsonWriter writer;
    writer.BeginObject()
        .Key("vorlin")
        .String("1.15")
        .Key("written")
        .Bool(false)
        .Key("frameFormat")
        .Null()
        .Key("items")
        .BeginArray()
        .BeginArray(true)
        .Number(std::int64_t{0})
        .Number(std::int64_t{4096})
        .EndArray()
        .EndArray()
        .Key("empty")
        .BeginObject()
        .EndObject()
        .Key("none")
        .BeginArray()
        .EndArray()
        .EndObject();
    const std::string expected =
        "{\n"
        "  \"vorlin\": \"1.15\",\n"
        "  \"written\": false,\n"
        "  \"frameFormat\": null,\n"
        "  \"items\": [\n"
        "    [0, 4096]\n"
        "  ],\n"
        "  \"empty\": {},\n"
        "  \"none\": []\n"
        "}\n";
    EXPECT_EQ(writer.Text(), expected);
    const nlohmann::json parsed = nlohmann::json::parse(writer.Text());
    EXPECT_EQ(parsed["items"][0][1], 4096);
    EXPECT_TRUE(parsed["empty"].empty());
}

// A key that is not UTF-8 is escaped like any string.
TEST(JsonWriter, KeysAreEscapedToo) {
    JsonWriter writer;
    writer.BeginObject().Key("a\"\xFF").Number(std::int64_t{1}).EndObject();
    EXPECT_EQ(writer.Text(), "{\n  \"a\\\"\\ufffd\": 1\n}\n");
    EXPECT_EQ(nlohmann::json::parse(writer.Text())["a\"\xEF\xBF\xBD"], 1);
}

}  // namespace
