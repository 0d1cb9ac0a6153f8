/*
 * Converts text between its XML form in a part and the text it stands for. It decodes entity and
 * character references and the spreadsheet _xHHHH_ escapes, and encodes text back with those
 * escapes and with XML escaping. It also gives helpers for writing UTF-8, counting UTF-16 units,
 * deciding on xml:space and comparing without regard to case. UTF-8 is read through ReadUtf8 and
 * written through AppendUtf8, and code points are checked against the XML character ranges before
 * they are written as themselves. Everything appends to a caller's string; DecodeXml alone can
 * fail, by returning false.
 */
#include "platform/workbook/XmlText.h"

#include "platform/workbook/Utf8.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace tavrello::workbook::xml {

// Either case is accepted, e.g. 'b' and 'B' both give 11; anything else gives -1, which callers
// test for.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

// Tab, line feed and carriage return are the only control characters allowed; surrogates, U+FFFE
// and U+FFFF fall outside every range.
bool IsXmlChar(std::uint32_t cp)
{
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF)
        || (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Matches "_xHHHH_" at text[i]; gives the value.
bool MatchOoxmlEscape(std::string_view text, std::size_t i, unsigned& value)
{
    // The bounds test comes first so the three indexings stay in range; e.g. "_x000D_" matches
    // with value 13.
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_')
        return false;
    // On false, value may hold part of the digits read; callers use it only on true.
    value = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = HexValue(text[k]);
        if (h < 0)
            return false;
        value = value * 16 + unsigned(h);
    }
    return true;
}

locale_t Utf8Locale()
{
    // Created once, on the first call; when the locale cannot be had this is null and FoldCase
    // then leaves characters outside ASCII as they are.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

void AppendUtf8(char32_t cp, std::string& out)
{
    // The byte count is chosen by range; e.g. U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// With `attribute`, line ends and tabs become spaces, as XML does for attribute values. On false,
// `out` keeps whatever was appended before the bad reference.
bool DecodeXml(std::string_view raw, std::string& out, bool attribute)
{
    // Decoded text is never longer than the raw text, since every reference and "\r\n" shrinks, so
    // this one reserve covers the loop.
    out.reserve(out.size() + raw.size());
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        char c = raw[i];
        if (c == '&') {
            // A reference is short: look for its end only that far, or text full
            // of '&' would take quadratic time.
            std::size_t semi = raw.substr(i + 1, 12).find(';');
            if (semi == std::string_view::npos)
                return false;
            // `semi` was counted from i+1; from here it is an offset into raw.
            semi += i + 1;
            std::string_view name = raw.substr(i + 1, semi - i - 1);
            if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "amp")
                out += '&';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (name.size() >= 2 && name[0] == '#') {
                std::uint32_t cp = 0;
                // Only a lower-case 'x' marks hex, as in XML; "&#X41;" fails on the 'X'. "&#x41;"
                // and "&#65;" both give 'A'.
                bool hex = name[1] == 'x';
                std::size_t k = hex ? 2 : 1;
                if (k >= name.size())
                    return false;
                for (; k < name.size(); ++k) {
                    int d = hex ? HexValue(name[k])
                                : (name[k] >= '0' && name[k] <= '9' ? name[k] - '0' : -1);
                    if (d < 0)
                        return false;
                    cp = cp * (hex ? 16 : 10) + std::uint32_t(d);
                    // Checked after each digit, so cp never overflows however many digits there
                    // are.
                    if (cp > 0x10FFFF)
                        return false;
                }
                // Rejects references such as "&#0;" or to a surrogate, which name no XML
                // character.
                if (!IsXmlChar(cp))
                    return false;
                AppendUtf8(char32_t(cp), out);
            } else {
                return false;
            }
            i = semi + 1;
        } else if (c == '\r') {
            // A CR LF pair counts as one line end. Line ends written as references ("&#10;") go
            // through the branch above and stay line feeds even in attributes.
            out += attribute ? ' ' : '\n';
            i += (i + 1 < n && raw[i + 1] == '\n') ? 2 : 1;
        } else if (attribute && (c == '\n' || c == '\t')) {
            out += ' ';
            ++i;
        } else {
            // Copy the run up to the next special character in one go.
            std::size_t j = i + 1;
            // The run stops at each character the branches above handle.
            while (j < n && raw[j] != '&' && raw[j] != '\r'
                && !(attribute && (raw[j] == '\n' || raw[j] == '\t')))
                ++j;
            out.append(raw.data() + i, j - i);
            i = j;
        }
    }
    return true;
}

// Never fails: anything that is not a full escape is copied. A surrogate pair written as two
// escapes becomes one character, e.g. "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600; an unpaired surrogate becomes U+FFFD.
void DecodeOoxml(std::string_view text, std::string& out)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        std::size_t u = text.find("_x", i);
        if (u == std::string_view::npos) {
            out.append(text.data() + i, n - i);
            return;
        }
        out.append(text.data() + i, u - i);
        unsigned value;
        if (!MatchOoxmlEscape(text, u, value)) {
            // Only the '_' is consumed, so an escape starting at the next character is still
            // found; e.g. "_x_x0041_" gives "_xA".
            out += '_';
            i = u + 1;
            continue;
        }
        i = u + 7;
        if (value >= 0xD800 && value <= 0xDBFF) {
            unsigned low;
            if (MatchOoxmlEscape(text, i, low) && low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(char32_t(0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00)), out);
                i += 7;
            } else {
                AppendUtf8(0xFFFD, out);
            }
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            AppendUtf8(0xFFFD, out);
        } else {
            AppendUtf8(char32_t(value), out);
        }
    }
}

namespace {

// Spreadsheet text with its _xHHHH_ escapes; for a name (an attribute value,
// whose markup the writer escapes) every control character is escaped, in the
// lower-case hex that names are written with.
void EncodeOoxml(std::string_view text, std::string& out, bool name)
{
    // Text escapes are written with upper-case hex.
    const char* hex = name ? "0123456789abcdef" : "0123456789ABCDEF";
    auto escape = [&](unsigned unit) {
        out += "_x";
        out += hex[(unit >> 12) & 0xF];
        out += hex[(unit >> 8) & 0xF];
        out += hex[(unit >> 4) & 0xF];
        out += hex[unit & 0xF];
        out += '_';
    };
    // Most texts hold nothing to escape: copy them whole.
    bool plain = true;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x80 || c == '_' || (!name && (c == '&' || c == '<' || c == '>'))) {
            plain = false;
            break;
        }
    }
    if (plain) {
        out.append(text);
        return;
    }
    // The 8 extra bytes are a guess for a few escapes; the string grows further as needed.
    out.reserve(out.size() + text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // U+FFFE, U+FFFF and unpaired surrogates are no XML characters: they are
            // written as escapes, as the control characters are. A byte that starts
            // no character at all becomes U+FFFD.
            char32_t cp;
            std::size_t len;
            // A byte that begins no valid sequence is replaced and the loop moves on by one byte.
            if (!ReadUtf8(text, i, cp, len, true)) {
                out += "\xEF\xBF\xBD";
                continue;
            }
            // A high surrogate read as a 3-byte sequence may be followed by the low one at i+3;
            // the pair is written as one 4-byte sequence, with i moved past both (5 here plus the
            // loop's 1).
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < text.size()) {
                // A pair written as two sequences (CESU-8) is one character.
                char32_t low;
                std::size_t lowLen;
                if (ReadUtf8(text, i + 3, low, lowLen, true) && low >= 0xDC00 && low <= 0xDFFF) {
                    AppendUtf8(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00), out);
                    i += 5;
                    continue;
                }
            }
            if (IsXmlChar(cp))
                out.append(text.substr(i, len));
            else
                escape(unsigned(cp));
            // With the loop's ++i this passes over the whole sequence.
            i += len - 1;
            continue;
        }
        // "_x" and four hex digits in the text itself: its "_" is written escaped,
        // whatever follows (an escape written next would otherwise close it).
        if (c == '_' && i + 6 <= text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0
            && HexValue(text[i + 3]) >= 0 && HexValue(text[i + 4]) >= 0
            && HexValue(text[i + 5]) >= 0) {
            out += "_x005F_";
            continue;
        }
        // DEL is an XML character and is written as it is: some readers show its
        // escape literally.
        if (c < 0x20 && (name || (c != '\t' && c != '\n'))) {
            escape(c);
            continue;
        }
        // Names get no markup escaping here.
        if (name) {
            out += char(c);
            continue;
        }
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += char(c);
        }
    }
}

} // namespace

void EncodeOoxmlText(std::string_view text, std::string& out) { EncodeOoxml(text, out, false); }

void EncodeOoxmlName(std::string_view text, std::string& out) { EncodeOoxml(text, out, true); }

// True for any control character, tab and line feed included, for bytes that are not valid UTF-8,
// and for code points outside the XML ranges.
bool HoldsUnwritable(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20)
            return true;
        if (c < 0x80)
            continue;
        char32_t cp;
        std::size_t len;
        if (!ReadUtf8(text, i, cp, len) || !IsXmlChar(cp))
            return true;
        i += len - 1;
    }
    return false;
}

// Quotes are left as written; this is only for element content.
void EscapeText(std::string_view text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// Tab and line ends become character references so that a reader's normalisation, such as
// DecodeXml with `attribute`, keeps them instead of turning them into spaces.
void EscapeAttribute(std::string_view text, std::string& out)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
}

// Counts UTF-16 code units, two for each character above U+FFFF; e.g. "a€😀" gives 1 + 1 + 2 = 4.
// Bytes that are not valid UTF-8 give nullopt.
std::optional<std::size_t> Utf16Length(std::string_view utf8)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++units;
            ++i;
            continue;
        }
        char32_t cp;
        std::size_t len;
        if (!ReadUtf8(utf8, i, cp, len, true))
            return std::nullopt;
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

// True when the text starts or ends with blank space, or holds any line end; empty text needs
// nothing.
bool NeedsSpacePreserve(std::string_view text)
{
    if (text.empty())
        return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return blank(text.front()) || blank(text.back()) || text.find('\n') != std::string_view::npos
        || text.find('\r') != std::string_view::npos;
}

// ASCII is lowered by a fixed offset; other characters go through towlower_l in the UTF-8 locale.
// Invalid bytes are copied one at a time. The result can differ in byte length from the input.
std::string FoldCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    locale_t loc = Utf8Locale();
    while (i < text.size()) {
        char32_t cp;
        std::size_t len;
        if (!ReadUtf8(text, i, cp, len)) {
            out += text[i];
            ++i;
            continue;
        }
        if (cp < 0x80) {
            out += (cp >= 'A' && cp <= 'Z') ? char(cp + 32) : char(cp);
        } else if (loc) {
            AppendUtf8(char32_t(towlower_l(wint_t(cp), loc)), out);
        } else {
            AppendUtf8(cp, out);
        }
        i += len;
    }
    return out;
}

// Equal-length ASCII is compared directly. Anything else is folded, since lowering can change byte
// lengths.
bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() == b.size()) {
        bool ascii = true, same = true;
        for (std::size_t i = 0; i < a.size(); ++i) {
            auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if (x >= 0x80 || y >= 0x80) {
                ascii = false;
                break;
            }
            // Bytes that differ only in bit 0x20 are the same only when they are letters; '@'
            // (0x40) and '`' (0x60) differ. The loop goes on after a difference so that a later
            // non-ASCII byte still sends both to FoldCase.
            if (x != y && !((x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z'))
                same = false;
        }
        if (ascii)
            return same;
    }
    return FoldCase(a) == FoldCase(b);
}

} // namespace tavrello::workbook::xml
