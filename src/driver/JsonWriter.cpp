// SPDX-License-Identifier: Apache-2.0
#include "driver/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at bytes[at], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) {
    // Bytes are read as unsigned so that the comparisons with 0x80 and the masks below hold for
    // bytes above 0x7F.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t low = 0;  // the smallest code point of that length: no overlong forms
    // Lead patterns are 110xxxxx for two bytes, 1110xxxx for three and 11110xxx for four; a
    // continuation byte 10xxxxxx or a byte 0xF8 and above as lead falls through to 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        low = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        low = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        low = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is not well formed; at < size holds here, so
    // the subtraction cannot wrap.
    if (bytes.size() - at < length)
        return 0;
    // 0x7F >> length keeps the payload bits of the lead byte: for length 3 it is 0x0F, the four x
    // bits of 1110xxxx; for 2 it is 0x1F, for 4 it is 0x07.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // This refuses overlong forms, such as C0 80 decoding to 0 (below 0x80), values past U+10FFFF
    // such as F4 90 80 80, and the UTF-16 surrogates.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool JsonWriter::ValidUtf8(std::string_view bytes) {
    // The loop steps by whole sequences; an empty string is valid.
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void JsonWriter::NewLine() {
    text_ += '\n';
    // The indent is two spaces per level open at the time of the call, so after Close pops its
    // level the bracket lines up with its parent.
    text_.append(levels_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    // A value right after Key stays on the key's line, with no comma and no newline.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty())
        return;
    Level& level = levels_.back();
    // The count is post-incremented, so every element but the first is preceded by a comma. Inline
    // arrays use ", " and stay on one line; all other levels put each element on a new line.
    if (level.count++ > 0)
        text_ += level.inlineElements ? ", " : ",";
    if (!level.inlineElements)
        NewLine();
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    text_ += '{';
    levels_.push_back({});
    return *this;
}

JsonWriter& JsonWriter::BeginArray(bool inlineElements) {
    BeforeValue();
    text_ += '[';
    levels_.push_back({true, inlineElements, 0});
    return *this;
}

void JsonWriter::Close(char bracket) {
    // The level is copied before the pop, because a reference would dangle. Empty containers close
    // on their own line as {} or []. An open level is required: each End follows its Begin.
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.count > 0 && !level.inlineElements)
        NewLine();
    text_ += bracket;
}

JsonWriter& JsonWriter::EndObject() {
    Close('}');
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    Close(']');
    return *this;
}

// Key runs BeforeValue itself, so the key gets the comma and newline, and afterKey_ makes the next
// value skip them.
JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    Quoted(key);
    text_ += ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view bytes) {
    BeforeValue();
    Quoted(bytes);
    return *this;
}

void JsonWriter::Quoted(std::string_view bytes) {
    text_ += '"';
    for (std::size_t at = 0; at < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0) {
            text_ += "\\ufffd";
            ++at;
        } else if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += static_cast<char>(c);
            ++at;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text_ += escaped;
            ++at;
        } else {
            // Everything else, multi-byte sequences included, is copied unchanged.
            text_.append(bytes.substr(at, length));
            at += length;
        }
    }
    text_ += '"';
}

JsonWriter& JsonWriter::Number(std::int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(std::uint64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Number(double value) {
    // JSON has no NaN or infinity. Null runs BeforeValue itself.
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    char digits[32];
    // to_chars with no format gives the shortest text that reads back to the same value; 32 bytes
    // hold the longest such text.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    text_ += "null";
    return *this;
}
