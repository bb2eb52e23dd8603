// SPDX-License-Identifier: Apache-2.0
#include "platform/win/TextConversion.h"

#include <cstddef>
#include <cstring>

#include "platform/win/ByteEscape.h"
#include "platform/win/WinError.h"

namespace {

// No decoded value exceeds 0x10FFFF, so this marker never collides with a real code point.
constexpr char32_t kInvalid = 0xFFFFFFFFu;

// Where the system's names are UTF-16 (Windows), any of them may hold an unpaired surrogate, and
// such a name must survive the trip through the program's bytes too: an unpaired surrogate is
// written in the three bytes UTF-8 would give its value, and read back from them. Where names
// are bytes (POSIX), those three bytes are not UTF-8 and each is escaped like any stray byte.
#if defined(_WIN32)
constexpr bool kNamesAreUtf16 = true;
#else
constexpr bool kNamesAreUtf16 = false;
#endif

// CP_ACP counts as UTF-8 here, the same as CP_UTF8. Any other code page is refused as an invalid
// parameter.
bool IsUtf8CodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8;
}

// Decodes one scalar value at s[i] (i < n), advancing i. Rejects overlong forms, values above
// U+10FFFF and, unless surrogates is set, surrogates.
char32_t DecodeUtf8(const unsigned char* s, std::size_t n, std::size_t& i, bool surrogates) {
    const unsigned char b0 = s[i];
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 could only give overlong forms, and 0xF5 and above only values past
    // U+10FFFF. These, and a continuation byte standing first, are refused at once.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1Fu;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0Fu;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07u;
        minimum = 0x10000;
    } else {
        return kInvalid;
    }
    // The caller keeps i < n, so n - i cannot wrap. A sequence cut off by the end of the input is
    // invalid.
    if (length > n - i)
        return kInvalid;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = s[i + k];
        if ((b & 0xC0u) != 0x80u)
            return kInvalid;
        value = (value << 6) | (b & 0x3Fu);
    }
    // The minimum catches overlong forms: E0 80 80 decodes to 0, which is below 0x800. F4 90 80 80
    // decodes to 0x110000 and is refused by the upper bound.
    if (value < minimum || value > 0x10FFFF)
        return kInvalid;
    if (value >= 0xD800 && value <= 0xDFFF && !surrogates)
        return kInvalid;
    // i moves only on success, so after kInvalid the caller still finds the offending byte at
    // s[i].
    i += length;
    return value;
}

// Encodes one scalar value; returns the bytes written to out (4 at most).
std::size_t EncodeUtf8(char32_t cp, unsigned char* out) {
    // cp must be at most 0x10FFFF. U+00E9 gives C3 A9, and a lone 0xD800 goes through the
    // three-byte branch as ED A0 80.
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int cbMultiByte,
                        LPWSTR wideCharStr, int cchWideChar) {
    if (!IsUtf8CodePage(codePage) || (flags & ~MB_ERR_INVALID_CHARS) != 0 ||
        multiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && wideCharStr == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByteStr);
    // -1 includes the terminator, so the count covers it as one more unit.
    const std::size_t n =
        cbMultiByte == -1 ? std::strlen(multiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    std::size_t produced = 0;
    // A cchWideChar of 0 only counts, so the call returns the size needed. Otherwise, a unit that
    // would pass cchWideChar fails the call.
    const auto put = [&](char16_t unit) -> bool {
        if (cchWideChar != 0) {
            if (produced >= static_cast<std::size_t>(cchWideChar))
                return false;
            wideCharStr[produced] = unit;
        }
        ++produced;
        return true;
    };
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::size_t i = 0;
    while (i < n) {
        // Surrogates encoded in UTF-8 are accepted only on Windows, and only when not strict.
        const char32_t cp = DecodeUtf8(bytes, n, i, kNamesAreUtf16 && !strict);
        bool fits = true;
        if (cp == kInvalid) {
            if (strict) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            // Each undecodable byte becomes one unit and decoding restarts at the next byte, so E2
            // 82 cut off at the end gives two units.
            fits = put(EscapedByte(bytes[i]));
            ++i;
        } else if (cp >= 0x10000) {
            // For U+1F600: v = 0xF600, the high unit is 0xD800 + 0x3D = 0xD83D, and the low unit
            // is 0xDC00 + 0x200 = 0xDE00.
            const char32_t v = cp - 0x10000;
            fits = put(static_cast<char16_t>(0xD800 + (v >> 10))) &&
                   put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            fits = put(static_cast<char16_t>(cp));
        }
        if (!fits) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The count is returned as an int, so a count above 0x7FFFFFFF is refused rather than
        // wrapped.
        if (produced > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(produced);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideCharStr, int cchWideChar,
                        LPSTR multiByteStr, int cbMultiByte, LPCSTR defaultChar,
                        BOOL* usedDefaultChar) {
    // defaultChar and usedDefaultChar must be null: no unit is ever replaced by a default
    // character, and whatever cannot be written fails the call.
    if (!IsUtf8CodePage(codePage) || (flags & ~WC_ERR_INVALID_CHARS) != 0 ||
        wideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && multiByteStr == nullptr) || defaultChar != nullptr ||
        usedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = 0;
    if (cchWideChar == -1) {
        while (wideCharStr[n] != 0)
            ++n;
        ++n;  // the terminator is converted too
    } else {
        n = static_cast<std::size_t>(cchWideChar);
    }
    const bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
    std::size_t produced = 0;
    unsigned char encoded[4];
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = wideCharStr[i];
        std::size_t length = 0;
        // A high surrogate pairs only with a low one inside the n units, so one in the last
        // position stays unpaired.
        const bool paired = cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n &&
                            wideCharStr[i + 1] >= 0xDC00 && wideCharStr[i + 1] <= 0xDFFF;
        if (paired) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wideCharStr[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF && kNamesAreUtf16) {
            if (strict) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (strict || !IsEscapedByte(cp)) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            encoded[0] = ByteOfEscape(cp);
            length = 1;  // the byte as it was
        }
        if (length == 0)
            length = EncodeUtf8(cp, encoded);
        if (cbMultiByte != 0) {
            // produced never passes cbMultiByte, so the subtraction cannot wrap. A code point that
            // does not fit writes none of its bytes before the call fails.
            if (length > static_cast<std::size_t>(cbMultiByte) - produced) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            std::memcpy(multiByteStr + produced, encoded, length);
        }
        produced += length;
        if (produced > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(produced);
}
