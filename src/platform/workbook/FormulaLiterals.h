#pragma once
// The string literals of one formula brought in line with a run's translations:
// a literal that equals a translated text becomes that translation, so that
// comparisons, lookups and criteria still match the translated cells. Literals
// that are code rather than text are never touched: number formats (TEXT),
// references (INDIRECT, HYPERLINK's target, ADDRESS's sheet), CELL and INFO
// types, units, date texts. A criterion keeps its comparison operator, and a
// wildcard pattern ("Paid*") keeps its wildcards and is translated only when the
// new pattern matches the translations of exactly the texts the old one matched.
// Internal to the component.
#include "platform/workbook/Translations.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrello::workbook::formula {

// The formula with its literals translated, or nullopt when none changed. The
// figures of `followUp` (literals, codeLiterals, ambiguousLiterals, keptPatterns)
// grow by what was found.
std::optional<std::string> TranslateLiterals(
    std::string_view formula, const TranslationTable& table, TranslationFollowUp& followUp);

// True when the text result of `formula` can only be one of its literals or the
// value of a cell or name it refers to, passed through unchanged (=A1,
// =IF(x,"Paid",B2), =INDEX(...), =VLOOKUP(...)): then, where the cells and
// literals were translated, the result is the translation of what it was.
// False when text is built or changed (&, LEFT, UPPER, TEXT...) or when it refers
// to another workbook.
bool PassesTextThrough(std::string_view formula);

// Spreadsheet wildcard matching: "*" any run, "?" one character, "~" takes the
// next character as it is; letter case ignored.
bool WildcardMatch(std::string_view pattern, std::string_view text);

} // namespace tavrello::workbook::formula
