// Sheet names in formula text and the rules a sheet name must follow.
#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/ReaderTexts.h"
#include "platform/workbook/XmlText.h"

namespace tavrello::workbook {

// Returns `f` with each sheet prefix of this workbook that names `oldName` replaced by `newName`,
// or nullopt when nothing matched, so a caller can leave the text and its dirty state alone. Names
// compare ignoring case, at either end of a range such as Old:Other!A1, and every token not
// rewritten is copied as its own text.
std::optional<std::string> RenameSheetReferences(
    std::string_view f, std::string_view oldName, std::string_view newName)
{
    std::string out;
    out.reserve(f.size() + 16);
    bool changed = false;
    for (const formula::Token& token : formula::Tokenize(f)) {
        const std::string_view text = token.Text(f);
        if (token.HasSheetPrefix()) {
            auto prefix = formula::ParseSheetPrefix(token.Prefix(f));
            // A prefix with a book part names a sheet of another workbook, so it is kept as
            // written.
            if (prefix && prefix->book.empty()) {
                bool hit = false;
                if (xml::EqualsIgnoreCase(prefix->first, oldName)) {
                    prefix->first = newName;
                    hit = true;
                }
                if (!prefix->last.empty() && xml::EqualsIgnoreCase(prefix->last, oldName)) {
                    prefix->last = newName;
                    hit = true;
                }
                if (hit) {
                    out += formula::WriteSheetPrefix(*prefix);
                    out += '!';
                    out += token.Body(f);
                    changed = true;
                    continue;
                }
            }
        } else if (token.kind == formula::TokenKind::String) {
            // A text that INDIRECT or HYPERLINK reads as a reference ("Old!A1",
            // "#'Old'!A1") follows the sheet as well.
            const std::string value = formula::StringValue(text);
            // `hash` is the length of a leading '#', 1 or 0: "#'Old'!A1" leaves "'Old'!A1" to
            // tokenize, and the '#' is put back in front of the result.
            const std::size_t hash = !value.empty() && value.front() == '#' ? 1 : 0;
            const std::string_view rest = std::string_view(value).substr(hash);
            const auto inner = formula::Tokenize(rest);
            // Only a text whose first token carries a sheet prefix is taken as a reference; the
            // recursion then renames inside it and the whole text is quoted again.
            if (!inner.empty() && inner.front().HasSheetPrefix()) {
                if (auto renamed = RenameSheetReferences(rest, oldName, newName)) {
                    out += formula::QuoteString(value.substr(0, hash) + *renamed);
                    changed = true;
                    continue;
                }
            }
        }
        out += text;
    }
    if (!changed)
        return std::nullopt;
    return out;
}

std::string ValidSheetName(std::string_view wanted)
{
    std::string name;
    for (char c : wanted) {
        auto u = static_cast<unsigned char>(c);
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
            name += '_';
        else if (u < 0x20 || u == 0x7F)
            name += ' ';
        else
            name += c;
    }
    auto trim = [](char c) { return c == '\'' || c == ' '; };
    while (!name.empty() && trim(name.front()))
        name.erase(name.begin());
    while (!name.empty() && trim(name.back()))
        name.pop_back();
    // At most 31 UTF-16 units, cut between whole characters.
    std::size_t units = 0, cut = 0;
    for (std::size_t i = 0; i < name.size();) {
        auto u = static_cast<unsigned char>(name[i]);
        // The lead byte gives the UTF-8 length; a 4-byte character takes two UTF-16 units, so 30
        // ASCII letters followed by one emoji need 32 units and the cut falls after the letters.
        std::size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
        std::size_t w = len == 4 ? 2 : 1;
        if (units + w > 31)
            break;
        units += w;
        i += len;
        // The min keeps the cut inside the text when its last sequence ends early.
        cut = std::min(i, name.size());
    }
    name.resize(cut);
    // The cut can leave a space or apostrophe at the end, so the end is trimmed again.
    while (!name.empty() && trim(name.back()))
        name.pop_back();
    if (name.empty() || !xml::Utf16Length(name) || xml::EqualsIgnoreCase(name, "History"))
        return {};
    return name;
}

} // namespace tavrello::workbook
