#include "platform/workbook/StructuredRefs.h"

#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/XmlText.h"

namespace tavrello::workbook {

namespace {

bool IsNameChar(char ch)
{
    auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '.' || c == '\\' || c >= 0x80;
}

bool NeedsInnerBrackets(std::string_view name)
{
    for (char c : name)
        if (std::string_view(" \t\r\n,:.[]#'\"{}$^&*+=-><()/").find(c) != std::string_view::npos)
            return true;
    return false;
}

struct Renamer {
    std::string_view oldName;
    std::string_view newName;
    bool changed = false;
    // The formula named the column with the _xHHHH_ escapes the table part stores
    // its name with (a line break in a header as "_x000a_"): the new name goes in
    // the same form.
    bool ooxmlForm = false;
    bool escaped = false; // the new name was written with escapes or inner brackets

    void Note()
    {
        changed = true;
        escaped = escaped || NeedsInnerBrackets(newName) || EscapeColumnName(newName) != newName
            || xml::HoldsUnwritable(newName);
    }

    bool Matches(std::string_view escaped)
    {
        const std::string name = UnescapeColumnName(escaped);
        if (xml::EqualsIgnoreCase(name, oldName))
            return true;
        if (name.find("_x") == std::string::npos)
            return false;
        std::string decoded;
        xml::DecodeOoxml(name, decoded);
        if (!xml::EqualsIgnoreCase(decoded, oldName))
            return false;
        ooxmlForm = true;
        return true;
    }

    // A name with a line break or another character formula text cannot hold goes
    // in that form too, as the table part stores it.
    std::string Written()
    {
        const bool encode = ooxmlForm || xml::HoldsUnwritable(newName);
        ooxmlForm = false;
        if (!encode)
            return EscapeColumnName(newName);
        std::string encoded;
        xml::EncodeOoxmlName(newName, encoded);
        return EscapeColumnName(encoded);
    }

    // The content of one bracketed item of a list ("#This Row", "Amount").
    std::string Item(std::string_view content)
    {
        std::size_t lead = content.find_first_not_of(' ');
        if (lead == std::string_view::npos || content[lead] == '#' || !Matches(content))
            return std::string(content);
        Note();
        return Written();
    }

    std::string Simple()
    {
        Note();
        return NeedsInnerBrackets(newName) ? "[" + Written() + "]" : Written();
    }

    // A whole specifier "[...]" after a table name.
    std::string Specifier(std::string_view specifier)
    {
        std::string_view inner = specifier.substr(1, specifier.size() - 2);
        std::size_t lead = inner.find_first_not_of(' ');
        if (lead == std::string_view::npos)
            return std::string(specifier);
        if (inner[lead] == '[')
            return "[" + List(inner) + "]";
        if (inner[lead] == '#')
            return std::string(specifier);
        if (inner[lead] == '@') {
            std::string_view rest = inner.substr(lead + 1);
            std::size_t restLead = rest.find_first_not_of(' ');
            if (restLead != std::string_view::npos && rest[restLead] == '[')
                return "[" + std::string(inner.substr(0, lead + 1)) + List(rest) + "]";
            if (!Matches(rest))
                return std::string(specifier);
            return "[" + std::string(inner.substr(0, lead + 1)) + Simple() + "]";
        }
        if (!Matches(inner))
            return std::string(specifier);
        return "[" + Simple() + "]";
    }

    // A run of bracketed items with separators between them.
    std::string List(std::string_view inner)
    {
        std::string out;
        std::size_t i = 0;
        while (i < inner.size()) {
            if (inner[i] != '[') {
                out += inner[i++];
                continue;
            }
            std::size_t end = formula::MatchBracket(inner, i);
            if (end == std::string_view::npos) {
                out.append(inner.substr(i));
                break;
            }
            out += '[';
            out += Item(inner.substr(i + 1, end - i - 2));
            out += ']';
            i = end;
        }
        return out;
    }
};

} // namespace

std::string EscapeColumnName(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 2);
    for (char c : name) {
        if (c == '[' || c == ']' || c == '#' || c == '\'')
            out += '\'';
        out += c;
    }
    return out;
}

std::string UnescapeColumnName(std::string_view escaped)
{
    std::string out;
    out.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\'' && i + 1 < escaped.size())
            ++i;
        out += escaped[i];
    }
    return out;
}

std::optional<std::string> RenameColumnReferences(std::string_view f, std::string_view tableName,
    std::string_view displayName, std::string_view oldName, std::string_view newName, bool ownTable)
{
    Renamer renamer { oldName, newName };
    std::string out;
    out.reserve(f.size() + 16);
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"' || c == '\'') {
            // A string literal or a quoted sheet name; a doubled quote stays inside.
            std::size_t k = i + 1;
            while (k < f.size()) {
                if (f[k] == c) {
                    if (k + 1 < f.size() && f[k + 1] == c) {
                        k += 2;
                        continue;
                    }
                    ++k;
                    break;
                }
                ++k;
            }
            out.append(f.substr(i, k - i));
            i = k;
            continue;
        }
        if (c != '[') {
            out += c;
            ++i;
            continue;
        }
        std::size_t end = formula::MatchBracket(f, i);
        if (end == std::string_view::npos) {
            out.append(f.substr(i));
            break;
        }
        std::size_t nameStart = i;
        while (nameStart > 0 && IsNameChar(f[nameStart - 1]))
            --nameStart;
        std::string_view name = f.substr(nameStart, i - nameStart);
        std::string_view specifier = f.substr(i, end - i);
        bool ours = name.empty()
            ? ownTable && specifier.size() > 2 && !(specifier[1] >= '0' && specifier[1] <= '9')
            : xml::EqualsIgnoreCase(name, tableName) || xml::EqualsIgnoreCase(name, displayName);
        if (ours) {
            renamer.escaped = false;
            std::string renamed = renamer.Specifier(specifier);
            // A reference without its table's name ("[[Net %]]", "[@[Q1 (new)]]") is
            // given it when the new name is escaped: LibreOffice reads the escaped
            // form only after a table name, and both programs read it so.
            if (name.empty() && renamer.escaped)
                out += displayName.empty() ? tableName : displayName;
            out += renamed;
        } else
            out.append(specifier);
        i = end;
    }
    if (!renamer.changed)
        return std::nullopt;
    return out;
}

} // namespace tavrello::workbook
