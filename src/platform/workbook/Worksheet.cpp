/*
 * Builds and maintains an index over one worksheet part's XML so that cells can be read and
 * changed without parsing the text again. Load scans the sheetData once and records, for each cell
 * and row, its position and the byte offsets of its element in the text. Readers resolve values
 * from that text, from an inline pool or from the workbook's shared strings. Changes are kept
 * beside the text as replacement spans (edited XML in an arena, retyped cells, text edits), and
 * Assemble splices them into the text in offset order. WriteOver then swaps in the assembled text
 * and drops the index, marking it stale so that the next public call makes it again.
 */
#include "platform/workbook/WorkbookData.h"

#include "platform/workbook/Fault.h"
#include "platform/workbook/NumberFormat.h"
#include "platform/workbook/StructuredRefs.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

#include <unistd.h>

namespace tavrello::workbook {

using xml::Scanner;

namespace {

// Accepts only a string made entirely of decimal digits that fits in 32 bits. Empty input, a sign,
// spaces, trailing characters ("12a" stops before the end) and overflow all return false, and the
// caller's value must then be treated as unset.
bool ParseUnsigned(std::string_view s, std::uint32_t& value)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Row-major order, row first and then column. The cell index is kept sorted by it, and every
// lower_bound and upper_bound in this file depends on that.
bool CellLess(const CellRec& a, const CellRec& b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// Whether a cell holds a text constant (as ForEachTextConstant gives them): a shared,
// inline or str string that no formula computes.
bool HoldsTextConstant(const CellRec& cell)
{
    const auto kind = CellKind(cell.kind);
    return !(cell.flags & CellRec::Formula)
        && (kind == CellKind::SharedString || kind == CellKind::InlineString
            || kind == CellKind::FormulaString);
}

// The qualified name of the element whose start tag begins `tag` ("<x:c r=...").
std::string_view TagName(std::string_view tag)
{
    // Starts at 1 to step over '<'. The name runs up to whitespace, '/' or '>', so "<x:c r=" gives
    // "x:c" and "<row/>" gives "row".
    std::size_t end = 1;
    while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n'
        && tag[end] != '\r' && tag[end] != '/' && tag[end] != '>')
        ++end;
    return tag.substr(1, end - 1);
}

// Keeps the colon with the prefix ("x:c" gives "x:"), and gives an empty string when there is
// none, so the result can be pasted straight before a local name.
std::string PrefixOf(std::string_view qname)
{
    std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? std::string()
                                           : std::string(qname.substr(0, colon + 1));
}

// The attributes of a well-formed start tag, each as written (" name=\"value\"").
struct TagAttribute {
    std::string_view name;
    // Runs from the whitespace before the name to the closing quote, as in ` s="3"`, so that it
    // can be appended to new markup exactly as written.
    std::string_view text;
};
std::vector<TagAttribute> TagAttributes(std::string_view tag)
{
    std::vector<TagAttribute> out;
    // Attribute parsing starts right after the element name.
    std::size_t p = 1 + TagName(tag).size();
    while (p < tag.size()) {
        // Begins before the whitespace, so the whitespace becomes part of the attribute's text.
        std::size_t begin = p;
        while (
            p < tag.size() && (tag[p] == ' ' || tag[p] == '\t' || tag[p] == '\n' || tag[p] == '\r'))
            ++p;
        if (p >= tag.size() || tag[p] == '/' || tag[p] == '>')
            break;
        std::size_t nameStart = p;
        while (p < tag.size() && tag[p] != '=' && tag[p] != ' ' && tag[p] != '\t' && tag[p] != '\n'
            && tag[p] != '\r')
            ++p;
        std::string_view name = tag.substr(nameStart, p - nameStart);
        // Finding the next quote steps over '=' and any spaces around it; both quote kinds are
        // accepted.
        std::size_t quote = tag.find_first_of("\"'", p);
        if (quote == std::string_view::npos)
            break;
        // The value closes at the same kind of quote that opened it, so `a="it's"` stays one
        // value. An unclosed quote ends the list with the attributes found so far.
        std::size_t close = tag.find(tag[quote], quote + 1);
        if (close == std::string_view::npos)
            break;
        p = close + 1;
        out.push_back({ name, tag.substr(begin, p - begin) });
    }
    return out;
}

// When no unquoted '>' is found, the whole string is taken as the tag.
std::string_view StartTagOf(std::string_view element)
{
    const std::size_t end = StartTagEnd(element);
    return end == std::string_view::npos ? element : element.substr(0, end + 1);
}

// Where the content of the element whose start tag ends at `from` ends: the offset of
// its end tag. The text was checked by the scanner when it was read, so a walk over
// tags (quoted values stepped over), comments, CDATA sections and instructions finds it.
std::size_t ContentEnd(std::string_view text, std::size_t from)
{
    // Counts child elements that are open. An end tag met at depth 0 belongs to the element
    // itself.
    int depth = 0;
    std::size_t p = from;
    // Gives the offset just past the closing marker, or the end of the text when the marker is
    // missing, so the walk stops there.
    auto after = [&](std::size_t at, std::string_view close) {
        std::size_t end = text.find(close, at);
        return end == std::string_view::npos ? text.size() : end + close.size();
    };
    while (true) {
        p = text.find('<', p);
        if (p == std::string_view::npos)
            return text.size();
        // The character after '<' tells the kind; most are tags.
        const char next = p + 1 < text.size() ? text[p + 1] : '\0';
        // Comments, CDATA sections and processing instructions may hold '<', so each is stepped
        // over whole and never counted as a tag.
        if (next == '!' && text.compare(p, 4, "<!--") == 0) {
            p = after(p + 4, "-->");
        } else if (next == '!' && text.compare(p, 9, "<![CDATA[") == 0) {
            p = after(p + 9, "]]>");
        } else if (next == '?') {
            p = after(p + 2, "?>");
        } else if (next == '/') {
            if (depth == 0)
                return p;
            --depth;
            const std::size_t end = text.find('>', p + 2);
            p = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            // A self-closing child ends in "/>" and leaves the depth as it was; any other start
            // tag opens one more level.
            std::string_view tag = StartTagOf(text.substr(p));
            if (tag.size() < 2 || tag[tag.size() - 2] != '/')
                ++depth;
            p += tag.size();
        }
    }
}

// Where the element starting at `start` ends.
std::size_t ElementEnd(std::string_view text, std::size_t start)
{
    // An element whose start tag is self-closing ends with that tag. Otherwise the end is the '>'
    // of the end tag that ContentEnd found.
    std::string_view tag = StartTagOf(text.substr(start));
    const std::size_t tagEnd = start + tag.size();
    if (tag.size() >= 2 && tag[tag.size() - 2] == '/')
        return tagEnd;
    const std::size_t close = ContentEnd(text, tagEnd);
    const std::size_t end = text.find('>', close);
    return end == std::string_view::npos ? text.size() : end + 1;
}

// The start tag with r="..." added after the element name.
std::string WithRef(std::string_view tag, const std::string& ref)
{
    // For example, `<c s="1">` with ref "B2" becomes `<c r="B2" s="1">`. The tag must not already
    // carry an r.
    std::string_view name = TagName(tag);
    std::string out(tag.substr(0, 1 + name.size()));
    out += " r=\"" + ref + "\"";
    out.append(tag.substr(1 + name.size()));
    return out;
}

// The element of a shared-string cell written over an element whose start tag is `tag`:
// its attributes kept (but its reference, type and metadata), holding string `sst`.
void AppendSharedStringCell(
    std::string_view tag, int row, int column, std::uint32_t sst, std::string& out)
{
    // The v child takes the cell element's own prefix, so a prefixed sheet stays consistent. The
    // new reference is written first, and t="s" after the kept attributes.
    const std::string_view qname = TagName(tag);
    const std::string childPrefix = PrefixOf(qname);
    out += '<';
    out += qname;
    out += " r=\"";
    out += CellName(row, column);
    out += '"';
    // r, t, cm and vm are dropped because the rewritten cell gets a new reference and type, and
    // the old metadata would not match a shared-string value. For example, ` s="2" t="n"` keeps
    // only ` s="2"`.
    for (const TagAttribute& a : TagAttributes(tag)) {
        std::string_view local
            = a.name.substr(a.name.find(':') == std::string_view::npos ? 0 : a.name.find(':') + 1);
        if (a.name == "r" || a.name == "t" || a.name == "cm" || a.name == "vm"
            || (a.name.find(':') == std::string_view::npos && local == "r"))
            continue;
        out += a.text;
    }
    out += " t=\"s\"><";
    out += childPrefix;
    out += "v>";
    out += std::to_string(sst);
    out += "</";
    out += childPrefix;
    out += "v></";
    out += qname;
    out += '>';
}

// %.15G gives at most 15 significant digits with trailing zeros dropped. For example, 0.1 gives
// "0.1", 1e20 gives "1E+20", and negative zero is shown as "0".
std::string Shortest(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    if (text == "-0")
        text = "0";
    return text;
}

// Days from 1970-01-01 of a civil date.
long DaysFromCivil(long y, unsigned m, unsigned d)
{
    // Counts the year from March, so that a leap day falls at the end of the year. As a check,
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

// The serial number of an ISO 8601 date and time ("2024-03-01T10:30:00Z").
std::optional<double> IsoToSerial(std::string_view iso, bool date1904)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    int n = 0;
    std::string text(iso);
    // The date part is required. %n records where it ended, so that a time part can be looked for
    // after it.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3)
        return std::nullopt;
    // A time is read only after 'T' or a space. Its sscanf result is not checked, so the fields it
    // fails to read stay 0.
    if (n < int(text.size()) && (text[std::size_t(n)] == 'T' || text[std::size_t(n)] == ' '))
        std::sscanf(text.c_str() + n + 1, "%2d:%2d:%lf", &h, &mi, &sec);
    // Only month and day ranges are checked; a day such as February 31 still goes through
    // DaysFromCivil.
    if (mo < 1 || mo > 12 || d < 1 || d > 31)
        return std::nullopt;
    long days = DaysFromCivil(y, unsigned(mo), unsigned(d));
    double serial;
    if (date1904) {
        // In the 1904 system, serial 0 is 1904-01-01.
        serial = double(days - DaysFromCivil(1904, 1, 1));
    } else {
        // Counted from 1899-12-30, the 1st of January 1900 is 2 and becomes 1 at the next line.
        // The 1st of March 1900 is 61 and stays 61, which matches the application's count with its
        // 29th of February 1900.
        serial = double(days - DaysFromCivil(1899, 12, 30));
        if (serial < 61)
            serial -= 1; // before the 29th of February 1900 that the application counts
    }
    // The time becomes a fraction of a day; 10:30:00 gives 37800 / 86400 = 0.4375. A zone suffix
    // such as "Z" is not read.
    return serial + (h * 3600 + mi * 60 + sec) / 86400.0;
}

// Declared noreturn, so the code in Load that follows each call runs only when its check passed.
[[noreturn]] void CellFault(const Scanner& s, const std::string& what) { s.Fail(what); }

// What one sheet's text and index may take: half of the computer's memory.
std::size_t MemoryCap()
{
    // Computed once, on first use. When sysconf cannot tell the size, no cap applies (the largest
    // size_t). With 16 GiB of memory the cap is 8 GiB.
    static const std::size_t cap = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0)
            return std::size_t(-1);
        return std::size_t(pages) / 2 * std::size_t(size);
    }();
    return cap;
}

} // namespace

// Gives the offset of the '>' that closes the first tag, stepping over quoted values, or npos when
// there is none. For example, in `<c t=">">` it is the last character.
std::size_t StartTagEnd(std::string_view element)
{
    // Attribute values cannot hold '>' unescaped in what we write, but may in
    // what others wrote; step over quoted values.
    char quote = 0;
    for (std::size_t i = 0; i < element.size(); ++i) {
        const char c = element[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// ---- Loading -----------------------------------------------------------------------------------

void Worksheet::Data::Load()
{
    Scanner s(text, part);
    // The root must be a worksheet, dialogsheet or macrosheet element in the main namespace, or
    // the whole load fails.
    if (s.Next() != Scanner::Token::StartElement
        || !(s.Local() == "worksheet" || s.Local() == "dialogsheet" || s.Local() == "macrosheet")
        || !xml::IsMainNs(s.Namespace()))
        ThrowFault("the part " + part + " is not a worksheet");
    mainNs = std::string(s.Namespace());
    // Namespaces come back as views into the text: the same declaration, the same pointer.
    const std::string_view rootNs = s.Namespace();
    // The pointer comparison catches the usual case, where children take the root's declaration,
    // without calling IsMainNs each time.
    auto isMain = [&](std::string_view ns) {
        return (ns.data() == rootNs.data() && ns.size() == rootNs.size()) || xml::IsMainNs(ns);
    };
    // Kept with its colon so that new elements can be written with it. The sheetData's own prefix
    // replaces it once that element is met.
    prefix = s.Prefix().empty() ? std::string() : std::string(s.Prefix()) + ":";
    // Read on another thread, the sheet counts the references to the shared strings itself.
    SharedStrings* sst = detached ? nullptr : book->strings.get();
    // When the count of strings is known, each string starts at zero references. Otherwise the
    // vector grows as indexes are met below.
    if (detached && detached->strings != Detached::kStringsUnknown)
        detached->references.assign(detached->strings, 0);
    // Reserves a guess of one cell per 40 bytes of text, so the vector rarely has to grow.
    cells.reserve(text.size() / 40);
    // Read only for its texts, the sheet indexes its text constants alone. The growth of
    // the full index is followed on the count it would hold, so that a sheet too large for
    // memory fails as it does when read in full.
    std::size_t indexed = 0, capacity = cells.capacity();
    // While the cells come in order, each position once, a cell without a text constant is
    // left out at once: no later cell takes its place. After the first out of order, every
    // cell is kept until those that replace others are known, and the rest left out then.
    bool inOrder = true;
    // The last cell seen in texts-only mode, compared with each new one to notice cells written
    // out of order.
    CellRec previous;
    std::size_t rowCount = 0;
    // Read once for the whole sheet; it turns on the fast path for plain cells.
    const bool readPlain = xml::ReadPlainCells();

    while (true) {
        Scanner::Token t = s.Next();
        if (t == Scanner::Token::End)
            break;
        if (t != Scanner::Token::StartElement)
            continue;
        // Only children of the root are looked at here. Each one other than sheetData is skipped
        // whole, so deeper tokens do not reach this loop.
        if (s.Depth() != 2)
            continue;
        // Only the first sheetData in the main namespace is indexed; any later one is skipped
        // whole.
        if (!xml::SameName(s.Local(), "sheetData") || !isMain(s.Namespace()) || hasSheetData) {
            s.SkipElement();
            continue;
        }
        hasSheetData = true;
        // These offsets let SkipSheetData, KeepTextOutsideCells and Assemble find the start tag
        // and the content again without scanning.
        sheetDataStart = s.TokenStart();
        sheetDataTagEnd = s.TokenEnd();
        sheetDataSelfClosing = s.SelfClosing();
        prefix = s.Prefix().empty() ? std::string() : std::string(s.Prefix()) + ":";
        // A row without r takes the number after the previous row's, as in "row 4, then row 5".
        std::uint32_t lastRow = 0;
        while (true) {
            t = s.Next();
            // Reaching depth 1 means the sheetData end tag. Its offset is where rows with no row
            // below them are inserted.
            if (t == Scanner::Token::EndElement && s.Depth() == 1) {
                sheetDataEndStart = s.TokenStart();
                break;
            }
            if (t != Scanner::Token::StartElement)
                continue;
            if (s.Depth() != 3 || !xml::SameName(s.Local(), "row") || !isMain(s.Namespace())) {
                s.SkipElement();
                continue;
            }
            // Counts row elements, including those repeating a number, against the sheet's row
            // limit.
            if (rowCount >= std::size_t(kMaxRow))
                CellFault(s, "the sheet holds more than 1048576 rows, more than a sheet can have");
            RowRec row;
            row.start = std::uint32_t(s.TokenStart());
            row.tagEnd = std::uint32_t(s.TokenEnd());
            row.selfClosing = s.SelfClosing();
            if (const xml::Attribute* r = s.Find("r")) {
                std::uint32_t number = 0;
                // An explicit number must be a plain integer from 1 to kMaxRow; "0", "-1" and
                // "1e3" all fail.
                if (!ParseUnsigned(r->raw, number) || number < 1 || number > std::uint32_t(kMaxRow))
                    CellFault(s,
                        "the row number \"" + std::string(r->raw)
                            + "\" is not valid (rows run from 1 to 1048576)");
                row.row = number;
            } else {
                if (lastRow + 1 > std::uint32_t(kMaxRow))
                    CellFault(s, "it holds rows past row 1048576");
                row.row = lastRow + 1;
                // noRef tells Assemble that this row's number is implied, so the row must gain an
                // r if a row is inserted before it.
                row.noRef = true;
            }
            lastRow = row.row;
            std::uint32_t lastColumn = 0;
            // Counts every cell element, kept or dropped, so that the per-row limit applies to
            // what is written.
            std::size_t elements = 0; // the cells of this row, held or not
            // Cells written the plain way are read whole at once, when a <c> without a
            // prefix is a cell here.
            const bool plainCells = readPlain && !row.selfClosing && isMain(s.DefaultNamespace());
            xml::PlainCell plain;
            while (true) {
                // When ReadPlainCell does not take the next cell, the general token walk below
                // reads the next token instead.
                const bool isPlain = plainCells && s.ReadPlainCell(plain);
                if (!isPlain) {
                    t = s.Next();
                    if (t == Scanner::Token::EndElement && s.Depth() == 2) {
                        row.endTagStart = std::uint32_t(s.TokenStart());
                        break;
                    }
                    if (t != Scanner::Token::StartElement)
                        continue;
                    if (s.Depth() != 4 || !xml::SameName(s.Local(), "c")
                        || !isMain(s.Namespace())) {
                        s.SkipElement();
                        continue;
                    }
                    const auto raw = [&s](std::string_view name) {
                        const xml::Attribute* a = s.Find(name);
                        return a ? std::optional<std::string_view>(a->raw) : std::nullopt;
                    };
                    // The token path fills the same three attribute views, so the code after this
                    // treats both paths alike.
                    plain.r = raw("r");
                    plain.s = raw("s");
                    plain.t = raw("t");
                }
                if (++elements > std::size_t(kMaxColumn))
                    CellFault(s,
                        "row " + std::to_string(row.row)
                            + " holds more than 16384 cells, more than a row can have");
                CellRec cell;
                // While the cell is unedited, start is the offset of its start tag. Once it is
                // edited, CellXml and CompactEdits use the field as an index into edits or
                // retypes.
                cell.start = std::uint32_t(s.TokenStart());
                std::uint32_t style = 0;
                std::string_view type;
                if (plain.r) {
                    // The row comes from the reference itself, so a cell whose r names another row
                    // is filed under that row, not the one holding it.
                    auto position = ParseCellName(*plain.r);
                    if (!position)
                        CellFault(s,
                            "the cell reference \"" + std::string(*plain.r)
                                + "\" is not a cell within A1:XFD1048576");
                    cell.row = std::uint32_t(position->row);
                    cell.column = std::uint16_t(position->column);
                } else {
                    // A cell without r takes the column after the previous cell in the row. Both
                    // NoRef flags are set, so Assemble can add an r when the row is rebuilt.
                    if (lastColumn + 1 > std::uint32_t(kMaxColumn))
                        CellFault(
                            s, "row " + std::to_string(row.row) + " holds cells past column XFD");
                    cell.row = row.row;
                    cell.column = std::uint16_t(lastColumn + 1);
                    cell.flags |= CellRec::NoRef | CellRec::OrigNoRef;
                }
                lastColumn = cell.column;
                // A missing or unparsable style leaves 0, the default style.
                if (plain.s)
                    ParseUnsigned(*plain.s, style);
                if (plain.t)
                    type = *plain.t;
                bool hasValue = false, hasInline = false, hasOther = false;
                std::string_view valueRaw; // the <v> text as written
                // The pool size before this cell, so that inline text read for a cell that does
                // not keep it can be rolled back.
                std::size_t inlineStart = inlinePool.size();
                // The <v> text as written, from `valueStart` to `valueEnd`.
                const auto takeValue = [&](std::size_t valueStart, std::size_t valueEnd) {
                    hasValue = true;
                    std::string_view raw
                        = std::string_view(text).substr(valueStart, valueEnd - valueStart);
                    for (char c : raw)
                        if (c == '&' || c == '<' || c == '\r') {
                            cell.flags |= CellRec::Escaped;
                            break;
                        }
                    valueRaw = raw;
                    cell.value = std::uint32_t(valueStart);
                    // EmptyValue lets RawValue return "" without looking at the text.
                    if (valueEnd == valueStart)
                        cell.flags |= CellRec::EmptyValue;
                };
                if (isPlain) {
                    if (plain.formula) {
                        cell.flags |= CellRec::Formula;
                        // The two hints are shared by the whole sheet and stay set once set. '&'
                        // sets both, because an entity may stand for a quote or a '!'. The scan
                        // stops once both are set.
                        if (!formulasMayHoldQuotes || !formulasMayHoldMarks) {
                            for (std::size_t i = plain.formulaStart; i < plain.formulaEnd; ++i) {
                                const char c = text[i];
                                formulasMayHoldQuotes |= c == '"' || c == '&';
                                formulasMayHoldMarks |= c == '!' || c == '&';
                            }
                        }
                    }
                    if (plain.value)
                        takeValue(plain.valueStart, plain.valueEnd);
                }
                while (!isPlain) {
                    t = s.Next();
                    if (t == Scanner::Token::EndElement && s.Depth() == 3)
                        break;
                    if (t != Scanner::Token::StartElement)
                        continue;
                    bool main = isMain(s.Namespace());
                    // Only the first v counts; any later one goes through the catch-all below as
                    // other content.
                    if (s.Depth() == 5 && main && xml::SameName(s.Local(), "v") && !hasValue) {
                        std::size_t valueStart = s.TokenEnd();
                        std::size_t valueEnd = valueStart;
                        int texts = 0;
                        while (true) {
                            t = s.Next();
                            if (t == Scanner::Token::EndElement && s.Depth() == 4) {
                                valueEnd = s.TokenStart();
                                break;
                            }
                            // A value split over several text tokens, or written as CDATA, is not
                            // one plain run of bytes, so it must be decoded.
                            if (t == Scanner::Token::Text && (++texts > 1 || s.IsCData()))
                                cell.flags |= CellRec::Escaped;
                            if (t == Scanner::Token::StartElement)
                                CellFault(s, "a cell value holds an element");
                        }
                        takeValue(valueStart, valueEnd);
                    } else if (s.Depth() == 5 && main && xml::SameName(s.Local(), "f")) {
                        cell.flags |= CellRec::Formula;
                        // The token path sets both hints without looking at the formula text.
                        formulasMayHoldQuotes = formulasMayHoldMarks = true;
                        const xml::Attribute* ft = s.Find("t");
                        const xml::Attribute* ref = s.Find("ref");
                        if (ft && ref) {
                            // Blocks of one cell are not recorded. "dataTable" blocks are kept
                            // with the array blocks.
                            if (auto block = ParseBlock(ref->raw); block && block->count() > 1) {
                                if (ft->raw == "array" || ft->raw == "dataTable")
                                    arrayFormulas.push_back(*block);
                                else if (ft->raw == "shared")
                                    sharedFormulas.push_back(*block);
                            }
                        }
                        s.SkipElement();
                    } else if (s.Depth() == 5 && main && xml::SameName(s.Local(), "is")
                        && !hasInline) {
                        // Only the first inline string is read. Its text goes into the pool as a
                        // 4-byte length followed by the decoded bytes, and the length is filled in
                        // once the kind is known.
                        hasInline = true;
                        std::string raw;
                        xml::ReadStringItem(s, raw);
                        inlinePool.append(4, '\0'); // its length, filled in below
                        xml::DecodeOoxml(raw, inlinePool);
                    } else {
                        // Any other child, including a second v or is, sets hasOther, which keeps
                        // an otherwise empty cell in the index.
                        hasOther = true;
                        s.SkipElement();
                    }
                }
                CellKind kind = CellKind::Empty;
                // A missing type, or "n", makes a number when a value is present.
                if (type.empty() || xml::SameName(type, "n"))
                    kind = hasValue ? CellKind::Number : CellKind::Empty;
                else if (xml::SameName(type, "s"))
                    // An empty reference (<v/>) is an empty cell, as other readers take it.
                    kind = hasValue && !(cell.flags & CellRec::EmptyValue) ? CellKind::SharedString
                                                                           : CellKind::Empty;
                else if (xml::SameName(type, "str"))
                    kind = CellKind::FormulaString;
                else if (xml::SameName(type, "inlineStr"))
                    kind = hasInline ? CellKind::InlineString
                                     : (hasValue ? CellKind::FormulaString : CellKind::Empty);
                else if (xml::SameName(type, "b"))
                    kind = hasValue ? CellKind::Boolean : CellKind::Empty;
                else if (xml::SameName(type, "e"))
                    kind = hasValue ? CellKind::Error : CellKind::Empty;
                else if (xml::SameName(type, "d"))
                    kind = hasValue ? CellKind::Date : CellKind::Empty;
                else
                    s.Fail("the cell " + CellName(int(cell.row), cell.column)
                            + " has the unknown type \"" + std::string(type) + "\"",
                        cell.start);
                // For a shared string, the value is an index that must be below the table's size.
                // With 10 strings, "9" is accepted and "10" fails.
                if (kind == CellKind::SharedString) {
                    // Unescaped, the value is its text as written.
                    std::string decoded;
                    std::string_view raw = valueRaw;
                    if (cell.flags & CellRec::Escaped) {
                        decoded = RawValue(cell);
                        raw = decoded;
                    }
                    std::uint32_t index = 0;
                    std::size_t count = detached ? detached->strings : sst ? sst->Count() : 0;
                    if (!ParseUnsigned(raw, index) || index >= count)
                        s.Fail("the cell " + CellName(int(cell.row), cell.column)
                                + " refers to shared string \"" + std::string(raw)
                                + "\", but the workbook's shared-string table holds "
                                + std::to_string(count) + " strings",
                            cell.start);
                    // From here on, value holds the index, not an offset into the text, so the
                    // flags that describe the text are cleared.
                    cell.value = index;
                    cell.flags &= std::uint8_t(~(CellRec::Escaped | CellRec::EmptyValue));
                    // WasShared keeps a constant's original shared index reachable for SetCellXml
                    // and WriteSharedString.
                    if (!(cell.flags & CellRec::Formula))
                        cell.flags |= CellRec::WasShared;
                    if (detached) {
                        std::vector<std::uint32_t>& references = detached->references;
                        // Grows to the index plus one, or to double the size, whichever is more.
                        // With a size of 4 and index 10 it grows to 11.
                        if (index >= references.size())
                            references.resize(std::max<std::size_t>(
                                                  std::size_t(index) + 1, references.size() * 2),
                                0);
                        ++references[index];
                    } else
                        sst->Reference(index, 1);
                } else if (kind == CellKind::InlineString) {
                    // Offsets and lengths into the pool are 32 bits, so the pool cannot pass 4
                    // GiB.
                    if (inlinePool.size() > 0xFFFFFFFFu)
                        s.Fail("the sheet holds too much inline text", cell.start);
                    // The length excludes the 4-byte header. It is copied in with memcpy because
                    // the slot may not be aligned.
                    const auto length = std::uint32_t(inlinePool.size() - inlineStart - 4);
                    std::memcpy(inlinePool.data() + inlineStart, &length, 4);
                    cell.value = std::uint32_t(inlineStart);
                    cell.flags &= std::uint8_t(~(CellRec::Escaped | CellRec::EmptyValue));
                } else if (kind == CellKind::Empty) {
                    cell.value = 0;
                    // A cell with no value, formula, style or other content is dropped, and its
                    // row is marked hollow so that Reveal can bring such cells back later.
                    if (!(cell.flags & CellRec::Formula) && style == 0 && !hasOther) {
                        // It holds nothing: it costs nothing in the index.
                        row.hollow = true;
                        inlinePool.resize(inlineStart);
                        continue;
                    }
                }
                // Inline text read for a cell of another type is discarded.
                if (hasInline && kind != CellKind::InlineString)
                    inlinePool.resize(inlineStart);
                cell.kind = std::uint8_t(kind);
                // In texts-only mode, few cells are stored, so a count named capacity doubles as
                // the full index would. A sheet is then refused at the same size either way. For
                // example, at 1024 cells the next step is 2048, refused when 2048 records plus the
                // text exceed MemoryCap.
                if (textsOnly ? indexed == capacity : cells.size() == cells.capacity()) {
                    // The index grows; a sheet whose index would not fit in memory is refused.
                    const std::size_t count = textsOnly ? indexed : cells.size();
                    const std::size_t next = std::max<std::size_t>(count * 2, 1024);
                    if (next * sizeof(CellRec) + text.size() > MemoryCap())
                        s.Fail("it holds more cells than this computer's memory can hold ("
                                + std::to_string(count) + " read so far)",
                            cell.start);
                    if (textsOnly)
                        capacity = next;
                    else
                        cells.reserve(next);
                }
                if (textsOnly) {
                    // Out of order means not strictly after the previous cell, which includes a
                    // second cell at the same position.
                    if (indexed > 0 && !CellLess(previous, cell))
                        inOrder = false;
                    ++indexed;
                    previous = cell;
                    // While cells stay in order, a cell that is not a text constant can be dropped
                    // at once, since no later cell replaces it.
                    if (inOrder && !HoldsTextConstant(cell))
                        continue;
                }
                cells.push_back(cell);
            }
            ++rowCount;
            // Rows are not kept in texts-only mode, because nothing will be rewritten.
            if (!textsOnly)
                rows.push_back(row);
        }
    }

    // Shrinks only when more than a quarter of the capacity is unused. With 1000 cells, a capacity
    // of 1300 shrinks and one of 1250 stays.
    if (cells.capacity() > cells.size() + cells.size() / 4)
        cells.shrink_to_fit();
    if (!std::is_sorted(cells.begin(), cells.end(), CellLess)) {
        // The sort is stable, so cells at one position stay in the order they were written, which
        // the next step relies on.
        std::stable_sort(cells.begin(), cells.end(), CellLess);
    }
    // Two cells at one position: the one written last counts, as rows written twice merge.
    auto last = std::unique(cells.rbegin(), cells.rend(),
        [](const CellRec& a, const CellRec& b) { return a.row == b.row && a.column == b.column; });
    // The discarded cells are now at the front, before last.base().
    cells.erase(cells.begin(), last.base());
    // Dropping cells that are not text constants waits until now, because one of them written
    // later may have replaced a text cell.
    if (!inOrder)
        std::erase_if(cells, [](const CellRec& cell) { return !HoldsTextConstant(cell); });
    if (!std::is_sorted(rows.begin(), rows.end(),
            [](const RowRec& a, const RowRec& b) { return a.row < b.row; })) {
        // rowIndex pairs each row number with its place in rows, sorted stably by number. It stays
        // empty when the rows are already in order.
        rowIndex.reserve(rows.size());
        for (std::uint32_t i = 0; i < rows.size(); ++i)
            rowIndex.emplace_back(std::uint32_t(rows[i].row), i);
        std::stable_sort(rowIndex.begin(), rowIndex.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Texts-only loading ends by dropping the bytes of sheetData, now that the cells are indexed.
    if (textsOnly)
        KeepTextOutsideCells();
}

void Worksheet::Data::KeepTextOutsideCells()
{
    // What is read of a sheet after its cells (headers and footers, data validation) lies
    // outside its sheetData, whose cells' bytes are most of the text; the cells kept are
    // text constants whose texts lie elsewhere, but for "str" values, which are kept in the
    // inline pool. The text as read goes back at once, while the sheet is still
    // read: the lists made of the cells take its pages instead of new ones.
    if (!hasSheetData || sheetDataSelfClosing)
        return;
    // str values are read from the text, which is about to lose the content of sheetData, so they
    // are copied into the pool and marked CachedInPool for RawValue.
    for (CellRec& cell : cells) {
        if (CellKind(cell.kind) != CellKind::FormulaString || (cell.flags & CellRec::CachedInPool))
            continue;
        const std::string value = RawValue(cell);
        // Stopping here leaves the text whole, so str values not yet copied still find their
        // bytes; those already copied read from the pool.
        if (inlinePool.size() + 4 + value.size() > 0xFFFFFFFFu)
            return; // the text stays, and with it the values it holds
        const auto length = std::uint32_t(value.size());
        cell.value = std::uint32_t(inlinePool.size());
        cell.flags |= CellRec::CachedInPool;
        inlinePool.append(reinterpret_cast<const char*>(&length), 4).append(value);
    }
    std::string kept;
    kept.reserve(sheetDataTagEnd + (text.size() - sheetDataEndStart));
    // Keeps everything up to the end of the sheetData start tag and everything from its end tag
    // on; only the content between is dropped.
    kept.append(text, 0, sheetDataTagEnd).append(text, sheetDataEndStart);
    text = std::move(kept);
    // The content is gone, so the end tag now starts right where the start tag ends.
    sheetDataEndStart = sheetDataTagEnd;
}

std::size_t Worksheet::Data::RowsUpTo(std::uint32_t number) const
{
    // Finds the first row in number order whose number exceeds `number`, so the result counts the
    // rows numbered at most `number`. For rows 2, 5, 5, 9 and number 5 it returns 3; for number 0
    // it returns 0.
    std::size_t low = 0, high = rows.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (RowByNumber(middle).first <= number)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

RowRec* Worksheet::Data::FindRow(std::uint32_t number)
{
    // With one number on several rows, the one found is the last in sorted order; the sort is
    // stable, so that is the last one written. nullptr when there is none.
    const std::size_t k = RowsUpTo(number);
    if (k > 0 && RowByNumber(k - 1).first == number)
        return &rows[RowByNumber(k - 1).second];
    return nullptr;
}

// ---- Reading -----------------------------------------------------------------------------------

std::ptrdiff_t Worksheet::Data::Find(int row, int column) const
{
    // Tries the last cell found and the one after it first, so reading along a row avoids a binary
    // search. hint is changed even though the method is const.
    for (std::size_t i = hint; i < hint + 2 && i < cells.size(); ++i)
        if (cells[i].row == std::uint32_t(row) && cells[i].column == column) {
            hint = i;
            return std::ptrdiff_t(i);
        }
    CellRec key;
    key.row = std::uint32_t(row);
    key.column = std::uint16_t(column);
    // A binary search over the sorted index; -1 when no cell is stored at the position.
    auto it = std::lower_bound(cells.begin(), cells.end(), key, CellLess);
    if (it == cells.end() || it->row != key.row || it->column != key.column)
        return -1;
    hint = std::size_t(it - cells.begin());
    return it - cells.begin();
}

std::string Worksheet::Data::RawValue(const CellRec& cell) const
{
    // A value copied into the pool is read from there, with its 4-byte length first.
    if (cell.flags & CellRec::CachedInPool) {
        std::uint32_t length = 0;
        std::memcpy(&length, inlinePool.data() + cell.value, 4);
        return inlinePool.substr(cell.value + 4, length);
    }
    if (cell.flags & CellRec::EmptyValue)
        return {};
    const std::string_view all(text);
    // An unescaped value runs from its offset to the next '<', the v end tag.
    if (!(cell.flags & CellRec::Escaped)) {
        const std::size_t end = all.find('<', cell.value);
        return std::string(all.substr(cell.value, end - cell.value));
    }
    // An escaped value is decoded piece by piece. CDATA is taken as written, comments and
    // instructions are dropped, and other runs go through DecodeXml. An unclosed piece ends the
    // value.
    std::string_view raw = all.substr(cell.value, ContentEnd(all, cell.value) - cell.value);
    // Escapes, CDATA or comments inside <v> (the scanner saw each of them closed).
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        if (raw.compare(i, 9, "<![CDATA[") == 0) {
            std::size_t close = raw.find("]]>", i + 9);
            if (close == std::string_view::npos)
                break;
            out.append(raw.substr(i + 9, close - i - 9));
            i = close + 3;
        } else if (raw.compare(i, 4, "<!--") == 0) {
            std::size_t close = raw.find("-->", i + 4);
            if (close == std::string_view::npos)
                break;
            i = close + 3;
        } else if (raw.compare(i, 2, "<?") == 0) {
            std::size_t close = raw.find("?>", i + 2);
            if (close == std::string_view::npos)
                break;
            i = close + 2;
        } else {
            std::size_t lt = raw.find('<', i + 1);
            std::string_view part
                = raw.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
            xml::DecodeXml(part, out);
            i = lt == std::string_view::npos ? raw.size() : lt;
        }
    }
    return out;
}

std::string_view Worksheet::Data::CellXml(const CellRec& cell) const
{
    // An XML edit is read from the arena through its slot in edits. Retyped cells hold no XML of
    // their own and are built by AppendCellXml.
    if (cell.edited && !cell.retyped) {
        const CellEdit& e = edits[cell.start];
        return std::string_view(editArena).substr(e.offset, e.length);
    }
    const std::size_t start = StartOf(cell);
    return std::string_view(text).substr(start, CellEnd(cell) - start);
}

void Worksheet::Data::AppendCellXml(const CellRec& cell, std::string& out) const
{
    // A retyped cell is written from its original start tag, with the shared-string index now held
    // in value.
    if (IsRetyped(cell))
        AppendSharedStringCell(StartTagOf(std::string_view(text).substr(StartOf(cell))),
            int(cell.row), cell.column, cell.value, out);
    else
        out += CellXml(cell);
}

std::size_t Worksheet::Data::RetypedSizeBound(const CellRec& cell) const
{
    // The tag's attributes at most, its name twice, the prefix twice, the reference,
    // the index and the markup around them.
    return 3 * StartTagOf(std::string_view(text).substr(StartOf(cell))).size() + 64;
}

std::size_t Worksheet::Data::CellEnd(const CellRec& cell) const
{
    return ElementEnd(text, StartOf(cell));
}

std::uint32_t Worksheet::Data::StyleOf(const CellRec& cell) const
{
    // A cell's style is read from its current start tag. A retyped cell keeps its original
    // attributes, so its s comes from the text.
    std::string_view tag = cell.edited && !IsRetyped(cell)
        ? StartTagOf(CellXml(cell))
        : StartTagOf(std::string_view(text).substr(StartOf(cell)));
    std::uint32_t style = 0;
    for (const TagAttribute& a : TagAttributes(tag)) {
        if (a.name != "s")
            continue;
        // The attribute text looks like ` s="3"`. Everything after the first quote is `3"`, and
        // dropping the last character leaves 3. A bad value leaves the style at 0.
        std::string_view v = a.text.substr(a.text.find_first_of("\"'") + 1);
        ParseUnsigned(v.substr(0, v.size() - 1), style);
        break;
    }
    return style;
}

std::string_view Worksheet::Data::InlineText(const CellRec& cell) const
{
    std::uint32_t length = 0;
    // The pool holds a 4-byte length at value, followed by that many bytes.
    std::memcpy(&length, inlinePool.data() + cell.value, 4);
    return std::string_view(inlinePool).substr(cell.value + 4, length);
}

std::ptrdiff_t Worksheet::Data::Reveal(int row, int column)
{
    // Every cell of the row goes into the index, so that a cell added to the row later
    // is written in its place among them.
    const std::size_t first = RowsUpTo(std::uint32_t(row) - 1), last = RowsUpTo(std::uint32_t(row));
    std::vector<CellRec> found;
    for (std::size_t r = first; r != last; ++r) {
        RowRec& rec = rows[RowByNumber(r).second];
        // Only hollow rows left cells out. Clearing the mark means each row is scanned at most
        // once.
        if (!rec.hollow)
            continue;
        rec.hollow = false;
        std::string_view rowText
            = std::string_view(text).substr(rec.start, RowEnd(rec) - rec.start);
        // Scanning the row's text alone makes the depths relative: the row is at depth 1 and its
        // cells at depth 2.
        Scanner s(rowText, part, mainNs);
        std::uint32_t lastColumn = 0;
        while (true) {
            Scanner::Token t = s.Next();
            if (t == Scanner::Token::End)
                break;
            if (t != Scanner::Token::StartElement || s.Depth() != 2)
                continue;
            if (s.Local() != "c" || !xml::IsMainNs(s.Namespace())) {
                s.SkipElement();
                continue;
            }
            // A revealed cell is indexed as empty and filed under the row asked for; only its
            // column is taken from its r.
            CellRec cell;
            cell.row = std::uint32_t(row);
            cell.column = std::uint16_t(lastColumn + 1);
            cell.flags = CellRec::NoRef | CellRec::OrigNoRef;
            if (const xml::Attribute* a = s.Find("r")) {
                auto position = ParseCellName(a->raw);
                cell.column = position ? std::uint16_t(position->column) : cell.column;
                // An r clears both NoRef flags, since the element already names its position.
                cell.flags = 0;
            }
            lastColumn = cell.column;
            cell.kind = std::uint8_t(CellKind::Empty);
            // The scanner's offsets are relative to the row, so the row's start is added to make
            // them offsets into the text.
            cell.start = std::uint32_t(rec.start + s.TokenStart());
            if (!s.SelfClosing())
                s.SkipElement();
            // Cells already in the index, held for their content, are left as they are.
            if (Find(row, cell.column) < 0) // one left out of the index
                found.push_back(cell);
        }
    }
    if (!found.empty()) {
        for (const CellRec& cell : found) {
            auto it = std::lower_bound(cells.begin(), cells.end(), cell, CellLess);
            if (it != cells.end() && it->row == cell.row && it->column == cell.column)
                *it = cell; // the last one at a position counts
            else
                cells.insert(it, cell);
        }
        // The index changed, so the cached used range is recomputed on next use.
        used.reset();
    }
    return Find(row, column);
}

void Worksheet::Data::SetCellXml(std::size_t index, const std::string& xml)
{
    CellRec& cell = cells[index];
    // Replacement XML is appended to the arena. Bytes of earlier edits stay there until
    // CompactEdits.
    CellEdit span { std::uint32_t(editArena.size()), std::uint32_t(xml.size()), 0 };
    editArena += xml;
    if (!cell.edited || cell.retyped) {
        // A cell read as a shared-string cell keeps the index it had with its first edit.
        span.originalShared = cell.edited       ? retypes[cell.start].originalShared
            : (cell.flags & CellRec::WasShared) ? cell.value
                                                : 0;
        edits.push_back(span);
        SetEdit(cell, std::uint32_t(edits.size() - 1));
    } else {
        // A later edit reuses the cell's slot and keeps what the first edit recorded.
        span.originalShared = edits[cell.start].originalShared;
        span.start = edits[cell.start].start;
        edits[cell.start] = span;
    }
    dirty = true;
}

// ---- Writing -----------------------------------------------------------------------------------

std::size_t Worksheet::Data::WriteSharedString(int row, int column, std::uint32_t sst)
{
    std::ptrdiff_t found = Find(row, column);
    std::string xml;
    // A new cell is placed in sorted order and marked New. Its row, when one exists, is rebuilt so
    // the cell lands among its neighbours; otherwise Assemble writes a new row.
    if (found < 0) {
        const std::string ref = CellName(row, column);
        const std::string index = std::to_string(sst);
        CellRec cell;
        cell.row = std::uint32_t(row);
        cell.column = std::uint16_t(column);
        cell.flags = CellRec::New;
        auto it = std::lower_bound(cells.begin(), cells.end(), cell, CellLess);
        found = it - cells.begin();
        cells.insert(it, cell);
        used.reset();
        if (RowRec* r = FindRow(std::uint32_t(row)))
            r->rebuild = true;
        // With prefix "x:" and sst 7, this writes `<x:c r="..." t="s"><x:v>7</x:v></x:c>`, where r
        // holds CellName(row, column).
        xml = "<" + prefix + "c r=\"" + ref + "\" t=\"s\"><" + prefix + "v>" + index + "</" + prefix
            + "v></" + prefix + "c>";
    } else {
        CellRec& cell = cells[std::size_t(found)];
        // A cell as read, or one already retyped, gets a retype record instead of XML, and its
        // element is built when the part is written.
        if (!(cell.flags & CellRec::New) && (!cell.edited || IsRetyped(cell))) {
            // Its element as read, retyped: made when the part is written. The same
            // element written again is the same retyped element.
            if (!cell.edited) {
                retypes.push_back(
                    { (cell.flags & CellRec::WasShared) ? cell.value : std::uint32_t(0), 0 });
                SetRetype(cell, std::uint32_t(retypes.size() - 1));
            }
            dirty = true;
        } else {
            // A new or XML-edited cell is rewritten from its current start tag, keeping its other
            // attributes.
            xml.reserve(64);
            AppendSharedStringCell(StartTagOf(CellXml(cell)), row, column, sst, xml);
        }
    }
    // Taken again by index because the insertion above may have moved the vector's storage.
    CellRec& cell = cells[std::size_t(found)];
    if (!xml.empty())
        SetCellXml(std::size_t(found), xml);
    cell.kind = std::uint8_t(CellKind::SharedString);
    // The written element has an r and a plain value, so the formula, escaping, missing-reference
    // and pool flags no longer hold.
    cell.flags &= std::uint8_t(
        ~(CellRec::Formula | CellRec::Escaped | CellRec::NoRef | CellRec::CachedInPool));
    cell.value = sst;
    return std::size_t(found);
}

void Worksheet::Data::CompactEdits()
{
    // Counts the slots and arena bytes still used by edited cells. When all are used, nothing is
    // rebuilt.
    std::size_t live = 0, liveRetypes = 0, bytes = 0;
    for (const CellRec& cell : cells) {
        if (!cell.edited)
            continue;
        if (cell.retyped) {
            ++liveRetypes;
        } else {
            ++live;
            bytes += edits[cell.start].length;
        }
    }
    if (live == edits.size() && liveRetypes == retypes.size() && bytes == editArena.size())
        return;
    std::string arena;
    std::vector<CellEdit> kept;
    std::vector<Retype> keptRetypes;
    arena.reserve(bytes);
    kept.reserve(live);
    keptRetypes.reserve(liveRetypes);
    // Rebuilds the arena and both lists in cell order, pointing each cell's start at its new slot.
    // A cell edited twice leaves its first span behind, and that span is dropped here.
    for (CellRec& cell : cells) {
        if (!cell.edited)
            continue;
        if (cell.retyped) {
            keptRetypes.push_back(retypes[cell.start]);
            cell.start = std::uint32_t(keptRetypes.size() - 1);
            continue;
        }
        CellEdit edit = edits[cell.start];
        arena.append(editArena, edit.offset, edit.length);
        edit.offset = std::uint32_t(arena.size() - edit.length);
        cell.start = std::uint32_t(kept.size());
        kept.push_back(edit);
    }
    editArena.swap(arena);
    edits.swap(kept);
    retypes.swap(keptRetypes);
}

bool Worksheet::Data::HasChanges() const
{
    // A new cell is edited through SetCellXml, so the checks for edited cells and rebuilt rows
    // also cover added cells.
    if (!textEdits.empty())
        return true;
    for (const RowRec& row : rows)
        if (row.rebuild)
            return true;
    for (const CellRec& cell : cells)
        if (cell.edited)
            return true;
    return false;
}

bool Worksheet::Data::SkipSheetData(xml::Scanner& s) const
{
    // Applies only to a scanner over this same buffer (the pointers are compared), standing on the
    // indexed sheetData start tag. Otherwise false, and the caller skips the element itself.
    if (!hasSheetData || sheetDataSelfClosing || s.Text().data() != text.data()
        || s.TokenStart() != sheetDataStart || s.SelfClosing())
        return false;
    s.SkipElementTo(sheetDataEndStart);
    return true;
}

void Worksheet::Data::RewriteOuterFormulas(const std::function<bool(xml::Scanner&)>& element,
    const std::function<std::optional<std::string>(std::string_view)>& rewrite)
{
    // Formulas outside cells: formula, formula1 and formula2 in the main namespace, and f in the
    // Excel 2006 namespace.
    const auto outerFormula = [](std::string_view ns, std::string_view local) {
        return (xml::IsMainNs(ns)
                   && (local == "formula" || local == "formula1" || local == "formula2"))
            || (ns == xml::kExcel2006Ns && local == "f");
    };
    xml::Scanner s(text, part);
    while (true) {
        xml::Scanner::Token t = s.Next();
        if (t == xml::Scanner::Token::End)
            break;
        if (t != xml::Scanner::Token::StartElement)
            continue;
        // Cell formulas are handled by RewriteCellFormula, so sheetData is stepped over, by
        // jumping to its end when possible.
        if (s.Depth() == 2 && s.Local() == "sheetData") {
            if (!SkipSheetData(s))
                s.SkipElement();
            continue;
        }
        // The element callback may take an element itself by returning true.
        if (element && element(s))
            continue;
        if (!outerFormula(s.Namespace(), s.Local()) || s.SelfClosing())
            continue;
        // Only a formula whose first token is plain text is rewritten; a self-closing element or
        // one starting with CDATA is left alone.
        if (s.Next() != xml::Scanner::Token::Text || s.IsCData())
            continue;
        const std::size_t start = s.TokenStart();
        // Starts from an earlier edit of the same text when there is one, so successive rewrites
        // build on each other.
        auto current = CurrentText(start, s.RawText());
        if (!current)
            continue;
        auto rewritten = rewrite(*current);
        if (!rewritten)
            continue;
        EditText(start, s.TokenEnd(), *rewritten);
    }
}

std::optional<std::string> Worksheet::Data::CurrentText(
    std::size_t start, std::string_view raw, bool attribute) const
{
    // Edits are keyed by start offset, so the text of an earlier edit is returned unescaped. Raw
    // text that cannot be decoded gives nullopt, and the caller leaves it alone.
    auto existing = textEdits.find(start);
    if (existing != textEdits.end())
        return existing->second.text;
    std::string decoded;
    if (!xml::DecodeXml(raw, decoded, attribute))
        return std::nullopt;
    return decoded;
}

void Worksheet::Data::EditText(
    std::size_t start, std::size_t end, const std::string& text, bool attribute)
{
    // Keeps the escaped XML for Assemble and the plain text for CurrentText. A second edit at the
    // same offset replaces the first.
    TextEdit edit;
    edit.end = end;
    if (attribute)
        xml::EscapeAttribute(text, edit.xml);
    else
        xml::EscapeText(text, edit.xml);
    edit.text = text;
    textEdits[start] = std::move(edit);
    dirty = true;
}

void Worksheet::Data::RenameInFormulas(
    const TableInfo& table, const std::string& oldName, const std::string& newName)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellRec& cell = cells[i];
        if (!(cell.flags & CellRec::Formula))
            continue;
        // `own` is true for a formula cell inside the table's own range on this sheet; the outer
        // formulas below always pass false.
        const bool own
            = table.sheetIndex == sheetIndex && table.ref.contains(int(cell.row), cell.column);
        RewriteCellFormula(i, [&](std::string_view formula) {
            return RenameColumnReferences(
                formula, table.name, table.displayName, oldName, newName, own);
        });
    }
    // Conditional formats and data validation, including their extension forms.
    RewriteOuterFormulas(nullptr, [&](std::string_view formula) {
        return RenameColumnReferences(
            formula, table.name, table.displayName, oldName, newName, false);
    });
}

// ---- Saving ------------------------------------------------------------------------------------

std::string Worksheet::Data::Assemble() { return Assemble(false); }

std::string Worksheet::Data::Assemble(bool releaseBehind)
{
    // Replaces the text from start to end with `text`, or with a retyped cell built while writing.
    struct Piece {
        std::size_t start, end;
        std::string_view text;
        const CellRec* retyped = nullptr; // a retyped cell, made as it is written
    };
    std::vector<Piece> pieces;
    // A deque keeps its strings in place as more are added, so the views held by the pieces stay
    // valid.
    std::deque<std::string> owned;
    pieces.reserve(edits.size() + textEdits.size() + 8);

    auto rowOf = [&](std::uint32_t number) { return FindRow(number); };
    // The cells filed under one row: from column 0 of that row up to the first cell of a later
    // row.
    auto cellsOfRow = [&](std::uint32_t number) {
        CellRec key;
        key.row = number;
        key.column = 0;
        auto first = std::lower_bound(cells.begin(), cells.end(), key, CellLess);
        auto last = first;
        while (last != cells.end() && last->row == number)
            ++last;
        return std::make_pair(first, last);
    };

    // Rows that do not exist yet: each goes before the first row below it.
    std::map<std::size_t, std::string> insertions;
    {
        std::uint32_t current = 0;
        for (const CellRec& cell : cells) {
            // Looks only at new cells in rows not yet written; current avoids writing one row
            // twice.
            if (!(cell.flags & CellRec::New) || cell.row == current || rowOf(cell.row))
                continue;
            current = cell.row;
            std::string xml = "<" + prefix + "row r=\"" + std::to_string(cell.row) + "\">";
            auto [first, last] = cellsOfRow(cell.row);
            // Only the new cells go into the new row; a cell filed under it by an explicit r
            // elsewhere stays in its element.
            for (auto it = first; it != last; ++it)
                if (it->flags
                    & CellRec::New) // a cell of this row written elsewhere stays where it is
                    xml += CellXml(*it);
            xml += "</" + prefix + "row>";
            // The first row numbered above the new one. With rows 2 and 5, a new row 3 goes before
            // row 5; with no row above, it goes before the sheetData end tag.
            const std::size_t next = RowsUpTo(cell.row);
            std::size_t at = sheetDataEndStart;
            if (next != rows.size()) {
                RowRec& below = rows[RowByNumber(next).second];
                at = below.start;
                // The inserted row would shift this row's implied number, so it is rebuilt with an
                // r.
                if (below.noRef)
                    below.rebuild = true; // it must now say which row it is
            }
            insertions[at] += xml;
        }
    }
    for (auto& [at, xml] : insertions) {
        // A self-closing sheetData has no rows, so every new row falls at one offset. The whole
        // tag is replaced, and `<sheetData/>` becomes `<sheetData>rows</sheetData>`.
        if (sheetDataSelfClosing) {
            std::string_view tag
                = std::string_view(text).substr(sheetDataStart, sheetDataTagEnd - sheetDataStart);
            std::size_t slash = tag.rfind('/');
            std::string open(tag.substr(0, slash));
            while (!open.empty()
                && (open.back() == ' ' || open.back() == '\t' || open.back() == '\n'
                    || open.back() == '\r'))
                open.pop_back();
            owned.push_back(open + ">" + xml + "</" + std::string(TagName(tag)) + ">");
            pieces.push_back({ sheetDataStart, sheetDataTagEnd, owned.back() });
        } else {
            pieces.push_back({ at, at, xml });
        }
    }

    // Rows that gained cells are written anew: the cells written in them, each with
    // its change, and the new cells in column order among them.
    std::vector<std::pair<std::size_t, std::size_t>> rebuilt; // spans of the rows written anew
    std::vector<std::uint32_t> byStart; // existing cells in the order of the text
    for (const RowRec& row : rows)
        if (row.rebuild)
            rebuilt.emplace_back(row.start, RowEnd(row));
    if (!rebuilt.empty()) {
        std::sort(rebuilt.begin(), rebuilt.end());
        // Existing cells sorted by their offset in the text, so the cells inside each rebuilt
        // row's span are found by binary search.
        for (std::uint32_t i = 0; i < cells.size(); ++i)
            if (!(cells[i].flags & CellRec::New))
                byStart.push_back(i);
        std::sort(byStart.begin(), byStart.end(), [&](std::uint32_t a, std::uint32_t b) {
            return StartOf(cells[a]) < StartOf(cells[b]);
        });
    }
    auto cellXmlWithRef = [&](const CellRec& cell) {
        if (IsRetyped(cell)) {
            std::string xml;
            AppendCellXml(cell, xml);
            return xml;
        }
        std::string_view xml = CellXml(cell);
        // An unedited cell without r gains one, because a new cell placed before it would change
        // its implied column.
        if ((cell.flags & CellRec::NoRef) && !cell.edited) {
            std::string_view tag = StartTagOf(xml);
            return WithRef(tag, CellName(int(cell.row), cell.column))
                + std::string(xml.substr(tag.size()));
        }
        return std::string(xml);
    };
    for (RowRec& row : rows) {
        if (!row.rebuild)
            continue;
        std::string xml;
        std::string_view tag = std::string_view(text).substr(row.start, row.tagEnd - row.start);
        std::string open(tag);
        // A self-closing row is reopened, its "/>" and trailing whitespace replaced by '>'.
        if (row.selfClosing) {
            open = std::string(tag.substr(0, tag.rfind('/')));
            while (!open.empty()
                && (open.back() == ' ' || open.back() == '\t' || open.back() == '\n'
                    || open.back() == '\r'))
                open.pop_back();
            open += '>';
        }
        if (row.noRef)
            open = WithRef(open, std::to_string(row.row));
        xml += open;
        std::vector<const CellRec*> added;
        // With several rows of one number, only the one FindRow returns, the last written,
        // receives the new cells.
        if (rowOf(row.row) == &row) {
            auto [first, last] = cellsOfRow(row.row);
            for (auto it = first; it != last; ++it)
                if (it->flags & CellRec::New)
                    added.push_back(&*it);
        }
        auto next = added.begin();
        std::size_t tail = row.tagEnd;
        auto from = std::lower_bound(byStart.begin(), byStart.end(), row.tagEnd,
            [&](std::uint32_t i, std::size_t offset) { return StartOf(cells[i]) < offset; });
        for (auto it = from; it != byStart.end() && StartOf(cells[*it]) < row.endTagStart; ++it) {
            const CellRec& cell = cells[*it];
            // New cells go in before the first existing cell of a higher column. Existing cells
            // filed under another row do not place them.
            while (next != added.end() && cell.row == row.row && (*next)->column < cell.column)
                xml += CellXml(**next++);
            xml += cellXmlWithRef(cell);
            // tail follows the end of the last cell, so that non-cell content after it, and the
            // row end tag, are copied as written.
            tail = std::max<std::size_t>(tail, CellEnd(cell));
        }
        while (next != added.end())
            xml += CellXml(**next++);
        if (row.selfClosing) {
            xml += "</" + std::string(TagName(tag)) + ">";
        } else {
            // The min keeps the count from wrapping when tail lies past the end tag.
            xml.append(text, tail, row.endTagStart - std::min<std::size_t>(tail, row.endTagStart));
            xml.append(text, row.endTagStart, RowEnd(row) - row.endTagStart);
        }
        owned.push_back(std::move(xml));
        pieces.push_back({ row.start, RowEnd(row), owned.back() });
    }

    // Cells written in place.
    for (const CellRec& cell : cells) {
        if (!cell.edited || (cell.flags & CellRec::New))
            continue;
        const std::size_t start = StartOf(cell);
        // The first rebuilt span starting after this cell is found; the span before it holds the
        // cell if the cell starts before that span's end.
        auto r = std::upper_bound(
            rebuilt.begin(), rebuilt.end(), std::make_pair(start, ~std::size_t(0)));
        if (r != rebuilt.begin() && start < (r - 1)->second)
            continue; // written with its row
        // Retyped cells are built while writing, so the pieces hold no string for them.
        if (IsRetyped(cell))
            pieces.push_back({ start, CellEnd(cell), {}, &cell });
        else
            pieces.push_back({ start, CellEnd(cell), CellXml(cell) });
    }
    for (const auto& [start, edit] : textEdits)
        pieces.push_back({ start, edit.end, edit.xml });

    // Sorted by start, then end. At one offset, an insertion (start equals end) comes before a
    // rebuilt row beginning there, so new rows land before it.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // An upper bound on what the pieces add, so the output is reserved once and not reallocated
    // while writing.
    std::size_t extra = 0;
    for (const Piece& p : pieces)
        extra += p.retyped ? RetypedSizeBound(*p.retyped) : p.text.size();
    std::string out;
    out.reserve(text.size() + extra);
    // From here on nothing is allocated, so nothing fails: the text as read can be let go
    // of behind the copy, a megabyte at a time (nothing before `pos` is read again).
    constexpr std::size_t kReleaseStep = std::size_t(1) << 20;
    // Pages are released only when asked for and when the text is at least 4 MiB.
    const bool release = releaseBehind && text.size() >= 4 * kReleaseStep;
    std::size_t pos = 0, released = 0;
    for (const Piece& p : pieces) {
        // A piece starting inside one already written is covered by it and is skipped.
        if (p.start < pos)
            continue; // inside a piece already written
        out.append(text, pos, p.start - pos);
        if (p.retyped)
            AppendCellXml(*p.retyped, out);
        else
            out.append(p.text);
        pos = p.end;
        if (release && pos - released >= kReleaseStep) {
            ReleasePages(text.data() + released, text.data() + pos);
            released = pos;
        }
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string_view Worksheet::Data::WriteOver()
{
    // The assembled text takes the buffer's place, and the old bytes are freed by swapping with an
    // empty string.
    std::string written = Assemble(true);
    text.swap(written);
    std::string().swap(written);
    // The index and the replacements are let go of: the text says all they said. The
    // index is made again from the text when the sheet is next used (Reindex).
    std::vector<CellRec>().swap(cells);
    std::vector<RowRec>().swap(rows);
    std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(rowIndex);
    std::string().swap(inlinePool);
    std::string().swap(editArena);
    std::vector<CellEdit>().swap(edits);
    std::vector<Retype>().swap(retypes);
    textEdits.clear();
    arrayFormulas.clear();
    sharedFormulas.clear();
    used.reset();
    hint = 0;
    dirty = false;
    // stale makes each public accessor ask for the sheet's data again before using the index.
    stale = true;
    return text;
}

void Worksheet::Data::Reindex()
{
    if (!stale)
        return;
    // A fresh Data takes the sheet's identity and its text. It loads with a detached counter, so
    // the workbook's reference counts are not raised a second time.
    Data fresh;
    fresh.book = book;
    fresh.sheetIndex = sheetIndex;
    fresh.part = part;
    fresh.encoding = encoding;
    fresh.tables = tables;
    // The references to the shared strings are counted already: these are not added.
    fresh.detached = std::make_unique<Detached>();
    fresh.detached->strings = Detached::kStringsUnknown;
    fresh.text.swap(text);
    try {
        fresh.Load();
    } catch (...) {
        // On failure the text goes back to this object, which is left as it was before the call,
        // and the error is passed on.
        text.swap(fresh.text);
        throw;
    }
    fresh.detached.reset();
    *this = std::move(fresh);
}

// ---- The public face ---------------------------------------------------------------------------

Worksheet::Worksheet(std::unique_ptr<Data> data)
    : d_(std::move(data))
{
}

Worksheet::~Worksheet() = default;

const std::string& Worksheet::Name() const
{
    // The name comes from the workbook's list of sheets at this sheet's index.
    return d_->book->sheets[std::size_t(d_->sheetIndex)].info.name;
}

int Worksheet::SheetIndex() const { return d_->sheetIndex; }

CellBlock Worksheet::UsedRange() const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    // A sheet with no stored cells reports the single cell A1.
    if (d_->cells.empty())
        return CellBlock { 1, 1, 1, 1 };
    if (d_->used)
        return *d_->used;
    // The index is sorted, so the first and last cells give the rows, while the columns need a
    // scan. With cells B2, D5 and A7, the result spans rows 2 to 7 and columns 1 to 4.
    CellBlock block { int(d_->cells.front().row), kMaxColumn, int(d_->cells.back().row), 1 };
    for (const CellRec& cell : d_->cells) {
        block.firstColumn = std::min<int>(block.firstColumn, cell.column);
        block.lastColumn = std::max<int>(block.lastColumn, cell.column);
    }
    // Cached until a change to the index resets it.
    d_->used = block;
    return block;
}

bool Worksheet::HasStoredCells() const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    return !d_->cells.empty();
}

std::size_t Worksheet::StoredCellCount() const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    return d_->cells.size();
}

CellPositions Worksheet::StoredCells() const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    // The spans are counted first, so that the list is allocated once, at its size.
    std::size_t spans = 0;
    // Counting spans first lets the list reserve once at its final size.
    CellPosition last; // no row is 0
    for (const CellRec& cell : d_->cells) {
        const CellPosition at { int(cell.row), cell.column };
        spans += !CellPositions::Extends(last, at);
        last = at;
    }
    CellPositions out;
    out.reserve(spans);
    for (const CellRec& cell : d_->cells)
        out.push_back({ int(cell.row), cell.column });
    return out;
}

CellPositions Worksheet::StoredCells(const CellBlock& within) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    CellRec key;
    // A start below row 1 is raised to 1; the search then starts at the first stored cell of that
    // row.
    key.row = std::uint32_t(std::max(within.firstRow, 1));
    const auto first = std::lower_bound(d_->cells.begin(), d_->cells.end(), key, CellLess);
    auto inside = [&](const CellRec& cell) {
        return cell.column >= within.firstColumn && cell.column <= within.lastColumn;
    };
    // Counted first, as above.
    std::size_t spans = 0;
    CellPosition last;
    auto it = first;
    // Walks the rows in the block, keeping the cells within its columns.
    for (; it != d_->cells.end() && int(it->row) <= within.lastRow; ++it)
        if (inside(*it)) {
            const CellPosition at { int(it->row), it->column };
            spans += !CellPositions::Extends(last, at);
            last = at;
        }
    CellPositions out;
    out.reserve(spans);
    for (auto at = first; at != it; ++at)
        if (inside(*at))
            out.push_back({ int(at->row), at->column });
    return out;
}

std::optional<CellPosition> Worksheet::NextStoredCell(CellPosition after) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    CellRec key;
    key.row = std::uint32_t(std::max(after.row, 0));
    // The search finds the first stored cell strictly after `after`. A negative row is taken as 0
    // and the column is clamped into range.
    key.column = std::uint16_t(std::clamp(after.column, 0, kMaxColumn));
    auto it = std::upper_bound(d_->cells.begin(), d_->cells.end(), key, CellLess);
    // A column past the last would clamp onto the last column of the same row, so the search
    // restarts at column 0 of the next row. After (3, 20000), it searches from (4, 0).
    if (after.column > kMaxColumn) {
        key.row += 1;
        key.column = 0;
        it = std::lower_bound(d_->cells.begin(), d_->cells.end(), key, CellLess);
    }
    if (it == d_->cells.end())
        return std::nullopt;
    return CellPosition { int(it->row), it->column };
}

namespace {
void CheckPosition(int row, int column)
{
    // Positions outside A1:XFD1048576 are refused before any lookup.
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        throw Failure("The cell at row " + std::to_string(row) + ", column "
            + std::to_string(column)
            + " lies outside the sheet, which runs from A1 to XFD1048576.");
}
} // namespace

CellInfo Worksheet::Info(int row, int column) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    CheckPosition(row, column);
    CellInfo info;
    info.row = row;
    info.column = column;
    std::ptrdiff_t i = d_->Find(row, column);
    // A position with no stored cell gives the info with only its row and column set.
    if (i < 0)
        return info;
    const CellRec& cell = d_->cells[std::size_t(i)];
    info.stored = true;
    info.kind = CellKind(cell.kind);
    info.formula = cell.flags & CellRec::Formula;
    // Rich applies only to shared strings, and only when the workbook has a shared-string table.
    info.rich = info.kind == CellKind::SharedString && d_->book->strings
        && d_->book->strings->IsRich(cell.value);
    // A "str" cell without a formula is text some programs write as a constant.
    info.textConstant = !info.formula
        && (info.kind == CellKind::SharedString || info.kind == CellKind::InlineString
            || info.kind == CellKind::FormulaString);
    return info;
}

bool Worksheet::IsTextConstant(int row, int column) const { return Info(row, column).textConstant; }

void Worksheet::ForEachTextConstant(
    const std::function<void(
        const CellPosition& at, std::string_view text, bool rich, std::ptrdiff_t shared)>& take,
    const CellBlock* within) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    auto it = d_->cells.begin();
    if (within) {
        CellRec key;
        key.row = std::uint32_t(std::max(within->firstRow, 1));
        // With a block, the walk starts at the first stored cell of its first row, raised to row 1
        // at least.
        it = std::lower_bound(d_->cells.begin(), d_->cells.end(), key, CellLess);
    }
    const SharedStrings* strings = d_->book->strings.get();
    for (; it != d_->cells.end(); ++it) {
        const CellRec& cell = *it;
        if (within
            && (int(cell.row) > within->lastRow || cell.column < within->firstColumn
                || cell.column > within->lastColumn)) {
            // Past the last row, nothing later can be inside the block; outside its columns, the
            // walk moves on.
            if (int(cell.row) > within->lastRow)
                break;
            continue;
        }
        if (cell.flags & CellRec::Formula)
            continue;
        const CellPosition at { int(cell.row), cell.column };
        switch (CellKind(cell.kind)) {
        case CellKind::SharedString:
            // Shared strings pass their table index, so callers can tell cells that share one
            // string apart from the rest. The other kinds pass -1.
            take(at, strings->Get(cell.value), strings->IsRich(cell.value),
                std::ptrdiff_t(cell.value));
            break;
        case CellKind::InlineString:
            take(at, d_->InlineText(cell), false, -1);
            break;
        case CellKind::FormulaString:
            take(at, d_->RawValue(cell), false, -1);
            break;
        default:
            break;
        }
    }
}

std::string Worksheet::Text(int row, int column) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    CheckPosition(row, column);
    std::ptrdiff_t i = d_->Find(row, column);
    if (i < 0)
        return {};
    const CellRec& cell = d_->cells[std::size_t(i)];
    // Gives the text as shown: booleans as TRUE and FALSE, numbers and dates through the cell
    // style's format code.
    switch (CellKind(cell.kind)) {
    case CellKind::Empty:
        return {};
    case CellKind::SharedString:
        return std::string(d_->book->strings->Get(cell.value));
    case CellKind::InlineString:
        return std::string(d_->InlineText(cell));
    case CellKind::FormulaString:
    case CellKind::Error:
        return d_->RawValue(cell);
    case CellKind::Boolean: {
        std::string v = d_->RawValue(cell);
        return (v == "1" || v == "true") ? "TRUE" : "FALSE";
    }
    case CellKind::Number: {
        std::string v = d_->RawValue(cell);
        double number = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), number);
        // A value that does not parse, or is not finite, is returned as written.
        if (r.ec != std::errc() || !std::isfinite(number))
            return v;
        return FormatNumber(
            number, d_->book->styles.FormatCode(d_->StyleOf(cell)), d_->book->date1904);
    }
    case CellKind::Date: {
        std::string v = d_->RawValue(cell);
        std::string_view code = d_->book->styles.FormatCode(d_->StyleOf(cell));
        // A date stored as ISO text is turned into a serial and formatted. With the General
        // format, or a date that does not parse, the ISO text is returned.
        auto serial = IsoToSerial(v, d_->book->date1904);
        if (!serial || code == "General")
            return v;
        return FormatNumber(*serial, code, d_->book->date1904);
    }
    }
    return {};
}

std::string Worksheet::Value(int row, int column) const
{
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    CheckPosition(row, column);
    std::ptrdiff_t i = d_->Find(row, column);
    if (i < 0)
        return {};
    const CellRec& cell = d_->cells[std::size_t(i)];
    // Gives the value unformatted: booleans as True and False, numbers in shortest form, dates as
    // stored. Every other kind gives the same as Text.
    switch (CellKind(cell.kind)) {
    case CellKind::Boolean: {
        std::string v = d_->RawValue(cell);
        return (v == "1" || v == "true") ? "True" : "False";
    }
    case CellKind::Number: {
        std::string v = d_->RawValue(cell);
        double number = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), number);
        if (r.ec != std::errc() || !std::isfinite(number))
            return v;
        return Shortest(number);
    }
    case CellKind::Date:
        return d_->RawValue(cell);
    default:
        return Text(row, column);
    }
}

void Worksheet::SetValue(int row, int column, std::string_view text)
{
    // Writing is refused first when the workbook was opened for its texts only; then the position
    // is checked.
    d_->book->RefuseChangeWhenTextsOnly("writing a cell");
    CheckPosition(row, column);
    if (d_->stale) // written over by a save: its index is made again
        Workbook::GetWorksheetData(*d_->book, d_->sheetIndex);
    // Reindexing before writing ensures WriteCell works on a current index.
    d_->book->WriteCell(*d_, row, column, text);
}

} // namespace tavrello::workbook
