// SPDX-License-Identifier: Apache-2.0
// A small writer of JSON text: objects over several lines, short arrays on one line, strings
// escaped so that any bytes, also file names that are not UTF-8, give valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    // An inline array keeps its elements on one line, e.g. a [start, end) pair.
    JsonWriter& BeginArray(bool inlineElements = false);
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);

    // Valid UTF-8 is kept; a byte that is not becomes U+FFFD (see ValidUtf8).
    JsonWriter& String(std::string_view text);
    JsonWriter& Number(std::int64_t value);
    JsonWriter& Number(std::uint64_t value);
    JsonWriter& Number(std::int32_t value) { return Number(static_cast<std::int64_t>(value)); }
    JsonWriter& Number(std::uint32_t value) { return Number(static_cast<std::uint64_t>(value)); }
    // Shortest text that reads back as the same double; not-a-number and infinities are null.
    JsonWriter& Number(double value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    // The text so far; complete once every object and array is closed. Ends with a newline.
    std::string Text() const { return text_ + "\n"; }

    // True when bytes are well-formed UTF-8.
    static bool ValidUtf8(std::string_view bytes);

  private:
    struct Level {
        bool array = false;
        bool inlineElements = false;
        int count = 0;
    };
    void BeforeValue();
    void Quoted(std::string_view bytes);
    void Close(char bracket);
    void NewLine();

    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};
