// SPDX-License-Identifier: Apache-2.0
// Bytes of a name that are not UTF-8, carried losslessly through UTF-16 text.
#pragma once

// File names here are bytes, and any name the system accepts must survive the trip through the
// platform's wide text and back. A byte that starts no valid UTF-8 sequence (always 0x80 or
// above) becomes one unpaired low surrogate, U+DC80 to U+DCFF, which valid UTF-8 can never
// produce, and turns back into the same byte on the way out.
constexpr char16_t EscapedByte(unsigned char byte) {
    return static_cast<char16_t>(0xDC00u | byte);
}

constexpr bool IsEscapedByte(char32_t unit) {
    return unit >= 0xDC80u && unit <= 0xDCFFu;
}

constexpr unsigned char ByteOfEscape(char32_t unit) {
    return static_cast<unsigned char>(unit & 0xFFu);
}
