#pragma once
// Reading UTF-8 one character at a time: for the workbook's texts and for the bytes of
// file names alike. No Qt, so that both the workbook component and the rest can use it.
#include <cstddef>
#include <string_view>

namespace tavrello::workbook {

// Reads one UTF-8 sequence at s[i]; gives the code point and its length, or false.
// With `surrogates`, a UTF-16 surrogate written as a three-byte sequence (as text
// converted from UTF-16 with an unpaired half may hold) is read as well.
inline bool ReadUtf8(
    std::string_view s, std::size_t i, char32_t& cp, std::size_t& len, bool surrogates = false)
{
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        len = 1;
        return true;
    }
    int extra;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    if (i + std::size_t(extra) >= s.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        auto b = static_cast<unsigned char>(s[i + std::size_t(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (!surrogates && cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    len = std::size_t(extra) + 1;
    return true;
}

} // namespace tavrello::workbook
