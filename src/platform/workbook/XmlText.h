#pragma once
// Text as the workbook's XML parts hold it: XML character escapes, the
// _xHHHH_ escapes of spreadsheet text, and UTF-8 checks. Internal to the component.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrello::workbook::xml {

// Decodes the five named entities and numeric character references, and turns
// CR LF / CR into LF as an XML reader does. With `attribute`, literal tab, CR
// and LF become blanks (attribute value normalisation). Returns false for an
// undefined entity or a reference to a character XML does not allow.
bool DecodeXml(std::string_view raw, std::string& out, bool attribute = false);

// Decodes the _xHHHH_ escapes of spreadsheet text ("_x000D_" is CR, "_x005F_" is
// "_"). Appends to `out`.
void DecodeOoxml(std::string_view text, std::string& out);

// Escapes for element content: & < > and, for spreadsheet text, CR, the control
// characters, U+FFFE, U+FFFF and unpaired surrogates (all of which XML does not
// allow) as _xHHHH_, a literal "_xHHHH" protected as "_x005F_xHHHH" (also without
// its closing "_", which an escape after it would supply). DEL is written as it
// is; a byte that starts no UTF-8 character becomes U+FFFD. Appends to `out`.
void EncodeOoxmlText(std::string_view text, std::string& out);

// The same escapes for a name held in an attribute (a table column's): every
// control character as _xhhhh_ in lower-case hex, no markup escaped. Appends to `out`.
void EncodeOoxmlName(std::string_view text, std::string& out);

// True when the text holds a control character (tab and line breaks too) or a
// character XML cannot hold: what a name must be written with _xhhhh_ escapes for.
bool HoldsUnwritable(std::string_view text);

// Escapes & < > " and tab, CR, LF for an attribute value. Appends to `out`.
void EscapeAttribute(std::string_view text, std::string& out);

// Escapes & < > for element content. Appends to `out`.
void EscapeText(std::string_view text, std::string& out);

// The number of UTF-16 code units of a UTF-8 text, or nullopt when it is not
// valid UTF-8. An unpaired surrogate written as UTF-8 counts as one unit: it is
// written as its escape.
std::optional<std::size_t> Utf16Length(std::string_view utf8);

// The value of a hexadecimal digit, or -1.
int HexValue(char c);

// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t cp, std::string& out);

// True when the text starts or ends with a blank, a tab or a line break, or
// holds a line break: such text needs xml:space="preserve".
bool NeedsSpacePreserve(std::string_view text);

// ASCII letter case folded compare, and UTF-8 text folded for a case-blind compare
// of names (ASCII and the common Latin letters; enough for names in one table).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string FoldCase(std::string_view text);

} // namespace tavrello::workbook::xml
